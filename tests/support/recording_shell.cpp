#include "tests/support/recording_shell.h"

#include <cstdio>

#include "base/shell.h"

namespace zum {
namespace testing {
namespace {

std::vector<ShellCall> calls;
std::function<void(const char*, const char*)> noticeHook;

void record(std::string what, void* window, std::string text = {}, std::string caption = {}) {
    calls.push_back(ShellCall{std::move(what), window, std::move(text), std::move(caption), {}, {}, 0});
}

}  // namespace

std::vector<ShellCall>& shellCalls() { return calls; }

void clearShellCalls() {
    calls.clear();
    noticeHook = nullptr;
}

std::vector<std::string> shellTrace() {
    std::vector<std::string> out;
    for (const ShellCall& c : calls) {
        if (c.what == "title") out.push_back("title:" + c.text);
        else if (c.what == "progress") out.push_back(c.text);
        else if (c.what == "notice") out.push_back("notice:" + c.caption + ":" + c.text);
        else out.push_back(c.what);
    }
    return out;
}

std::string notice(const char* text, const char* caption) {
    return std::string("notice:") + caption + ":" + text;
}

std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const std::string& call : shellTrace()) {
        if (call.rfind("notice:", 0) == 0) out.push_back(call);
    }
    return out;
}

std::vector<std::string> noticeSubjects() {
    std::vector<std::string> out;
    for (const ShellCall& c : calls) {
        if (c.what == "notice") out.push_back(subject(c.path, c.error, c.entry));
    }
    return out;
}

std::string subject(const std::string& path, int error, const std::string& entry) {
    return path + "|" + entry + "|" + std::to_string(error);
}

void setNoticeHook(std::function<void(const char*, const char*)> hook) { noticeHook = std::move(hook); }

}  // namespace testing

// A pass must be opened before anything is shown and closed exactly once; the
// recorder marks the panel so that a test sees a show outside a pass.
void StatusPanel::beginPass() {
    testing::record(pass != nullptr ? "begin-nested" : "begin", window);
    pass = this;
}

void StatusPanel::showTitle(std::string_view text) {
    testing::record(pass != nullptr ? "title" : "title-outside-pass", window, std::string(text));
}

void StatusPanel::showProgress(std::uint32_t position, std::uint32_t total) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu/%lu", static_cast<unsigned long>(position), static_cast<unsigned long>(total));
    testing::record(pass != nullptr ? "progress" : "progress-outside-pass", window, buffer);
}

void StatusPanel::showEnd() { testing::record(pass != nullptr ? "end" : "end-outside-pass", window); }

void StatusPanel::endPass() {
    testing::record(pass != nullptr ? "endPass" : "endPass-outside-pass", window);
    pass = nullptr;
}

void Notice(const char* text, const char* caption, const NoticeSubject& about) {
    testing::record("notice", nullptr, text, caption);
    testing::calls.back().path = about.path;
    testing::calls.back().entry = about.entry;
    testing::calls.back().error = about.error;
    if (testing::noticeHook) {
        // Copy first: the hook may run a nested batch that records more calls.
        auto hook = testing::noticeHook;
        hook(text, caption);
    }
}

}  // namespace zum
