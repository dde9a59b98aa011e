// Every stored notice text against its UTF-8 form: the Shift_JIS bytes are
// the source of truth, and these are what a reader of the code should see.

#include <gtest/gtest.h>

#include <cstdint>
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
#endif

TEST(NoticeTexts, EveryStoredTextIsTheShiftJisOfItsJapanese) {
#ifdef _WIN32
    GTEST_SKIP() << "checked by the host build, which has iconv";
#else
    const struct {
        const char* stored;
        const char* utf8;
    } texts[] = {
        {kCannotMakeWindow, "Cannot Make Window!"},
        {kNoticeOutOfMemory, "メモリ確保できず！！"},
        {kNoticeNoResultDir, "作成できるディレクトリは100個までです。"},
        {kNoticeTooManyFiles, "一度に処理できるファイルは255個までです。"},
        {kNoticeExpandFailed, "解凍失敗したぁ！！"},
        {kNoticeRestoreWriteFailed, "解凍は出来たけど書きこみミスったぁ！！"},
        {kNoticeCompressFailed, "失敗したぁ！！"},
        {kNoticeZumWriteFailed, "書きこみミスったぁ！！"},
        {kNoticePackWriteFailed, "結合ファイルの書きこみミスったぁ！！"},
        {kCaptionPackWriteFailed, "なぜだぁ！！"},
        {kNoticeArchiveOpenFailed, "おおっと！ファイル開けず！！"},
        {kNoticeArchiveSplitFailed, "分割失敗！！"},
        {kNoticeEntryExpandFailed, "解凍失敗したかも"},
        {kNoticeEntryWriteFailed, "解凍はできたけどファイルに保存できない"},
        {kCaptionError, "ERROR"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(convert(t.stored, "UTF-8", "CP932"), t.utf8);
        // Both ways, so that no two code page 932 spellings of one text pass.
        EXPECT_EQ(convert(t.utf8, "CP932", "UTF-8"), t.stored) << t.utf8;
    }
#endif
}

}  // namespace
}  // namespace zum
