// The one table of notice texts: each row's Shift_JIS bytes, UTF-8 and UTF-16
// must be the same text, so that the Windows box on any code page, the
// Japanese system's box and the console line can never say different things.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "batch/notice_texts.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace zum {
namespace {

#ifndef _WIN32
// Converts the whole text or gives "<unconvertible>".
std::string convert(const std::string& text, const char* to, const char* from) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return "<no converter>";
    std::string in = text;
    std::string out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t left = in.size();
    std::size_t room = out.size();
    const std::size_t done = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "<unconvertible>";
    out.resize(out.size() - room);
    return out;
}

// The row's UTF-16 as little-endian bytes, to compare with iconv's.
std::string wideBytes(const char16_t* wide) {
    std::string out;
    for (; *wide != 0; ++wide) {
        out.push_back(static_cast<char>(*wide & 0xFF));
        out.push_back(static_cast<char>(*wide >> 8));
    }
    return out;
}
#endif

TEST(NoticeTexts, EveryRowIsOneTextInEveryForm) {
#ifdef _WIN32
    GTEST_SKIP() << "checked by the host build, which has iconv";
#else
    const auto check = [](const char* shiftJis, const char16_t* wide, const char* utf8) {
        EXPECT_EQ(convert(shiftJis, "UTF-8", "CP932"), utf8);
        // Both ways, so that no two code page 932 spellings of one text pass.
        EXPECT_EQ(convert(utf8, "CP932", "UTF-8"), shiftJis) << utf8;
        EXPECT_EQ(wideBytes(wide), convert(utf8, "UTF-16LE", "UTF-8")) << utf8;
    };
    for (const NoticeText& row : kNoticeTexts) {
        check(row.shiftJis, row.wide, row.utf8);
        check(row.caption->shiftJis, row.caption->wide, row.caption->utf8);
        EXPECT_STRNE(row.meaning, "") << row.utf8;
    }
#endif
}

// Each notice is looked up by its id: its row is its own, its text no other
// notice's, and its caption the pack's own for the pack's notice alone.
TEST(NoticeTexts, EveryNoticeHasARowOfItsOwn) {
    std::set<std::string> texts;
    for (std::size_t k = 0; k < std::size(kNoticeTexts); ++k) {
        const auto id = static_cast<NoticeId>(k);
        const NoticeText& row = noticeText(id);
        EXPECT_EQ(row.id, id) << row.utf8;
        EXPECT_TRUE(texts.insert(row.shiftJis).second) << "two notices with one text: " << row.utf8;
        EXPECT_EQ(row.caption, id == NoticeId::packWriteFailed ? &kCaptionPackWriteFailed : &kCaptionError) << row.utf8;
    }
    EXPECT_EQ(std::size(kNoticeTexts), static_cast<std::size_t>(NoticeId::entryWriteFailed) + 1);
}

}  // namespace
}  // namespace zum
