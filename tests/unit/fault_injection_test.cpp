// Faults injected where the system meets the machine: every allocation in
// turn made to fail, files that change between being measured and read,
// paths that vanish mid-batch, files that cannot be read. Each fault must end
// in its described null or notice, the batch must go on with its next file,
// and nothing may leak (the sanitizer run's leak checker watches that).

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/file_expand.h"
#include "batch/notice_texts.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tests/support/drop_fixture.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::notice;
using testing::notices;

using testing::archiveOf;
using testing::Bytes;
using testing::bytesOf;
using testing::listDir;
using testing::readFile;
using testing::runDrop;
using testing::ScopedTempDir;
using testing::shellTrace;
using testing::writeFile;
using testing::zumOf;
using Names = std::vector<std::string>;
using Files = std::map<std::string, Bytes>;

// Every pass opened is closed, none nests, nothing is shown outside one.
bool passesBalanced() {
    bool open = false;
    for (const testing::ShellCall& call : testing::shellCalls()) {
        if (call.what.find("outside") != std::string::npos || call.what == "begin-nested") return false;
        if (call.what == "begin") open = true;
        if (call.what == "endPass") open = false;
    }
    return !open;
}

Files filesIn(const std::string& dir) {
    Files out;
    for (const std::string& name : listDir(dir)) out[name] = readFile(joinPath(dir, name));
    return out;
}

Bytes sampleText(const std::string& seed) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += seed + " row " + std::to_string(i * 37 % 101) + "\n";
    return bytesOf(text);
}

// Allocation failures injected by this file, printed for the record.
std::uint64_t faultsInjected = 0;

struct FaultInjection : ::testing::Test {
    ScopedTempDir dir;
    void SetUp() override { testing::clearShellCalls(); }
    void TearDown() override {
        setAllocationFailure(0);
        setAfterMeasureHook(nullptr, nullptr);
        testing::clearShellCalls();
    }
    static void TearDownTestSuite() {
        if (faultsInjected == 0) return;
        std::printf("[ faults   ] %llu allocation failures injected\n",
                    static_cast<unsigned long long>(faultsInjected));
    }
};

// How many allocations run makes when none fails; then run once for each of
// them failing in turn (check sees the 1-based number), and once with one
// more than that, which must change nothing.
std::uint64_t sweepAllocations(const std::function<void()>& run, const std::function<void(std::uint64_t)>& check) {
    testing::clearShellCalls();
    setAllocationFailure(0);
    run();
    const std::uint64_t total = allocationCount();
    for (std::uint64_t k = 1; k <= total + 1; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " fails");
        testing::clearShellCalls();
        setAllocationFailure(k);
        run();
        setAllocationFailure(0);
        if (k <= total) ++faultsInjected;
        check(k <= total ? k : 0);
    }
    return total;
}

// A compression's last allocation is the final shrink: when it fails, the
// larger buffer hands over the same stream, painted as ever. Any other
// failing allocation is a null that leaves the size as it was and paints
// nothing.
TEST_F(FaultInjection, EveryAllocationOfACompressionFailsInTurnWithANull) {
    struct Compression {
        const char* what;
        const char* file;  // null: the bytes in memory
        Bytes input;
        std::uint64_t allocations;  // at least this many, or exactly
        bool exactly;
        Names shownAtTheShrink;  // empty: not pinned
    };
    const Compression compressions[] = {
        // From a file: output, context, block buffer, finder, then the shrink.
        {"a file", "in.txt", sampleText("codec"), 5, false, {}},
        {"bytes in memory", nullptr, sampleText("codec"), 0, false, {}},
        {"a file of nine bytes", "nine", bytesOf("abcabcabc"), 5, false, {}},
        {"a file of twelve bytes, whose failed final shrink keeps the stream",
         "file",
         bytesOf("abcdabcdabcd"),
         5,
         true,
         {"begin", "title:file", "3/12", "end", "endPass"}},
        // In memory the same.
        {"twelve bytes in memory, whose failed final shrink keeps the stream",
         nullptr,
         bytesOf("abcdabcdabcd"),
         5,
         true,
         {}},
    };
    for (const Compression& c : compressions) {
        SCOPED_TRACE(c.what);
        const std::string path = c.file == nullptr ? "" : joinPath(dir.path, c.file);
        if (c.file != nullptr) writeFile(c.file, c.input);
        const Bytes stream = zumOf(c.input);
        std::uint32_t size = 0;
        HeapBytes out;
        const auto run = [&] {
            size = 4242;
            out = c.file == nullptr ? compressBytes(c.input, size) : compressFile(path.c_str(), size, StatusPanel{});
        };
        setAllocationFailure(0);
        run();
        const std::uint64_t shrinkAt = allocationCount();
        const std::uint64_t total = sweepAllocations(run, [&](std::uint64_t failing) {
            if (failing == 0 || failing == shrinkAt) {
                ASSERT_TRUE(out);
                EXPECT_EQ(Bytes(out.get(), out.get() + size), stream);
                if (failing != 0 && !c.shownAtTheShrink.empty()) {
                    EXPECT_EQ(shellTrace(), c.shownAtTheShrink);
                }
            } else {
                EXPECT_FALSE(out);
                EXPECT_EQ(size, 4242u);
                EXPECT_TRUE(testing::shellCalls().empty());
            }
            EXPECT_TRUE(notices().empty());
            EXPECT_TRUE(passesBalanced());
        });
        if (c.exactly) {
            EXPECT_EQ(total, c.allocations);
        } else {
            EXPECT_GE(total, c.allocations);
        }
    }
}

