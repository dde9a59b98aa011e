// The silent form of the status area, so that the benchmark times the codec
// and not the drawing (the codec shows no notice).

#include "base/shell.h"

namespace zum {

void StatusPanel::beginPass() {}
void StatusPanel::showTitle(std::string_view) {}
void StatusPanel::showProgress(std::uint32_t, std::uint32_t) {}
void StatusPanel::showEnd() {}
void StatusPanel::endPass() {}

}  // namespace zum
