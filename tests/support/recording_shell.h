#pragma once
// The recording form of the status area and the notices: every call the core
// makes is kept, with its arguments, in order, for the tests to compare.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "base/shell.h"
#include "batch/notice.h"

namespace zum::testing {

struct ShellCall {
    std::string what;  // "begin", "title", "progress", "end", "endPass", "notice"
    void* window = nullptr;
    std::string text;   // title text, progress text ("3/12")
    NoticeId notice{};  // notices only, with what the notice is about (NoticeSubject)
    std::string path;
    std::string entry;
    Outcome why;

    bool operator==(const ShellCall&) const = default;
};

// Everything recorded since the last clearShellCalls().
[[nodiscard]] std::vector<ShellCall>& shellCalls();
void clearShellCalls();

// The calls reduced to short strings: "begin", "title:photo.bmp", "3/12",
// "end", "endPass", "notice:<caption>:<text>" (the notice's row, in UTF-8).
// Windows are left out.
[[nodiscard]] std::vector<std::string> shellTrace();

// The trace entry of a notice, as shellTrace() writes it.
[[nodiscard]] std::string notice(NoticeId notice);
// Only the notices of shellTrace().
[[nodiscard]] std::vector<std::string> notices();

// The subject of each notice, in order: "path|entry|reason", the reason
// being the errno of a system fault, or the fault's name. Every fault of a
// broken stream is "brokenStream": the user is told the same of each.
[[nodiscard]] std::vector<std::string> noticeSubjects();
[[nodiscard]] std::string subject(const std::string& path, Outcome why, const std::string& entry = {});

// Runs inside Notice after the call is recorded (a test's nested batch, say).
// Cleared by clearShellCalls().
void setNoticeHook(std::function<void(NoticeId notice)> hook);

}  // namespace zum::testing