// An expansion allocates its windows, then the memory sink its room at the
// first write. From a file the pass of its name comes first. The windows
// failing are want of memory with nothing painted past the name and the
// declared size read; the sink's room failing is the sink's failure, after a
// whole pass.
TEST_F(FaultInjection, EveryAllocationOfAnExpansionFailsInTurnWithANull) {
    struct Expansion {
        const char* what;
        const char* file;  // null: the stream in memory
        Bytes stream;
        Bytes result;
    };
    const Expansion expansions[] = {
        {"a file", "in.zum", zumOf(sampleText("codec")), sampleText("codec")},
        {"a file of a header only", "good.zum", testing::hex("03 00 00 00 61 62 63"), bytesOf("abc")},
        {"in memory", nullptr, zumOf(sampleText("codec")), sampleText("codec")},
        {"a header only in memory", nullptr, testing::hex("03 00 00 00 61 62 63"), bytesOf("abc")},
    };
    for (const Expansion& e : expansions) {
        SCOPED_TRACE(e.what);
        const std::string path = e.file == nullptr ? "" : joinPath(dir.path, e.file);
        if (e.file != nullptr) writeFile(e.file, e.stream);
        const Names titled = e.file == nullptr ? Names{} : Names{"begin", "title:" + std::string(e.file), "endPass"};
        std::uint32_t size = 0;
        MemoryWriter out;
        Outcome outcome;
        const auto run = [&] {
            size = 4242;
            out = MemoryWriter{};
            outcome = e.file == nullptr ? testing::expandInMemory(
                                              e.stream.data(), static_cast<std::uint32_t>(e.stream.size()), out, size)
                                        : expandFileTo(path.c_str(), sinkOf(out), size, StatusPanel{});
        };
        const std::uint64_t total = sweepAllocations(run, [&](std::uint64_t failing) {
            EXPECT_TRUE(notices().empty());
            EXPECT_TRUE(passesBalanced());
            if (failing == 0) {
                ASSERT_TRUE(outcome.ok());
                EXPECT_EQ(Bytes(out.bytes.get(), out.bytes.get() + out.size), e.result);
                return;
            }
            EXPECT_EQ(size, e.result.size());
            const Names trace = shellTrace();
            if (failing == 1) {
                EXPECT_EQ(outcome, failed(Fault::outOfMemory));
                EXPECT_EQ(trace, titled);
            } else {
                EXPECT_TRUE(out.failed);
                if (e.file == nullptr) {
                    EXPECT_EQ(outcome, failed(Fault::outOfMemory));
                }
                ASSERT_GE(trace.size(), titled.size() + 3);
                EXPECT_EQ(Names(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(titled.size())), titled);
                EXPECT_EQ(Names(trace.end() - 2, trace.end()), (Names{"end", "endPass"}));
            }
        });
        EXPECT_EQ(total, 2u);
    }
}

