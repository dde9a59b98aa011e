// zum_ab [--decode] [--rounds N] FILE...
//
// Times two builds of the codec (A: a git revision, B: the working tree; see
// bench/ab.sh) in one process, A then B on each file for N rounds, and prints
// the best time of each. The machine's speed drifts by tens of percent from
// one second to the next; runs of separate binaries compare those drifts as
// much as the code, while calls in turn meet the same ones.
// Exit status 1 when the two builds' streams differ in size or a round trip
// fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" double abEncode_a(const std::uint8_t*, std::uint32_t, std::uint32_t*);
extern "C" double abEncode_b(const std::uint8_t*, std::uint32_t, std::uint32_t*);
extern "C" double abDecode_a(const std::uint8_t*, std::uint32_t);
extern "C" double abDecode_b(const std::uint8_t*, std::uint32_t);

namespace {

bool readFile(const char* path, std::vector<std::uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    bool fine = std::fseek(file, 0, SEEK_END) == 0;
    const long size = fine ? std::ftell(file) : -1;
    fine = size >= 0 && size <= 0x7FFFFFFF && std::fseek(file, 0, SEEK_SET) == 0;
    if (fine) {
        bytes.resize(static_cast<std::size_t>(size));
        fine = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return fine;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    bool decode = false;
    int rounds = 10;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--decode") == 0)
            decode = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty() || rounds < 1) {
        std::fprintf(stderr, "usage: zum_ab [--decode] [--rounds N] FILE...\n");
        return 2;
    }
    std::printf("%s, best of %d rounds, MB/s (10^6 bytes)\n", decode ? "decoder" : "encoder", rounds);
    std::printf("%-18s %10s %10s %8s\n", "file", "A", "B", "B/A");
    int status = 0;
    double totalA = 0, totalB = 0, totalBytes = 0;
    for (const char* path : files) {
        std::vector<std::uint8_t> input;
        if (!readFile(path, input)) {
            std::fprintf(stderr, "zum_ab: cannot read %s\n", path);
            return 2;
        }
        const auto size = static_cast<std::uint32_t>(input.size());
        double bestA = 1e30, bestB = 1e30;
        bool fine = true;
        for (int r = 0; r < rounds; ++r) {
            std::uint32_t packedA = 0, packedB = 0;
            const double a = decode ? abDecode_a(input.data(), size) : abEncode_a(input.data(), size, &packedA);
            const double b = decode ? abDecode_b(input.data(), size) : abEncode_b(input.data(), size, &packedB);
            if (a < 0 || b < 0 || packedA != packedB) fine = false;
            if (a >= 0 && a < bestA) bestA = a;
            if (b >= 0 && b < bestB) bestB = b;
        }
        std::printf("%-18s %10.1f %10.1f %8.3f%s\n", baseName(path), size / bestA / 1e6, size / bestB / 1e6,
                    bestA / bestB, fine ? "" : "  STREAMS DIFFER OR A ROUND TRIP FAILED");
        if (!fine) status = 1;
        totalA += bestA;
        totalB += bestB;
        totalBytes += size;
    }
    std::printf("%-18s %10.1f %10.1f %8.3f\n", "total", totalBytes / totalA / 1e6, totalBytes / totalB / 1e6,
                totalA / totalB);
    return status;
}
