// The one table of notice texts: each row's Shift_JIS bytes, UTF-8 and UTF-16
// must be the same text, so that the Windows box on any code page, the
// Japanese system's box and the console line can never say different things.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "base/notice_texts.h"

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
    for (const NoticeText& row : kNoticeTexts) {
        EXPECT_EQ(convert(row.shiftJis, "UTF-8", "CP932"), row.utf8);
        // Both ways, so that no two code page 932 spellings of one text pass.
        EXPECT_EQ(convert(row.utf8, "CP932", "UTF-8"), row.shiftJis) << row.utf8;
        EXPECT_EQ(wideBytes(row.wide), convert(row.utf8, "UTF-16LE", "UTF-8")) << row.utf8;
        if (row.meaning != nullptr) {
            EXPECT_STRNE(row.meaning, "") << row.utf8;
        }
    }
#endif
}

TEST(NoticeTexts, EveryTextAndCaptionHasItsOwnRow) {
    const struct {
        const char* text;
        bool caption;
    } all[] = {
        {kCannotMakeWindow, false},        {kNoticeOutOfMemory, false},       {kNoticeNoResultDir, false},
        {kNoticeTooManyFiles, false},      {kNoticeExpandFailed, false},      {kNoticeRestoreWriteFailed, false},
        {kNoticeCompressFailed, false},    {kNoticeZumWriteFailed, false},    {kNoticePackWriteFailed, false},
        {kCaptionPackWriteFailed, true},   {kNoticeArchiveOpenFailed, false}, {kNoticeArchiveSplitFailed, false},
        {kNoticeEntryExpandFailed, false}, {kNoticeEntryWriteFailed, false},  {kCaptionError, true},
    };
    std::set<const NoticeText*> rows;
    for (const auto& t : all) {
        const NoticeText* row = findNoticeText(t.text);
        ASSERT_NE(row, nullptr) << t.text;
        EXPECT_EQ(row->shiftJis, t.text) << row->utf8;
        // A caption has no English words of its own; every text has them.
        EXPECT_EQ(row->meaning == nullptr, t.caption) << row->utf8;
        rows.insert(row);
    }
    EXPECT_EQ(rows.size(), std::size(kNoticeTexts)) << "a row that no constant names, or two for one";
    // A copy of the bytes finds the row as well; other bytes find none.
    EXPECT_EQ(findNoticeText(std::string(kNoticeCompressFailed).c_str()), findNoticeText(kNoticeCompressFailed));
    EXPECT_EQ(findNoticeText("\x8E\xB8\x94s"), nullptr);
}

}  // namespace
}  // namespace zum