TEST_F(FaultInjection, EveryAllocationOfAnExtractionFailsInTurn) {
    const std::vector<testing::PackEntry> entries = {{"one.txt", zumOf(sampleText("one"))},
                                                     {"two.txt", zumOf(sampleText("two"))},
                                                     {"three.txt", zumOf(sampleText("three"))}};
    writeFile("in.zub", archiveOf(entries));
    testing::makeDirectory("Result00");
    const Files all = {
        {"one.txt", sampleText("one")}, {"two.txt", sampleText("two")}, {"three.txt", sampleText("three")}};

    // What each failing allocation did: the buffer (the notice of an archive
    // that cannot be opened), the table (that of one that cannot be split),
    // each alone and for want of memory, or one entry's output (that entry
    // only, the others extracted all the same).
    std::multiset<std::string> outcomes;
    const std::uint64_t total = sweepAllocations(
        [&] {
            std::filesystem::remove_all("Result00");
            testing::makeDirectory("Result00");
            extractDroppedArchive("in.zub", "Result00", StatusPanel{});
        },
        [&](std::uint64_t failing) {
            EXPECT_TRUE(passesBalanced());
            const Files got = filesIn("Result00");
            const Names shown = notices();
            if (failing == 0) {
                EXPECT_TRUE(shown.empty());
                EXPECT_EQ(got, all);
            } else if (shown == Names{notice(NoticeId::archiveOpenFailed)}) {
                EXPECT_TRUE(got.empty());
                EXPECT_EQ(shellTrace(), shown);
                EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("in.zub", failed(Fault::outOfMemory))}));
                outcomes.insert("buffer");
            } else if (shown == Names{notice(NoticeId::archiveSplitFailed)}) {
                EXPECT_TRUE(got.empty());
                EXPECT_EQ(shellTrace(), shown);
                EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("in.zub", failed(Fault::outOfMemory))}));
                outcomes.insert("table");
            } else {
                ASSERT_EQ(shown, Names{notice(NoticeId::entryExpandFailed)});
                ASSERT_EQ(got.size(), 2u);
                for (const auto& [name, bytes] : got) EXPECT_EQ(bytes, all.at(name));
                for (const auto& [name, bytes] : all) {
                    if (got.count(name) == 0) outcomes.insert("entry " + name);
                }
            }
        });
    EXPECT_EQ(outcomes,
              (std::multiset<std::string>{"buffer", "table", "entry one.txt", "entry two.txt", "entry three.txt"}));
    EXPECT_EQ(total, 5u);
}

