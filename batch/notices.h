#pragma once
// How the batch shows a notice: the one place that fills its subject.

#include <string_view>

#include "archive/archive_extractor.h"
#include "base/outcome.h"
#include "base/shell.h"
#include "batch/notice.h"

namespace zum {

// Shows notice about path (the dropped path, the archive, or the file that
// could not be made) for the reason in why; entry, when given, is the
// archive entry's name (an empty name of an entry keeps its non-null data).
void noticeAbout(NoticeId notice, std::string_view path, Outcome why, std::string_view entry = {},
                 bool stillPacked = false);

// The notice of the step at which an archive or one of its entries failed.
[[nodiscard]] NoticeId noticeOf(ExtractStep step) noexcept;

}  // namespace zum
