#include "tests/support/recording_shell.h"

#include <cstdio>

#include "base/shell.h"
#include "batch/notice_texts.h"

namespace zum {
namespace testing {
namespace {

std::vector<ShellCall> calls;
std::function<void(NoticeId)> noticeHook;

void record(std::string what, void* window, std::string text = {}) {
    // The trailing empty braces stand for notice, path, entry and why; Notice fills them in
    // afterwards.
    calls.push_back(ShellCall{std::move(what), window, std::move(text), {}, {}, {}, {}});
}

std::string reasonOf(Outcome why) {
    if (isBrokenStream(why.fault)) return "brokenStream";
    switch (why.fault) {
        case Fault::none: return "";
        case Fault::system: return std::to_string(why.errorNumber);
        case Fault::outOfMemory: return "outOfMemory";
        case Fault::readFailed: return "readFailed";
        case Fault::notAFile: return "notAFile";
        case Fault::tooLarge: return "tooLarge";
        case Fault::nameTooLong: return "nameTooLong";
        case Fault::brokenArchive: return "brokenArchive";
        case Fault::unsafeName: return "unsafeName";
        case Fault::nameHasNoForm: return "nameHasNoForm";
        case Fault::nameNotInCodePage: return "nameNotInCodePage";
        default: break;
    }
    return "fault " + std::to_string(static_cast<int>(why.fault));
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
        if (c.what == "title")
            out.push_back("title:" + c.text);
        else if (c.what == "progress")
            out.push_back(c.text);
        else if (c.what == "notice")
            out.push_back(notice(c.notice));
        else
            out.push_back(c.what);
    }
    return out;
}

std::string notice(NoticeId id) {
    const NoticeText& row = noticeText(id);
    return std::string("notice:") + row.caption->utf8 + ":" + row.utf8;
}

std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const std::string& call : shellTrace()) {
        // Searching backwards from position 0 can match only at the start, so a title "notice:x",
        // traced as "title:notice:x", is not taken.
        if (call.rfind("notice:", 0) == 0) out.push_back(call);
    }
    return out;
}

std::vector<std::string> noticeSubjects() {
    std::vector<std::string> out;
    for (const ShellCall& c : calls) {
        if (c.what == "notice") out.push_back(subject(c.path, c.why, c.entry));
    }
    return out;
}

std::string subject(const std::string& path, Outcome why, const std::string& entry) {
    // An empty entry still leaves both bars, as in "in.zub||tooLarge".
    return path + "|" + entry + "|" + reasonOf(why);
}

void setNoticeHook(std::function<void(NoticeId)> hook) { noticeHook = std::move(hook); }

}  // namespace testing

// A pass must be opened before anything is shown and closed exactly once; the
// recorder marks the panel so that a test sees a show outside a pass.
void StatusPanel::beginPass() {
    // The label depends on the state before this call, so it is recorded before pass is set.
    testing::record(pass != nullptr ? "begin-nested" : "begin", window);
    pass = this;
}

void StatusPanel::showTitle(std::string_view text) {
    testing::record(pass != nullptr ? "title" : "title-outside-pass", window, std::string(text));
}

void StatusPanel::showProgress(std::uint32_t position, std::uint32_t total) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu/%lu", static_cast<unsigned long>(position),
                  static_cast<unsigned long>(total));
    testing::record(pass != nullptr ? "progress" : "progress-outside-pass", window, buffer);
}

void StatusPanel::showEnd() {
    if (endHeld) return;
    testing::record(pass != nullptr ? "end" : "end-outside-pass", window);
}

void StatusPanel::endPass() {
    testing::record(pass != nullptr ? "endPass" : "endPass-outside-pass", window);
    // From here a second endPass, or a show, is recorded as outside a pass.
    pass = nullptr;
}

void Notice(NoticeId notice, const NoticeSubject& about) {
    testing::record("notice", nullptr);
    // The record is completed before the hook runs, so a hook reading shellCalls() sees all of it.
    testing::calls.back().notice = notice;
    testing::calls.back().path = about.path;
    testing::calls.back().entry = about.entry;
    testing::calls.back().why = about.why;
    if (testing::noticeHook) {
        // Copy first: the hook may run a nested batch that records more calls.
        auto hook = testing::noticeHook;
        // Running the copy also lets the hook replace or clear noticeHook without destroying the
        // function being executed.
        hook(notice);
    }
}

}  // namespace zum