// One drop of every kind of job: two files compressed, a .zum restored, an
// archive of two entries extracted. Each allocation of the batch fails in turn.
// The compression's memory is given back before the other jobs, so the second
// compression takes its own again.
TEST_F(FaultInjection, EveryAllocationOfAWholeBatchFailsInTurnAndTheBatchGoesOn) {
    const Bytes a = sampleText("alpha"), d = sampleText("delta"), e1 = sampleText("entry1"), e2 = sampleText("entry2");
    Bytes bitmap = bytesOf("BM");
    const Bytes body = sampleText("bitmap");
    bitmap.insert(bitmap.end(), body.begin(), body.end());
    writeFile("a.txt", a);
    writeFile("b.zum", zumOf(bitmap));
    writeFile("c.zub", archiveOf({{"e1.txt", zumOf(e1)}, {"e2.txt", zumOf(e2)}}));
    writeFile("d.dat", d);
    const Names drop = {"a.txt", "b.zum", "c.zub", "d.dat"};
    const Bytes packOfA = archiveOf({{"a.txt", zumOf(a)}});
    const Bytes packOfD = archiveOf({{"d.dat", zumOf(d)}});
    const Files clean = {{"a.zum", zumOf(a)}, {"b.bmp", bitmap},
                         {"d.zum", zumOf(d)}, {"e1.txt", e1},
                         {"e2.txt", e2},      {"pack.zub", archiveOf({{"a.txt", zumOf(a)}, {"d.dat", zumOf(d)}})}};

    // clean less the named files, with the pack as given ("" keeps it).
    const auto without = [&](std::set<std::string> gone, const Bytes& pack = {}) {
        Files out;
        for (const auto& [name, bytes] : clean) {
            if (gone.count(name) == 0) out[name] = bytes;
        }
        if (!pack.empty()) out["pack.zub"] = pack;
        return out;
    };

    std::multiset<std::string> outcomes;
    sweepAllocations(
        [&] {
            std::error_code ec;
            std::filesystem::remove_all("Result00", ec);
            runDrop(drop);
        },
        [&](std::uint64_t failing) {
            EXPECT_TRUE(passesBalanced());
            const Files got = filesIn("Result00");
            const Names shown = notices();
            ASSERT_LE(shown.size(), 1u);
            const std::string what = shown.empty() ? "" : shown.front();
            if (failing == 0) {
                EXPECT_TRUE(shown.empty());
                EXPECT_EQ(got, clean);
                return;
            }
            if (what.empty()) {
                // An allocation with a fallback, if any: nothing is lost.
                EXPECT_EQ(got, clean);
                outcomes.insert("shrink");
            } else if (what == notice(NoticeId::outOfMemory)) {
                EXPECT_TRUE(got.empty());
                outcomes.insert("job table");
            } else if (what == notice(NoticeId::compressFailed)) {
                // The other compressed file is the pack's only entry.
                const bool first = got.count("a.zum") == 0;
                EXPECT_EQ(got, first ? without({"a.zum"}, packOfD) : without({"d.zum"}, packOfA));
                outcomes.insert(first ? "compress a" : "compress d");
            } else if (what == notice(NoticeId::expandFailed)) {
                EXPECT_EQ(got, without({"b.bmp"}));
                outcomes.insert("expand b");
            } else if (what == notice(NoticeId::archiveOpenFailed)) {
                EXPECT_EQ(got, without({"e1.txt", "e2.txt"}));
                outcomes.insert("archive buffer");
            } else if (what == notice(NoticeId::archiveSplitFailed)) {
                EXPECT_EQ(got, without({"e1.txt", "e2.txt"}));
                outcomes.insert("archive table");
            } else {
                ASSERT_EQ(what, notice(NoticeId::entryExpandFailed));
                const bool first = got.count("e1.txt") == 0;
                EXPECT_EQ(got, without({first ? "e1.txt" : "e2.txt"}));
                outcomes.insert(first ? "entry e1" : "entry e2");
            }
        });
    // Every kind of failure was reached, each compress and expand once per
    // allocation it makes: a and d their buffer and their finder. The pack
    // allocates nothing: its streams are written as they are coded.
    for (const char* kind :
         {"job table", "compress a", "expand b", "archive buffer", "archive table", "entry e1", "entry e2"}) {
        EXPECT_GE(outcomes.count(kind), 1u) << kind;
    }
    EXPECT_EQ(outcomes.count("shrink"), 0u);
    EXPECT_EQ(outcomes.count("compress a"), 2u);
    EXPECT_EQ(outcomes.count("compress d"), 2u);
}

// The hook of the measuring seam: runs action once for the path it is set on.
struct AfterMeasure {
    std::string path;
    std::function<void()> action;
    static void run(void* context, const char* measured) {
        auto& self = *static_cast<AfterMeasure*>(context);
        if (self.action && std::string(measured) == self.path) {
            auto action = std::move(self.action);
            self.action = nullptr;
            action();
        }
    }
};

void resize(const std::string& path, std::uintmax_t size) {
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    ASSERT_FALSE(ec) << ec.message();
}

TEST_F(FaultInjection, FilesThatChangeBetweenMeasuringAndReadingUseOnlyTheBytesRead) {
    const Bytes text = sampleText("changing");
    const Bytes head(text.begin(), text.begin() + 40);
    const std::string path = joinPath(dir.path, "file");
    AfterMeasure hook;
    setAfterMeasureHook(AfterMeasure::run, &hook);
    std::uint32_t size = 0;

    // compressFile: shrinks to its first 40 bytes, or grows from them.
    writeFile("file", text);
    hook = {path, [&] { resize(path, head.size()); }};
    HeapBytes out = compressFile(path.c_str(), size, StatusPanel{});
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(out.get(), out.get() + size), zumOf(head));

    writeFile("file", head);
    hook = {path, [&] { writeFile(path, text); }};
    out = compressFile(path.c_str(), size, StatusPanel{});
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(out.get(), out.get() + size), zumOf(head));

    // expandFileTo: a stream cut short is no stream; bytes added after the
    // measuring are never read.
    const Bytes stream = zumOf(text);
    writeFile("file", stream);
    MemoryWriter restored;
    hook = {path, [&] { resize(path, stream.size() - 3); }};
    EXPECT_FALSE(expandFileTo(path.c_str(), sinkOf(restored), size, StatusPanel{}).ok());
    hook = {path, [&] { resize(path, 5); }};
    restored = MemoryWriter{};
    EXPECT_FALSE(expandFileTo(path.c_str(), sinkOf(restored), size, StatusPanel{}).ok());
    writeFile("file", stream);
    hook = {path, [&] {
                Bytes longer = stream;
                longer.insert(longer.end(), 100, 0xEE);
                writeFile(path, longer);
            }};
    restored = MemoryWriter{};
    ASSERT_TRUE(expandFileTo(path.c_str(), sinkOf(restored), size, StatusPanel{}).ok());
    EXPECT_EQ(Bytes(restored.bytes.get(), restored.bytes.get() + restored.size), text);
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(passesBalanced());
}

