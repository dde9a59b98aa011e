#include "base/path.h"
#include "batch/drop_batch.h"

namespace zum {

std::string_view baseName(std::string_view path) noexcept { return afterLastSeparator(path); }

std::string compressedOutputPath(std::string_view resultDir, std::string_view name) {
    std::string out = joinPath(resultDir, name);
    // The directory name holds no dot, so this is the first dot of the name.
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos) out.resize(dot);
    out += ".zum";
    return out;
}

}  // namespace zum
