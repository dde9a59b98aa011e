// zum_bench [--sizes TABLE] [--unchecked NAME]... [--write-sizes TABLE] [--no-peers] FILE...
//
// Times ZUM's encoder and decoder in process on each file, the plain scan and
// the byte-at-a-time decoder beside them, the usual command-line compressors
// on the same files in the same run, and the encoder on generated inputs that
// defeat a hash chain. Prints the figures and the targets met or missed.
// Exit status 1 when a ZUM size differs from the committed table or a round
// trip fails: the sizes are a contract, the speeds are only reported.
// --unchecked NAME measures that file but leaves its size unchecked (its
// bytes are not those the table was made from).
// MB is 10^6 bytes; every time is the best of a few runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/heap_bytes.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/plain_scan.h"
#include "tests/support/simple_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;
constexpr std::uint32_t kSlice = 1u << 20;  // the plain scan's share of each file

// Targets of the encoder, the decoder and the search.
constexpr double kEncoderTotalMBs = 200;
constexpr double kEncoderFloorMBs = 25;
constexpr double kScanFactor = 100;
constexpr double kDecoderTotalMBs = 2000;
constexpr double kByteDecoderFactor = 3;

struct Peer {
    const char* name;
    const char* command;  // the file's path is appended; the output goes to a pipe
};
constexpr Peer kPeers[] = {
    {"gzip -1", "gzip -1 -c"}, {"gzip -6", "gzip -6 -c"}, {"gzip -9", "gzip -9 -c"}, {"lz4 -1", "lz4 -1 -c"},
    {"zstd -1", "zstd -1 -c -q"}, {"zstd -3", "zstd -3 -c -q"}, {"xz -1", "xz -1 -c"},
};
constexpr std::size_t kPeerCount = std::size(kPeers);

struct PeerResult {
    double seconds = 0;
    std::uint64_t size = 0;
};

struct FileResult {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t zumSize = 0;
    double encode = 0, decode = 0, byteDecode = 0;  // seconds
    double copy = 0;  // the file's bytes copied into a fresh buffer: the decoder's ceiling
    double sliceScan = 0, sliceZum = 0;
    std::uint32_t sliceSize = 0;
    PeerResult peers[kPeerCount];
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The best time of runs calls of f.
template <typename F>
double best(int runs, F f) {
    double least = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        least = std::min(least, seconds(t0, Clock::now()));
    }
    return least;
}

double mbps(std::uint64_t bytes, double secs) { return secs > 0 ? static_cast<double>(bytes) / kMB / secs : 0; }
double ratio(std::uint64_t in, std::uint64_t out) { return out > 0 ? static_cast<double>(in) / static_cast<double>(out) : 0; }

bool readWhole(const char* path, Bytes& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

zum::HeapBytes encode(const Bytes& input, std::uint32_t& size) { return zum::compressBytes(input, size); }

// Runs a compressor on path, reads all it writes and times the whole run.
PeerResult runPeer(const Peer& peer, const std::string& path) {
    const std::string command = std::string(peer.command) + " '" + path + "'";
    PeerResult r;
    const auto t0 = Clock::now();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    static char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.size += got;
    const int status = ::pclose(pipe);
    r.seconds = seconds(t0, Clock::now());
    if (status != 0) r.size = 0;
    return r;
}

std::map<std::string, std::uint64_t> readSizes(const char* path) {
    std::map<std::string, std::uint64_t> sizes;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return sizes;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#') continue;
        char name[256];
        unsigned long long size = 0;
        if (std::sscanf(line, "%255s %llu", name, &size) == 2) sizes[name] = size;
    }
    std::fclose(f);
    return sizes;
}

struct Checks {
    std::vector<std::string> missed;
    bool contractBroken = false;
    void target(bool met, const std::string& what) {
        std::printf("  %-7s %s\n", met ? "met" : "MISSED", what.c_str());
        if (!met) missed.push_back(what);
    }
};