TEST_F(FaultInjection, AnArchiveThatChangesBetweenMeasuringAndReading) {
    const Bytes one = sampleText("one"), two = sampleText("two");
    const Bytes archive = archiveOf({{"one.txt", zumOf(one)}, {"two.txt", zumOf(two)}});
    const std::string path = joinPath(dir.path, "in.zub");
    AfterMeasure hook;
    setAfterMeasureHook(AfterMeasure::run, &hook);
    struct Case {
        const char* what;
        std::function<void()> change;
        Names notices;
        Files files;
    };
    const Case cases[] = {
        {"shrinks into the second entry's data",
         [&] { resize(path, archive.size() - 10); },
         {notice(NoticeId::entryExpandFailed)},
         {{"one.txt", one}}},
        {"shrinks into the headers", [&] { resize(path, 9); }, {notice(NoticeId::archiveSplitFailed)}, {}},
        {"shrinks to nothing", [&] { resize(path, 0); }, {notice(NoticeId::archiveSplitFailed)}, {}},
        {"grows: the bytes after are never read",
         [&] {
             Bytes longer = archive;
             longer.insert(longer.end(), 64, 0xEE);
             writeFile(path, longer);
         },
         {},
         {{"one.txt", one}, {"two.txt", two}}},
        // Measured once opened: removing it then (refused on Windows while
        // it is open) takes nothing from what was opened.
        {"removed once opened: read whole",
         [&] {
             std::error_code ec;
             std::filesystem::remove(path, ec);
         },
         {},
         {{"one.txt", one}, {"two.txt", two}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::clearShellCalls();
        std::error_code ec;
        std::filesystem::remove_all("Result00", ec);
        testing::makeDirectory("Result00");
        writeFile("in.zub", archive);
        hook = {path, c.change};
        extractDroppedArchive(path.c_str(), "Result00", StatusPanel{});
        EXPECT_EQ(notices(), c.notices);
        EXPECT_EQ(filesIn("Result00"), c.files);
        EXPECT_TRUE(passesBalanced());
    }
}

TEST_F(FaultInjection, PathsThatVanishMidBatchFailAloneAndTheBatchGoesOn) {
    const Bytes a = sampleText("a"), b = sampleText("b"), c = sampleText("c"), d = sampleText("d");
    writeFile("a.txt", a);
    writeFile("b.txt", b);
    writeFile("c.zum", zumOf(c));
    writeFile("e.zub", archiveOf({{"e.txt", zumOf(c)}}));
    writeFile("f.txt", d);
    // While a.txt is handled, b.txt and c.zum go; e.zub goes once it is
    // opened and measured, and f.txt too, after the archive: what was opened
    // is read whole (on Windows the removal of an open file is refused).
    AfterMeasure hook;
    setAfterMeasureHook(AfterMeasure::run, &hook);
    const auto vanish = [&](const std::string& path, std::function<void()> next) {
        return [&hook, path, next] {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            hook.path = "";
            if (next) next();
        };
    };
    hook = {"a.txt", [&] {
                std::filesystem::remove("b.txt");
                std::filesystem::remove("c.zum");
                hook = {"e.zub", vanish("e.zub", [&] { hook = {"f.txt", vanish("f.txt", nullptr)}; })};
            }};
    runDrop({"a.txt", "b.txt", "c.zum", "e.zub", "f.txt"});
    EXPECT_EQ(notices(), (Names{notice(NoticeId::compressFailed), notice(NoticeId::expandFailed)}));
    EXPECT_EQ(filesIn("Result00"), (Files{{"a.zum", zumOf(a)},
                                          {"e.txt", c},
                                          {"f.zum", zumOf(d)},
                                          {"pack.zub", archiveOf({{"a.txt", zumOf(a)}, {"f.txt", zumOf(d)}})}}));
    EXPECT_TRUE(passesBalanced());
}

TEST_F(FaultInjection, FoldersFailAloneAndTheBatchGoesOn) {
    writeFile("good.txt", sampleText("good"));
    testing::makeDirectory("folder.zum");
    testing::makeDirectory("folder.zub");
    runDrop({"folder.zum", "folder.zub", "good.txt"});
    // A folder cannot be opened to be measured on Windows; it opens on
    // POSIX, and then cannot be read. The same notices either way.
    EXPECT_EQ(notices(), (Names{notice(NoticeId::expandFailed), notice(NoticeId::archiveOpenFailed)}));
#ifndef _WIN32
    EXPECT_EQ(testing::noticeSubjects(), (Names{testing::subject("folder.zum", systemFailed(EISDIR)),
                                                testing::subject("folder.zub", systemFailed(EISDIR))}));
#endif
    EXPECT_EQ(listDir("Result00"), (Names{"good.zum", "pack.zub"}));
}

#ifndef _WIN32
// Root reads files whatever their permissions, so the batch runs in a child
// that gives its rights up first; the child's exit status is the verdict.
using FaultInjectionDeathTest = FaultInjection;

TEST_F(FaultInjectionDeathTest, UnreadableFilesFailAloneAndTheBatchGoesOn) {
    const Bytes good = sampleText("good");
    writeFile("good.txt", good);
    for (const char* name : {"locked.txt", "locked.zum", "locked.zub"}) {
        writeFile(name, zumOf(good));
        std::filesystem::permissions(name, std::filesystem::perms::none);
    }
    const auto runAsUser = [&] {
        if (::geteuid() == 0) {
            std::filesystem::permissions(".", std::filesystem::perms::all);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
        }
        runDrop({"locked.txt", "locked.zum", "locked.zub", "good.txt"});
        // Each with its path and the system's reason.
        const bool noticesRight =
            notices() == Names{notice(NoticeId::compressFailed), notice(NoticeId::expandFailed),
                               notice(NoticeId::archiveOpenFailed)} &&
            testing::noticeSubjects() == Names{testing::subject("locked.txt", systemFailed(EACCES)),
                                               testing::subject("locked.zum", systemFailed(EACCES)),
                                               testing::subject("locked.zub", systemFailed(EACCES))};
        const bool filesRight = listDir("Result00") == Names{"good.zum", "pack.zub"};
        if (!noticesRight) std::fputs("wrong notices\n", stderr);
        if (!filesRight) std::fputs("wrong files\n", stderr);
        std::_Exit(noticesRight && filesRight ? 0 : 1);
    };
    EXPECT_EXIT(runAsUser(), ::testing::ExitedWithCode(0), "");
}

// A named pipe made the batch wait in its open for a writer that never came.
// In a child with an alarm, so that a return of that fault fails, not hangs.
TEST_F(FaultInjectionDeathTest, NamedPipesFailAloneWithoutWaiting) {
    const Bytes good = sampleText("good");
    writeFile("good.txt", good);
    for (const char* name : {"pipe.txt", "pipe.zum", "pipe.zub"}) ASSERT_EQ(::mkfifo(name, 0666), 0);
    const auto run = [&] {
        ::alarm(10);
        runDrop({"pipe.txt", "pipe.zum", "pipe.zub", "good.txt"});
        // A pipe has no length: the archive is one that cannot be measured.
        const bool right = notices() == Names{notice(NoticeId::compressFailed), notice(NoticeId::expandFailed),
                                              notice(NoticeId::archiveOpenFailed)} &&
                           testing::noticeSubjects() == Names{testing::subject("pipe.txt", failed(Fault::notAFile)),
                                                              testing::subject("pipe.zum", failed(Fault::notAFile)),
                                                              testing::subject("pipe.zub", failed(Fault::notAFile))} &&
                           listDir("Result00") == Names{"good.zum", "pack.zub"};
        std::_Exit(right ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace zum
