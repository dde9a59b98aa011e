// Replays inputs through a fuzz target where no fuzzing engine is linked:
// every file named, and every file in every folder named, in name order.
// Each input is handed over in a heap buffer of exactly its size, as the
// fuzzer does, so a read past it is seen where the sanitizers are on.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!fs::is_directory(argv[i], ec)) {
            paths.emplace_back(argv[i]);
            continue;
        }
        std::vector<std::string> inFolder;
        for (const auto& entry : fs::directory_iterator(argv[i], ec)) {
            if (entry.is_regular_file(ec)) inFolder.push_back(entry.path().string());
        }
        std::sort(inFolder.begin(), inFolder.end());
        paths.insert(paths.end(), inFolder.begin(), inFolder.end());
    }
    for (const std::string& path : paths) {
        const std::vector<std::uint8_t> bytes = zum::fuzz::readAll(path);
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", paths.size());
    // No input is a corpus gone missing, not a pass.
    return paths.empty() ? 1 : 0;
}
