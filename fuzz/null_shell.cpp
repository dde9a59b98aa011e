// The status area and notices for the fuzz targets: nothing is shown, but
// the rules every form relies on are checked on each call.

#include "base/shell.h"
#include "batch/notice.h"
#include "fuzz/fuzz_check.h"

namespace zum {
namespace fuzz {
namespace {

ShellCounts counts;

}  // namespace

ShellCounts& shellCounts() noexcept { return counts; }
void resetShellCounts() noexcept { counts = ShellCounts{}; }

}  // namespace fuzz

void StatusPanel::beginPass() {
    FUZZ_CHECK(pass == nullptr);
    pass = this;
    ++fuzz::counts.passesOpened;
}

void StatusPanel::showTitle(std::string_view text) {
    FUZZ_CHECK(pass != nullptr);
    (void)text;
}

void StatusPanel::showProgress(std::uint32_t position, std::uint32_t total) {
    FUZZ_CHECK(pass != nullptr);
    (void)position;
    (void)total;
}

void StatusPanel::showEnd() { FUZZ_CHECK(pass != nullptr); }

void StatusPanel::endPass() {
    FUZZ_CHECK(pass != nullptr);
    pass = nullptr;
    ++fuzz::counts.passesClosed;
}

void Notice(NoticeId notice, const NoticeSubject&) {
    FUZZ_CHECK(notice <= NoticeId::entryWriteFailed);
    ++fuzz::counts.notices;
    fuzz::counts.lastNotice = static_cast<int>(notice);
}

}  // namespace zum
