#include "batch/restored_name.h"

#include "base/path.h"
#include "batch/drop_batch.h"

namespace zum {
namespace {

// One row of the sniffing table: the bytes required at consecutive positions
// from `at` on. A row matches only when the data holds all of them.
struct SniffRow {
    std::uint32_t at;
    std::string_view bytes;
    const char* extension;
};

// Tried in this order; the first row that matches wins.
constexpr SniffRow kSniffRows[] = {
    {8, "WAVE", ".wav"}, {0, "BM", ".bmp"}, {0, "GIF", ".gif"}, {0, "MT", ".mid"},
    {0, "MZ", ".exe"},   {3, "lh", ".lzh"}, {8, "AVI", ".avi"}, {6, "JFIF", ".jpg"},
};

constexpr bool rowsWithinSniffedBytes() {
    for (const SniffRow& row : kSniffRows) {
        if (row.at + row.bytes.size() > kSniffedBytes) return false;
    }
    return true;
}
static_assert(rowsWithinSniffedBytes());

bool rowMatches(const SniffRow& row, const std::uint8_t* data, std::uint32_t size) noexcept {
    // 64 bits: at + length cannot wrap, and size is compared as it is.
    if (static_cast<std::uint64_t>(row.at) + row.bytes.size() > size) return false;
    for (std::size_t k = 0; k < row.bytes.size(); ++k) {
        if (data[row.at + k] != static_cast<std::uint8_t>(row.bytes[k])) return false;
    }
    return true;
}

}  // namespace

const char* sniffExtension(const std::uint8_t* data, std::uint32_t size) noexcept {
    for (const SniffRow& row : kSniffRows) {
        if (rowMatches(row, data, size)) return row.extension;
    }
    return ".org";
}

std::string restoredOutputPath(std::string_view resultDir, std::string_view path) {
    return joinPath(resultDir, baseName(path));
}

void applySniffedExtension(std::string& outPath, const std::uint8_t* data, std::uint32_t size) {
    const std::size_t dot = outPath.find('.');
    if (dot == std::string::npos) return;
    outPath.resize(dot);
    outPath += sniffExtension(data, size);
}

}  // namespace zum
