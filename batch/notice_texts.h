#pragma once
// The text of every notice, in every form that shows it: the Shift_JIS (code
// page 932) bytes, each text's own form, the Windows message box's UTF-16,
// the console's UTF-8 and its English words. One row for each
// NoticeId, in its order, so that the forms look a notice up by its id and
// never compare texts; a test checks the columns against each other.

#include <cstddef>
#include <iterator>

#include "batch/notice.h"

namespace zum {

// A notice's caption in every form that shows it.
struct NoticeCaption {
    const char* shiftJis;
    const char16_t* wide;
    const char* utf8;
};

inline constexpr NoticeCaption kCaptionError{"ERROR", u"ERROR", "ERROR"};
// The pack's notice has a caption of its own.
inline constexpr NoticeCaption kCaptionPackWriteFailed{"\x82\xC8\x82\xBA\x82\xBE\x82\x9F\x81I\x81I", u"なぜだぁ！！",
                                                       "なぜだぁ！！"};

struct NoticeText {
    NoticeId id;
    const NoticeCaption* caption;
    const char* shiftJis;  // the text's own bytes, in code page 932
    const char16_t* wide;  // the Windows message box's text, the same on every code page
    const char* utf8;      // the console's text
    const char* meaning;   // the console's English words for it
};

// Added to the meaning of a ".zum" file's notice while the drop's pack still
// holds its stream (NoticeSubject::stillPacked).
inline constexpr const char* kStillPacked = "; it is still packed";

// One row a notice, each field on a line of its own: the texts are read
// by eye beside their bytes, and by the fresh-root step's scan.
// clang-format off
inline constexpr NoticeText kNoticeTexts[] = {
    {NoticeId::outOfMemory, &kCaptionError,
     "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xB8\x81I\x81I",
     u"メモリ確保できず！！", "メモリ確保できず！！",
     "out of memory, nothing of the drop was handled"},
    {NoticeId::noResultDir, &kCaptionError,
     "\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xE9\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xCD" "100\x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B",
     u"作成できるディレクトリは100個までです。", "作成できるディレクトリは100個までです。",
     "no folder Result00 to Result99 could be created"},
    {NoticeId::tooManyFiles, &kCaptionError,
     "\x88\xEA\x93x\x82\xC9\x8F\x88\x97\x9D\x82\xC5\x82\xAB\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x82\xCD" "255\x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B",
     u"一度に処理できるファイルは255個までです。", "一度に処理できるファイルは255個までです。",
     "more than 255 paths, nothing of the drop was handled"},
    {NoticeId::expandFailed, &kCaptionError,
     "\x89\xF0\x93\x80\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\x9F\x81I\x81I",
     u"解凍失敗したぁ！！", "解凍失敗したぁ！！",
     "could not restore the .zum file"},
    {NoticeId::restoreWriteFailed, &kCaptionError,
     "\x89\xF0\x93\x80\x82\xCD\x8Fo\x97\x88\x82\xBD\x82\xAF\x82\xC7\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I",
     u"解凍は出来たけど書きこみミスったぁ！！", "解凍は出来たけど書きこみミスったぁ！！",
     "restored, but could not write the restored file"},
    {NoticeId::compressFailed, &kCaptionError,
     "\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\x9F\x81I\x81I",
     u"失敗したぁ！！", "失敗したぁ！！",
     "could not compress the file"},
    {NoticeId::zumWriteFailed, &kCaptionError,
     "\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I",
     u"書きこみミスったぁ！！", "書きこみミスったぁ！！",
     "compressed, but could not write its .zum file"},
    {NoticeId::packWriteFailed, &kCaptionPackWriteFailed,
     "\x8C\x8B\x8D\x87\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I",
     u"結合ファイルの書きこみミスったぁ！！", "結合ファイルの書きこみミスったぁ！！",
     "could not write pack.zub"},
    {NoticeId::archiveOpenFailed, &kCaptionError,
     "\x82\xA8\x82\xA8\x82\xC1\x82\xC6\x81I\x83t\x83@\x83" "C\x83\x8B\x8AJ\x82\xAF\x82\xB8\x81I\x81I",
     u"おおっと！ファイル開けず！！", "おおっと！ファイル開けず！！",
     "could not open or read the archive"},
    {NoticeId::archiveSplitFailed, &kCaptionError,
     "\x95\xAA\x8A\x84\x8E\xB8\x94s\x81I\x81I",
     u"分割失敗！！", "分割失敗！！",
     "could not split the archive into its entries"},
    {NoticeId::entryExpandFailed, &kCaptionError,
     "\x89\xF0\x93\x80\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\xA9\x82\xE0",
     u"解凍失敗したかも", "解凍失敗したかも",
     "could not restore the archive entry"},
    {NoticeId::entryWriteFailed, &kCaptionError,
     "\x89\xF0\x93\x80\x82\xCD\x82\xC5\x82\xAB\x82\xBD\x82\xAF\x82\xC7\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xC8\x82\xA2",
     u"解凍はできたけどファイルに保存できない", "解凍はできたけどファイルに保存できない",
     "restored the archive entry, but could not save it"},
};
// clang-format on

[[nodiscard]] constexpr bool rowsInIdOrder() noexcept {
    for (std::size_t k = 0; k < std::size(kNoticeTexts); ++k) {
        if (static_cast<std::size_t>(kNoticeTexts[k].id) != k) return false;
    }
    return true;
}
static_assert(rowsInIdOrder(), "row k of kNoticeTexts is the notice whose id is k");
static_assert(std::size(kNoticeTexts) == static_cast<std::size_t>(NoticeId::entryWriteFailed) + 1,
              "every notice has its row");

[[nodiscard]] constexpr const NoticeText& noticeText(NoticeId notice) noexcept {
    return kNoticeTexts[static_cast<std::size_t>(notice)];
}

}  // namespace zum
