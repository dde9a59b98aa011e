// Names and the system's code page: the pack stores each name in its exact
// stored form or leaves the file out, with the pack's notice; an archive's
// names are read back through the same forms and judged as read. The forms
// here are a code page of the test's own: ASCII and a few characters of
// code page 932, three of them with 0x5C (a backslash in ASCII) as their
// second byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archive/name_forms.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::archiveOf;
using testing::Bytes;
using testing::bytesOf;
using testing::listDir;
using testing::notice;
using testing::readFile;
using testing::shellTrace;
using testing::subject;
using testing::writeFile;
using testing::zumOf;
using Names = std::vector<std::string>;

struct Character {
    std::string_view utf8;
    std::string_view stored;
};
constexpr Character kCodePage[] = {
    {"表", "\x95\x5C"}, {"ソ", "\x83\x5C"}, {"十", "\x8F\x5C"}, {"計", "\x8C\x76"}, {"算", "\x8E\x5A"},
};

// Maps text through the test's code page, each character from its from
// side to its to side; ASCII stays as it is.
bool mapped(std::string_view text, std::string& out, std::string_view Character::*from,
            std::string_view Character::*to) {
    out.clear();
    while (!text.empty()) {
        if (static_cast<unsigned char>(text[0]) < 0x80) {
            out += text[0];
            text.remove_prefix(1);
            continue;
        }
        const Character* c = std::find_if(std::begin(kCodePage), std::end(kCodePage),
                                          [&](const Character& k) { return text.starts_with(k.*from); });
        if (c == std::end(kCodePage)) return false;
        out += c->*to;
        text.remove_prefix((c->*from).size());
    }
    return true;
}

bool storedForm(std::string_view held, std::string& out) {
    return mapped(held, out, &Character::utf8, &Character::stored);
}
bool heldForm(std::string_view stored, std::string& out) {
    return mapped(stored, out, &Character::stored, &Character::utf8);
}

constexpr NameForms kForms{storedForm, heldForm};

Bytes textOf(const std::string& seed) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += seed + " line " + std::to_string(i * 37 % 101) + "\n";
    return bytesOf(text);
}

struct CodePageNames : ::testing::Test {
    testing::ScopedTempDir dir;
    void SetUp() override { testing::clearShellCalls(); }
    void TearDown() override { testing::clearShellCalls(); }

    void drop(const Names& paths) {
        testing::TestDrop list{paths, 0, 0};
        DropList given = testing::dropListOf(list);
        given.names = kForms;
        onDropFiles(given, nullptr);
        EXPECT_EQ(list.releases, 1u);
    }
};

// The pass of the pack, with what comes between its two titles.
Names packPass() {
    Names out;
    const Names trace = shellTrace();
    bool in = false;
    for (const std::string& call : trace) {
        if (call == "title:Now Packing") in = true;
        if (in) out.push_back(call);
        if (call == "endPass") in = false;
    }
    return out;
}

TEST_F(CodePageNames, NamesWithoutAStoredFormGetTheirZumFileAndNoEntry) {
    const Bytes table = textOf("table"), japanese = textOf("japanese"), plain = textOf("plain");
    writeFile("表計算.txt", table);
    writeFile("日本語.txt", japanese);
    writeFile("plain.txt", plain);
    drop({"表計算.txt", "日本語.txt", "plain.txt"});

    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub", "plain.zum", "日本語.zum", "表計算.zum"}));
    EXPECT_EQ(readFile(joinPath("Result00", "表計算.zum")), zumOf(table));
    EXPECT_EQ(readFile(joinPath("Result00", "日本語.zum")), zumOf(japanese));
    // The stored form, byte for byte: 表 is 95 5C.
    EXPECT_EQ(readFile(joinPath("Result00", "pack.zub")),
              archiveOf({{"\x95\x5C\x8C\x76\x8E\x5A.txt", zumOf(table)}, {"plain.txt", zumOf(plain)}}));
    EXPECT_EQ(packPass(),
              (Names{"title:Now Packing", notice(NoticeId::packWriteFailed), "title:END         ", "endPass"}));
    EXPECT_EQ(testing::noticeSubjects(), (Names{subject("日本語.txt", failed(Fault::nameHasNoForm))}));

    // Dropped back, the entries are the files under their own names.
    testing::clearShellCalls();
    drop({joinPath("Result00", "pack.zub")});
    EXPECT_EQ(listDir("Result01"), (Names{"plain.txt", "表計算.txt"}));
    EXPECT_EQ(readFile(joinPath("Result01", "表計算.txt")), table);
    EXPECT_EQ(testing::notices(), Names{});
}

