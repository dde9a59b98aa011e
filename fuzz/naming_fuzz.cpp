// The naming and sniffing functions on arbitrary paths and data. Every output
// path must lie directly inside the ResultDir: the directory, one separator,
// then a leaf that holds no separator and is not "." or "..". The sniffing is
// held to a plain restatement of its table, on a buffer of exactly the data's
// size so that a read past it is seen.
//
// Input: one byte choosing the ResultDir number, the path up to the first
// zero byte, then the restored data.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/path.h"
#include "batch/drop_batch.h"
#include "batch/restored_name.h"
#include "fuzz/fuzz_check.h"

namespace {

bool at(const std::uint8_t* d, std::size_t size, std::size_t pos, const char* bytes) {
    const std::size_t length = std::strlen(bytes);
    if (pos + length > size) return false;
    return std::memcmp(d + pos, bytes, length) == 0;
}

const char* referenceSniff(const std::uint8_t* d, std::size_t size) {
    if (at(d, size, 8, "WAVE")) return ".wav";
    if (at(d, size, 0, "BM")) return ".bmp";
    if (at(d, size, 0, "GIF")) return ".gif";
    if (at(d, size, 0, "MT")) return ".mid";
    if (at(d, size, 0, "MZ")) return ".exe";
    if (at(d, size, 3, "lh")) return ".lzh";
    if (at(d, size, 8, "AVI")) return ".avi";
    if (at(d, size, 6, "JFIF")) return ".jpg";
    return ".org";
}

// The leaf after "resultDir/", checked to stay inside it.
std::string_view leafInside(const std::string& out, const std::string& resultDir) {
    FUZZ_CHECK(out.size() > resultDir.size());
    FUZZ_CHECK(out.compare(0, resultDir.size(), resultDir) == 0);
    FUZZ_CHECK(out[resultDir.size()] == zum::kPathSeparator);
    const std::string_view leaf = std::string_view(out).substr(resultDir.size() + 1);
    FUZZ_CHECK(leaf.find(zum::kPathSeparator) == std::string_view::npos);
    FUZZ_CHECK(leaf != "." && leaf != "..");
    return leaf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) return 0;
    char resultDir[16];
    std::snprintf(resultDir, sizeof resultDir, "Result%.2d", data[0] % 100);
    const std::string dir = resultDir;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t rest = size - 1;
    const std::size_t pathLength = strnlen(text, rest);
    const std::string path(text, pathLength);
    const std::size_t dataAt = pathLength < rest ? pathLength + 1 : rest;
    const auto payloadSize = static_cast<std::uint32_t>(rest - dataAt);
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[payloadSize == 0 ? 1 : payloadSize]);
    std::memcpy(payload.get(), data + 1 + dataAt, payloadSize);

    const std::string_view base = zum::baseName(path);
    FUZZ_CHECK(base.find(zum::kPathSeparator) == std::string_view::npos);
    FUZZ_CHECK(path.size() >= base.size() && path.compare(path.size() - base.size(), base.size(), base) == 0);
    FUZZ_CHECK(base.size() == path.size() || path[path.size() - base.size() - 1] == zum::kPathSeparator);

    // The ".zum" path: the whole name cut at its first dot, then ".zum".
    const std::string zumPath = zum::compressedOutputPath(dir, base);
    const std::string_view zumLeaf = leafInside(zumPath, dir);
    FUZZ_CHECK(zumLeaf == std::string(base.substr(0, base.find('.'))) + ".zum");

    // The restored path: the base name, then the sniffed extension from its
    // first dot on; a name without a dot stays as it is.
    std::string restored = zum::restoredOutputPath(dir, path);
    FUZZ_CHECK(restored == dir + zum::kPathSeparator + std::string(base));
    const char* extension = zum::sniffExtension(payload.get(), payloadSize);
    FUZZ_CHECK(std::strcmp(extension, referenceSniff(payload.get(), payloadSize)) == 0);
    zum::applySniffedExtension(restored, payload.get(), payloadSize);
    const std::string_view restoredLeaf = leafInside(restored, dir);
    const std::size_t dot = base.find('.');
    if (dot == std::string_view::npos) {
        FUZZ_CHECK(restoredLeaf == base);
        // The one leaf that is no file name: an empty base name.
        FUZZ_CHECK(!restoredLeaf.empty() || path.empty() || path.back() == zum::kPathSeparator);
    } else {
        FUZZ_CHECK(restoredLeaf == std::string(base.substr(0, dot)) + extension);
    }
    return 0;
}
