#pragma once
// The texts of every notice. The core passes the Shift_JIS (code page 932)
// bytes that the Japanese program showed; kNoticeTexts below holds every form
// of each (the Windows message box's UTF-16, the console's UTF-8 and English
// words), and a test checks its columns against each other.

#include <cstring>

namespace zum {

// Cannot Make Window!
inline constexpr char kCannotMakeWindow[] = "Cannot Make Window!";
// メモリ確保できず！！
inline constexpr char kNoticeOutOfMemory[] = "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xB8\x81I\x81I";
// 作成できるディレクトリは100個までです。
inline constexpr char kNoticeNoResultDir[] = "\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xE9\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xCD" "100\x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B";
// 一度に処理できるファイルは255個までです。
inline constexpr char kNoticeTooManyFiles[] = "\x88\xEA\x93x\x82\xC9\x8F\x88\x97\x9D\x82\xC5\x82\xAB\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x82\xCD" "255\x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81" "B";
// 解凍失敗したぁ！！
inline constexpr char kNoticeExpandFailed[] = "\x89\xF0\x93\x80\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\x9F\x81I\x81I";
// 解凍は出来たけど書きこみミスったぁ！！
inline constexpr char kNoticeRestoreWriteFailed[] = "\x89\xF0\x93\x80\x82\xCD\x8Fo\x97\x88\x82\xBD\x82\xAF\x82\xC7\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I";
// 失敗したぁ！！
inline constexpr char kNoticeCompressFailed[] = "\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\x9F\x81I\x81I";
// 書きこみミスったぁ！！
inline constexpr char kNoticeZumWriteFailed[] = "\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I";
// 結合ファイルの書きこみミスったぁ！！
inline constexpr char kNoticePackWriteFailed[] = "\x8C\x8B\x8D\x87\x83t\x83@\x83" "C\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x82\xB1\x82\xDD\x83~\x83X\x82\xC1\x82\xBD\x82\x9F\x81I\x81I";
// なぜだぁ！！
inline constexpr char kCaptionPackWriteFailed[] = "\x82\xC8\x82\xBA\x82\xBE\x82\x9F\x81I\x81I";
// おおっと！ファイル開けず！！
inline constexpr char kNoticeArchiveOpenFailed[] = "\x82\xA8\x82\xA8\x82\xC1\x82\xC6\x81I\x83t\x83@\x83" "C\x83\x8B\x8AJ\x82\xAF\x82\xB8\x81I\x81I";
// 分割失敗！！
inline constexpr char kNoticeArchiveSplitFailed[] = "\x95\xAA\x8A\x84\x8E\xB8\x94s\x81I\x81I";
// 解凍失敗したかも
inline constexpr char kNoticeEntryExpandFailed[] = "\x89\xF0\x93\x80\x8E\xB8\x94s\x82\xB5\x82\xBD\x82\xA9\x82\xE0";
// 解凍はできたけどファイルに保存できない
inline constexpr char kNoticeEntryWriteFailed[] = "\x89\xF0\x93\x80\x82\xCD\x82\xC5\x82\xAB\x82\xBD\x82\xAF\x82\xC7\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xC8\x82\xA2";
// ERROR
inline constexpr char kCaptionError[] = "ERROR";

// One text of a notice or its caption, in every form that shows it.
struct NoticeText {
    const char* shiftJis;  // what the core passes to Notice
    const char16_t* wide;  // the Windows message box's text, the same on every code page
    const char* utf8;      // the console's text
    const char* meaning;   // the console's English words for a notice text; null for a caption
};

inline constexpr NoticeText kNoticeTexts[] = {
    {kCannotMakeWindow, u"Cannot Make Window!", "Cannot Make Window!", "the window could not be made"},
    {kNoticeOutOfMemory, u"メモリ確保できず！！", "メモリ確保できず！！", "out of memory, nothing of the drop was handled"},
    {kNoticeNoResultDir, u"作成できるディレクトリは100個までです。", "作成できるディレクトリは100個までです。",
     "no folder Result00 to Result99 could be created"},
    {kNoticeTooManyFiles, u"一度に処理できるファイルは255個までです。", "一度に処理できるファイルは255個までです。",
     "more than 255 paths, nothing of the drop was handled"},
    {kNoticeExpandFailed, u"解凍失敗したぁ！！", "解凍失敗したぁ！！", "could not restore the .zum file"},
    {kNoticeRestoreWriteFailed, u"解凍は出来たけど書きこみミスったぁ！！", "解凍は出来たけど書きこみミスったぁ！！",
     "restored, but could not write the restored file"},
    {kNoticeCompressFailed, u"失敗したぁ！！", "失敗したぁ！！", "could not compress the file"},
    {kNoticeZumWriteFailed, u"書きこみミスったぁ！！", "書きこみミスったぁ！！",
     "compressed, but could not write its .zum file; it is still packed"},
    {kNoticePackWriteFailed, u"結合ファイルの書きこみミスったぁ！！", "結合ファイルの書きこみミスったぁ！！",
     "could not write pack.zub"},
    {kCaptionPackWriteFailed, u"なぜだぁ！！", "なぜだぁ！！", nullptr},
    {kNoticeArchiveOpenFailed, u"おおっと！ファイル開けず！！", "おおっと！ファイル開けず！！",
     "could not open or read the archive"},
    {kNoticeArchiveSplitFailed, u"分割失敗！！", "分割失敗！！", "could not split the archive into its entries"},
    {kNoticeEntryExpandFailed, u"解凍失敗したかも", "解凍失敗したかも", "could not restore the archive entry"},
    {kNoticeEntryWriteFailed, u"解凍はできたけどファイルに保存できない", "解凍はできたけどファイルに保存できない",
     "restored the archive entry, but could not save it"},
    {kCaptionError, u"ERROR", "ERROR", nullptr},
};

// The row of the text or caption whose bytes are text; null for any other.
// By the bytes, not the address: a caller may pass a copy.
[[nodiscard]] inline const NoticeText* findNoticeText(const char* text) {
    for (const NoticeText& row : kNoticeTexts) {
        if (std::strcmp(row.shiftJis, text) == 0) return &row;
    }
    return nullptr;
}

}  // namespace zum