TEST_F(CodePageNames, ADropWhoseNamesAllLackAFormWritesNoPack) {
    writeFile("日本語.txt", textOf("a"));
    writeFile("café.txt", textOf("b"));
    drop({"日本語.txt", "café.txt"});
    EXPECT_EQ(listDir("Result00"), (Names{"café.zum", "日本語.zum"}));
    EXPECT_EQ(packPass(), (Names{"title:Now Packing", notice(NoticeId::packWriteFailed),
                                 notice(NoticeId::packWriteFailed), "title:END         ", "endPass"}));
    EXPECT_EQ(testing::noticeSubjects(), (Names{subject("日本語.txt", failed(Fault::nameHasNoForm)),
                                                subject("café.txt", failed(Fault::nameHasNoForm))}));
}

TEST_F(CodePageNames, AFileThatFailsGetsItsOwnNoticeOnly) {
    writeFile("plain.txt", textOf("plain"));
    drop({"日本語-missing.txt", "plain.txt"});
    EXPECT_EQ(testing::notices(), (Names{notice(NoticeId::compressFailed)}));
    EXPECT_EQ(listDir("Result00"), (Names{"pack.zub", "plain.zum"}));
}

TEST_F(CodePageNames, EntryNamesAreReadInTheFormsAndJudgedAsRead) {
    const Bytes a = textOf("a"), b = textOf("b"), c = textOf("c");
    writeFile("in.zub", archiveOf({
                            {"\x95\x5C.txt", zumOf(a)},      // 表.txt: 0x5C inside a character
                            {"\x83\x5C\x8F\x5C", zumOf(b)},  // ソ十
                            {"bad\x81.txt", zumOf(a)},       // a lead byte without its pair
                            {"x\\y.txt", zumOf(a)},          // a backslash that is one
                            {"last.txt", zumOf(c)},
                        }));
    testing::makeDirectory("Result00");
    const ExtractOutcome outcome =
        extractArchive("in.zub", "Result00", ExtractMode::files, StatusPanel{},
                       EntryReport{nullptr, [](void*, std::string_view, ExtractOutcome) {}}, kForms);
    EXPECT_TRUE(outcome.why.ok());
#ifdef _WIN32
    EXPECT_EQ(listDir("Result00"), (Names{"last.txt", "ソ十", "表.txt"}));
#else
    // A backslash is an ordinary byte of a POSIX name.
    EXPECT_EQ(listDir("Result00"), (Names{"last.txt", "x\\y.txt", "ソ十", "表.txt"}));
#endif
    EXPECT_EQ(readFile(joinPath("Result00", "表.txt")), a);
    EXPECT_EQ(readFile(joinPath("Result00", "ソ十")), b);

    testing::clearShellCalls();
    testing::makeDirectory("Result01");
    EXPECT_FALSE(extractDroppedArchive("in.zub", "Result01", StatusPanel{}, ExtractMode::files, kForms));
    Names expected{subject("in.zub", failed(Fault::nameNotInCodePage), "bad\x81.txt")};
#ifdef _WIN32
    expected.push_back(subject("in.zub", failed(Fault::unsafeName), "x\\y.txt"));
#endif
    EXPECT_EQ(testing::noticeSubjects(), expected);
    EXPECT_EQ(testing::notices(), Names(expected.size(), notice(NoticeId::entryWriteFailed)));
}

}  // namespace
}  // namespace zum
