#pragma once
// The DropList of one WM_DROPFILES, kept free of Windows headers so that the
// window code and the drop code share only this.

#include "batch/drop_batch.h"

namespace zum {

// Wraps the drop handle of a WM_DROPFILES (its wParam). The batch's release
// calls DragFinish, once.
[[nodiscard]] DropList dropListOfHandle(void* drop) noexcept;

}  // namespace zum
