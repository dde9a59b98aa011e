#pragma once
// The recording form of the status area and the notices: every call the core
// makes is kept, with its arguments, in order, for the tests to compare.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zum::testing {

struct ShellCall {
    std::string what;    // "begin", "title", "progress", "end", "endPass", "notice"
    void* window = nullptr;
    std::string text;    // title text, progress text ("3/12"), notice text
    std::string caption; // notices only
    std::string path;    // notices: what the notice is about (NoticeSubject)
    std::string entry;
    int error = 0;

    bool operator==(const ShellCall&) const = default;
};

// Everything recorded since the last clearShellCalls().
[[nodiscard]] std::vector<ShellCall>& shellCalls();
void clearShellCalls();

// The calls reduced to short strings: "begin", "title:photo.bmp", "3/12",
// "end", "endPass", "notice:ERROR:<text>". Windows are left out.
[[nodiscard]] std::vector<std::string> shellTrace();

// The trace entry of a notice, as shellTrace() writes it.
[[nodiscard]] std::string notice(const char* text, const char* caption = "ERROR");
// Only the notices of shellTrace().
[[nodiscard]] std::vector<std::string> notices();

// The subject of each notice, in order: "path|entry|error".
[[nodiscard]] std::vector<std::string> noticeSubjects();
[[nodiscard]] std::string subject(const std::string& path, int error, const std::string& entry = {});

// Runs inside Notice after the call is recorded (a test's nested batch, say).
// Cleared by clearShellCalls().
void setNoticeHook(std::function<void(const char* text, const char* caption)> hook);

}  // namespace zum::testing