std::string format(const char* fmt, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

FileResult measureFile(const std::string& path, const Bytes& input, bool withPeers, Checks& checks) {
    FileResult r;
    r.name = baseName(path);
    r.size = input.size();
    std::uint32_t packedSize = 0;
    zum::HeapBytes stream;
    r.encode = best(3, [&] { stream = encode(input, packedSize); });
    if (!stream) {
        std::printf("%s: the encoder returned null\n", r.name.c_str());
        checks.contractBroken = true;
        return r;
    }
    r.zumSize = packedSize;

    zum::HeapBytes back;
    std::uint32_t expanded = 0;
    r.decode = best(10, [&] { back = zum::expandStream(stream.get(), packedSize, expanded, zum::StatusPanel{}); });
    if (!back || expanded != input.size() || !std::equal(input.begin(), input.end(), back.get())) {
        std::printf("%s: the round trip failed\n", r.name.c_str());
        checks.contractBroken = true;
    }
    r.byteDecode = best(2, [&] { (void)zum::testing::expandSimply(stream.get(), packedSize); });
    // A fresh buffer each time, as the decoder allocates its result.
    zum::HeapBytes copied;
    r.copy = best(10, [&] {
        copied = zum::allocateBytes(static_cast<std::uint32_t>(input.size()));
        if (copied) std::memcpy(copied.get(), input.data(), input.size());
    });

    r.sliceSize = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), kSlice));
    const Bytes slice(input.begin(), input.begin() + r.sliceSize);
    Bytes scanned;
    r.sliceScan = best(1, [&] { scanned = zum::testing::plainScanCompress(slice); });
    std::uint32_t sliceSize = 0;
    zum::HeapBytes sliceStream;
    r.sliceZum = best(3, [&] { sliceStream = encode(slice, sliceSize); });
    if (!sliceStream || sliceSize != scanned.size() || !std::equal(scanned.begin(), scanned.end(), sliceStream.get())) {
        std::printf("%s: the indexed search and the plain scan give different streams\n", r.name.c_str());
        checks.contractBroken = true;
    }
    if (withPeers) {
        // The best of two runs, as ZUM's own figures are the best of a few.
        for (std::size_t i = 0; i < kPeerCount; ++i) {
            r.peers[i] = runPeer(kPeers[i], path);
            const PeerResult again = runPeer(kPeers[i], path);
            if (again.seconds < r.peers[i].seconds) r.peers[i] = again;
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* sizesPath = nullptr;
    const char* writeSizesPath = nullptr;
    bool withPeers = true;
    std::vector<std::string> paths;
    std::vector<std::string> unchecked;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizesPath = argv[++i];
        else if (std::strcmp(argv[i], "--write-sizes") == 0 && i + 1 < argc) writeSizesPath = argv[++i];
        else if (std::strcmp(argv[i], "--unchecked") == 0 && i + 1 < argc) unchecked.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--no-peers") == 0) withPeers = false;
        else paths.emplace_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: zum_bench [--sizes TABLE] [--unchecked NAME]... [--write-sizes TABLE] [--no-peers] FILE...\n");
        return 2;
    }
    // Rows, targets and the sizes table go by file name: a name given twice
    // (one path twice, or two folders) would be measured and judged twice.
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(baseName(path));
    std::sort(names.begin(), names.end());
    if (const auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
        std::fprintf(stderr, "zum_bench: %s given twice\n", twice->c_str());
        return 2;
    }

    Checks checks;
    std::vector<FileResult> results;
    for (const std::string& path : paths) {
        Bytes input;
        if (!readWhole(path.c_str(), input)) {
            std::fprintf(stderr, "zum_bench: cannot read %s\n", path.c_str());
            return 2;
        }
        results.push_back(measureFile(path, input, withPeers, checks));
    }

    FileResult total;
    total.name = "total";
    for (const FileResult& r : results) {
        total.size += r.size;
        total.zumSize += r.zumSize;
        total.encode += r.encode;
        total.decode += r.decode;
        total.byteDecode += r.byteDecode;
        total.copy += r.copy;
        total.sliceScan += r.sliceScan;
        total.sliceZum += r.sliceZum;
        total.sliceSize += r.sliceSize;
        for (std::size_t i = 0; i < kPeerCount; ++i) {
            total.peers[i].seconds += r.peers[i].seconds;
            total.peers[i].size += r.peers[i].size;
        }
    }
    std::vector<FileResult> rows = results;
    rows.push_back(total);

    std::printf("\nZUM in process (MB = 10^6 bytes; ratio = input / output)\n");
    std::printf("%-16s %10s %10s %6s %9s %9s %9s %6s %9s %9s %7s\n", "file", "bytes", "zum bytes", "ratio", "enc MB/s",
                "dec MB/s", "bytedec", "dec/bd", "scan MB/s", "1MB MB/s", "x scan");
    for (const FileResult& r : rows) {
        std::printf("%-16s %10llu %10llu %6.3f %9.1f %9.1f %9.1f %6.2f %9.2f %9.1f %7.0f\n", r.name.c_str(),
                    static_cast<unsigned long long>(r.size), static_cast<unsigned long long>(r.zumSize),
                    ratio(r.size, r.zumSize), mbps(r.size, r.encode), mbps(r.size, r.decode),
                    mbps(r.size, r.byteDecode), r.byteDecode / r.decode, mbps(r.sliceSize, r.sliceScan),
                    mbps(r.sliceSize, r.sliceZum), r.sliceScan / r.sliceZum);
    }

    // The machine's speed drifts from run to run; a memory copy in the same
    // run is the ruler the figures above can be read against.
    std::printf("\nMemory copy of the same files into a fresh buffer, same run: %.0f MB/s; decoder at %.0f %%, "
                "encoder at %.1f %% of it\n",
                mbps(total.size, total.copy), 100 * total.copy / total.decode, 100 * total.copy / total.encode);

    if (withPeers) {
        std::printf("\nCommand-line compressors on the same files, same run (MB/s ratio)\n");
        std::printf("%-16s %11s", "file", "zum");
        for (const Peer& p : kPeers) std::printf(" %13s", p.name);
        std::printf("\n");
        for (const FileResult& r : rows) {
            std::printf("%-16s %5.0f %5.2f", r.name.c_str(), mbps(r.size, r.encode), ratio(r.size, r.zumSize));
            for (const PeerResult& p : r.peers) std::printf("  %5.0f %6.2f", mbps(r.size, p.seconds), ratio(r.size, p.size));
            std::printf("\n");
        }
        std::printf("\nZUM encoder speed / peer speed\n%-16s", "file");
        for (const Peer& p : kPeers) std::printf(" %8s", p.name);
        std::printf("\n");
        for (const FileResult& r : rows) {
            std::printf("%-16s", r.name.c_str());
            for (const PeerResult& p : r.peers) std::printf(" %8.2f", p.seconds / r.encode);
            std::printf("\n");
        }
    }

    // Inputs where one three-byte prefix recurs hundreds of times in the
    // window and no match reaches 18 bytes.
    struct Adversary {
        const char* name;
        Bytes bytes;
    };
    constexpr std::uint32_t kAdversarySize = 8u << 20;
    const Adversary adversaries[] = {
        {"two letters", zum::testing::randomOver(kAdversarySize, "ab", 11)},
        {"four letters", zum::testing::randomOver(kAdversarySize, "ACGT", 12)},
        {"32-bit counters", zum::testing::counters(kAdversarySize, 1)},
        {"relocations", zum::testing::relocations(kAdversarySize, 13)},
        {"text-like", zum::testing::textLike(kAdversarySize, 14)},
    };
    std::printf("\nGenerated inputs that defeat a hash chain (%u bytes each, seeded)\n", kAdversarySize);
    std::printf("%-16s %10s %6s %9s %9s\n", "input", "zum bytes", "ratio", "enc MB/s", "dec MB/s");
    double slowest = 1e30;
    for (const Adversary& a : adversaries) {
        std::uint32_t packedSize = 0;
        zum::HeapBytes stream;
        const double enc = best(2, [&] { stream = encode(a.bytes, packedSize); });
        zum::HeapBytes back;
        std::uint32_t expanded = 0;
        const double dec = best(3, [&] { back = zum::expandStream(stream.get(), packedSize, expanded, zum::StatusPanel{}); });
        if (!back || expanded != a.bytes.size() || !std::equal(a.bytes.begin(), a.bytes.end(), back.get())) {
            std::printf("%s: the round trip failed\n", a.name);
            checks.contractBroken = true;
        }
        slowest = std::min(slowest, mbps(a.bytes.size(), enc));
        std::printf("%-16s %10u %6.3f %9.1f %9.1f\n", a.name, packedSize, ratio(a.bytes.size(), packedSize),
                    mbps(a.bytes.size(), enc), mbps(a.bytes.size(), dec));
    }

    // Every compression sets up its index first; pieces of one input show
    // what that costs a drop of many small files.
    std::printf("\nSmall inputs: consecutive pieces of the text-like input, one compression each\n");
    std::printf("%-16s %10s %9s %12s\n", "piece bytes", "pieces", "enc MB/s", "us per piece");
    const Bytes& text = adversaries[4].bytes;
    for (const std::uint32_t piece : {100u, 1000u, 16000u, 256000u}) {
        const std::uint32_t pieces = std::min<std::uint32_t>(kAdversarySize / piece, 4000);
        const double seconds = best(3, [&] {
            for (std::uint32_t k = 0; k < pieces; ++k) {
                std::uint32_t size = 0;
                const zum::HeapBytes stream = zum::compressBytes({text.data() + std::size_t{k} * piece, piece}, size);
                if (!stream) checks.contractBroken = true;
            }
        });
        std::printf("%-16u %10u %9.1f %12.1f\n", piece, pieces, mbps(std::uint64_t{piece} * pieces, seconds),
                    seconds / pieces * 1e6);
    }

    std::printf("\nSizes\n");
    if (writeSizesPath != nullptr) {
        std::FILE* f = std::fopen(writeSizesPath, "w");
        if (f == nullptr) return 2;
        std::fprintf(f, "# ZUM stream sizes of the benchmark corpus: they must never change.\n");
        for (const FileResult& r : results) std::fprintf(f, "%s %llu\n", r.name.c_str(), static_cast<unsigned long long>(r.zumSize));
        std::fclose(f);
        std::printf("  written to %s\n", writeSizesPath);
    }
    if (sizesPath != nullptr) {
        const auto sizes = readSizes(sizesPath);
        for (const FileResult& r : results) {
            const auto it = sizes.find(r.name);
            if (std::find(unchecked.begin(), unchecked.end(), r.name) != unchecked.end()) {
                std::printf("  %-16s %10llu  not checked: not the reference corpus's file\n", r.name.c_str(),
                            static_cast<unsigned long long>(r.zumSize));
            } else if (it == sizes.end()) {
                std::printf("  %-16s %10llu  not in %s\n", r.name.c_str(), static_cast<unsigned long long>(r.zumSize), sizesPath);
                checks.contractBroken = true;
            } else if (it->second != r.zumSize) {
                std::printf("  %-16s %10llu  DIFFERS from %llu\n", r.name.c_str(),
                            static_cast<unsigned long long>(r.zumSize), static_cast<unsigned long long>(it->second));
                checks.contractBroken = true;
            } else {
                std::printf("  %-16s %10llu  as committed\n", r.name.c_str(), static_cast<unsigned long long>(r.zumSize));
            }
        }
    }

    std::printf("\nTargets\n");
    checks.target(mbps(total.size, total.encode) >= kEncoderTotalMBs,
                  format("encoder on all files: %.1f MB/s (at least %.0f)", mbps(total.size, total.encode), kEncoderTotalMBs));
    if (withPeers) {
        for (const FileResult& r : results) {
            checks.target(r.encode < r.peers[0].seconds,
                          format("encoder faster than gzip -1 on ", 0) + r.name +
                              format(": %.2fx", r.peers[0].seconds / r.encode));
        }
    }
    checks.target(total.sliceScan / total.sliceZum >= kScanFactor,
                  format("encoder %.0fx the plain scan on 1 MB slices (at least %.0fx)", total.sliceScan / total.sliceZum,
                         kScanFactor));
    checks.target(slowest >= kEncoderFloorMBs,
                  format("encoder at least %.1f MB/s on every generated input (at least %.0f)", slowest, kEncoderFloorMBs));
    checks.target(mbps(total.size, total.decode) >= kDecoderTotalMBs,
                  format("decoder on all files: %.1f MB/s (at least %.0f)", mbps(total.size, total.decode), kDecoderTotalMBs));
    checks.target(total.byteDecode / total.decode >= kByteDecoderFactor,
                  format("decoder %.2fx the byte-at-a-time decoder (at least %.0fx)", total.byteDecode / total.decode,
                         kByteDecoderFactor));
    if (checks.contractBroken) {
        std::printf("\nFAILED: a ZUM size or a round trip is not what it must be\n");
        return 1;
    }
    std::printf("\n%s\n", checks.missed.empty() ? "all targets met" : "some targets missed (see above)");
    return 0;
}
