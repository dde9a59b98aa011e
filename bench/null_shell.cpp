// The silent form of the status area and the notices, so that the benchmark
// times the codec and not the drawing.

#include "base/shell.h"

namespace zum {

void StatusPanel::beginPass() {}
void StatusPanel::showTitle(std::string_view) {}
void StatusPanel::showProgress(std::uint32_t, std::uint32_t) {}
void StatusPanel::showEnd() {}
void StatusPanel::endPass() {}
void Notice(NoticeId, const NoticeSubject&) {}

}  // namespace zum
