// zum_bench [--sizes TABLE] [--unchecked NAME]... [--write-sizes TABLE] [--no-peers] [--svg CHART]
//           [--points POINTS] FILE...
// zum_bench --decoder FILE...
// zum_bench --chart CHART POINTS...
//
// Times ZUM's encoder and decoder in process on each file, the plain scan and
// the byte-at-a-time decoder beside them, the usual command-line compressors
// on the same files in the same run, the encoder on generated inputs that
// defeat a hash chain, and the encoder on 1, 2, 4, 8 and all threads (the
// corpus, the generated inputs and runs and periods that keep the threads'
// paths apart); CHART gets an SVG of speed against ratio for ZUM and the
// peers. Prints the figures and the targets met or missed.
// Exit status 1 when a ZUM size differs from the committed table or a round
// trip fails: the sizes are a contract, the speeds are only reported.
// --unchecked NAME measures that file but leaves its size unchecked (its
// bytes are not those the table was made from).
// MB is 10^6 bytes; every time is the best of a few runs.
// --points writes the chart's points to POINTS (a line each: ours or peer,
// dot or square, ratio, MB/s, label) and --chart draws CHART from such files
// alone (bench/large.sh adds the large file's as squares). --decoder times
// only the decoder in memory on one core, the files in total against its
// target, and a memory copy beside it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/worker_thread.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/plain_scan.h"
#include "tests/support/simple_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;

// The decoder's one call into memory, with room for the whole result made
// each time, as the decoder once allocated its result: its growth would be
// timed, not the decoder. Null unless the stream expands whole.
zum::HeapBytes expandWhole(const zum::HeapBytes& stream, std::uint32_t packedSize, std::uint32_t room,
                           std::uint32_t& expanded) {
    zum::MemoryWriter writer;
    writer.bytes = zum::allocateBytes(room);
    writer.capacity = writer.bytes ? room : 0;
    if (!zum::testing::expandInMemory(stream.get(), packedSize, writer, expanded).ok()) return nullptr;
    return std::move(writer.bytes);
}
constexpr std::uint32_t kSlice = 1u << 20;  // the plain scan's share of each file

// Targets of the encoder, the decoder and the search.
constexpr double kEncoderTotalMBs = 200;
constexpr double kEncoderFloorMBs = 25;
constexpr double kScanFactor = 100;
constexpr double kDecoderTotalMBs = 2000;
constexpr double kByteDecoderFactor = 3;
// Targets of the threads: scaling on the corpus at 2, 4 and 8 threads.
constexpr double kScaling[][2] = {{2, 1.8}, {4, 3.4}, {8, 6.0}};

struct Peer {
    const char* name;
    const char* command;  // the file's path is appended; the output goes to a pipe
};
constexpr Peer kPeers[] = {
    {"gzip -1", "gzip -1 -c"},    {"gzip -6", "gzip -6 -c"},
    {"gzip -9", "gzip -9 -c"},    {"lz4 -1", "lz4 -1 -c"},
    {"zstd -1", "zstd -1 -c -q"}, {"zstd -3", "zstd -3 -c -q"},
    {"xz -1", "xz -1 -c"},        {"zstd -1 -T0", "zstd -1 -T0 -c -q"},
};
constexpr std::size_t kLz4 = 3;
constexpr std::size_t kZstdThreaded = 7;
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
    std::vector<double> threaded;  // seconds at each of the thread counts measured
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
double ratio(std::uint64_t in, std::uint64_t out) {
    return out > 0 ? static_cast<double>(in) / static_cast<double>(out) : 0;
}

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
    r.decode =
        best(10, [&] { back = expandWhole(stream, packedSize, static_cast<std::uint32_t>(input.size()), expanded); });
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

// 1, 2, 4 and 8 threads where the machine has more cores, and all of them.
std::vector<std::uint32_t> threadCounts() {
    const std::uint32_t all = zum::processorCount();
    std::vector<std::uint32_t> counts;
    for (const std::uint32_t t : {1u, 2u, 4u, 8u}) {
        if (t < all) counts.push_back(t);
    }
    counts.push_back(all);
    return counts;
}

// Times the streamed encoder, as a drop runs it, in workspace (its threads,
// and its memory kept from one file to the next as a drop keeps it) from
// memory into memory; false when its stream is not want.
bool timeThreaded(const Bytes& input, zum::EncoderContext& workspace, int runs, const zum::HeapBytes& want,
                  std::uint32_t wantSize, double& secs) {
    bool same = true;
    secs = best(runs, [&] {
        zum::MemoryReader reader{std::span<const std::uint8_t>(input)};
        zum::MemoryWriter writer;
        std::uint64_t length = 0;
        const bool fine =
            zum::compressStream(workspace, zum::sourceOf(reader), static_cast<std::uint32_t>(input.size()),
                                zum::sinkOf(writer), length, nullptr)
                .ok();
        same = same && fine && !writer.failed && writer.size == wantSize &&
               std::memcmp(writer.bytes.get(), want.get(), wantSize) == 0;
    });
    return same;
}

// Random bytes broken by runs of one byte, 1 kB to 100 kB long.
Bytes randomWithRuns(std::uint32_t size, std::uint32_t seed) {
    Bytes noise = zum::testing::randomBytes(size, seed);
    Bytes out;
    out.reserve(size);
    std::uint32_t state = seed;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    while (out.size() < size) {
        const std::size_t stretch = std::min<std::size_t>(size - out.size(), 1000 + next() % 50000);
        out.insert(out.end(), noise.begin() + static_cast<std::ptrdiff_t>(out.size()),
                   noise.begin() + static_cast<std::ptrdiff_t>(out.size() + stretch));
        const std::size_t run = std::min<std::size_t>(size - out.size(), 1000 + next() % 100000);
        out.insert(out.end(), run, static_cast<std::uint8_t>(next() >> 24));
    }
    return out;
}

struct ChartPoint {
    std::string name;
    double ratio;
    double mbps;
    bool ours;
    bool square = false;  // the large file's, whole processes; the dots are the corpus's
};

bool writePoints(const char* path, const std::vector<ChartPoint>& points) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    for (const ChartPoint& p : points) {
        std::fprintf(f, "%s %s %.4f %.2f %s\n", p.ours ? "ours" : "peer", p.square ? "square" : "dot", p.ratio, p.mbps,
                     p.name.c_str());
    }
    return std::fclose(f) == 0;
}

bool readPoints(const char* path, std::vector<ChartPoint>& points) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char kind[16], shape[16];
        double r = 0, speed = 0;
        int labelAt = 0;
        if (std::sscanf(line, "%15s %15s %lf %lf %n", kind, shape, &r, &speed, &labelAt) != 4 || labelAt == 0) continue;
        std::string label = line + labelAt;
        while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
        points.push_back({label, r, speed, std::strcmp(kind, "ours") == 0, std::strcmp(shape, "square") == 0});
    }
    std::fclose(f);
    return true;
}

// Speed (log scale) against size ratio, one labelled dot per compressor.
bool writeChart(const char* path, const std::vector<ChartPoint>& points) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    constexpr double kW = 720, kH = 480, kLeft = 70, kRight = 20, kTop = 30, kBottom = 50;
    double lo = 1e30, hi = 0;
    for (const ChartPoint& p : points) {
        lo = std::min(lo, p.ratio);
        hi = std::max(hi, p.ratio);
    }
    lo = std::floor(lo * 10 - 1) / 10;
    hi = std::ceil(hi * 10 + 1) / 10;
    const double yLo = 1, yHi = 10000;  // MB/s, log scale
    const auto x = [&](double r) { return kLeft + (r - lo) / (hi - lo) * (kW - kLeft - kRight); };
    const auto y = [&](double v) {
        return kTop + (1 - (std::log10(std::max(v, yLo)) - std::log10(yLo)) / (std::log10(yHi) - std::log10(yLo))) *
                          (kH - kTop - kBottom);
    };
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
                 "font-size=\"12\">\n",
                 kW, kH);
    std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    const bool squares = std::any_of(points.begin(), points.end(), [](const ChartPoint& p) { return p.square; });
    std::fprintf(f, "<text x=\"%.0f\" y=\"18\" font-size=\"14\">%s</text>\n", kLeft,
                 squares ? "Speed against size ratio: corpus (dots, in process), large file (squares, whole runs)"
                         : "Compression of the benchmark corpus: speed against size ratio");
    for (double v = yLo; v <= yHi; v *= 10) {
        std::fprintf(f, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", kLeft, y(v),
                     kW - kRight, y(v));
        std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.0f</text>\n", kLeft - 6, y(v) + 4, v);
    }
    for (double r = std::ceil(lo * 4) / 4; r <= hi; r += 0.25) {
        std::fprintf(f, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", x(r), kTop, x(r),
                     kH - kBottom);
        std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.2f</text>\n", x(r), kH - kBottom + 16, r);
    }
    std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">size ratio (input / output)</text>\n",
                 (kLeft + kW - kRight) / 2, kH - 12);
    std::fprintf(
        f,
        "<text x=\"16\" y=\"%.1f\" transform=\"rotate(-90 16 %.1f)\" text-anchor=\"middle\">MB/s (log scale)</text>\n",
        (kTop + kH - kBottom) / 2, (kTop + kH - kBottom) / 2);
    for (const ChartPoint& p : points) {
        const char* colour = p.ours ? "#c0392b" : "#2c3e50";
        if (p.square) {
            // Labelled on the left, so that they do not cover the corpus's labels of the same ratio.
            std::fprintf(f, "<rect x=\"%.1f\" y=\"%.1f\" width=\"9\" height=\"9\" fill=\"%s\"/>\n", x(p.ratio) - 4.5,
                         y(p.mbps) - 4.5, colour);
            std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\" text-anchor=\"end\">%s</text>\n", x(p.ratio) - 8,
                         y(p.mbps) + 4, colour, p.name.c_str());
            continue;
        }
        std::fprintf(f, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"%s\"/>\n", x(p.ratio), y(p.mbps), colour);
        std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n", x(p.ratio) + 8, y(p.mbps) + 4, colour,
                     p.name.c_str());
    }
    std::fprintf(f, "</svg>\n");
    std::fclose(f);
    return true;
}

// The decoder alone on each file, in memory on one core (best of 10, as
// above), and a memory copy of the same bytes beside it; 1 when a round trip
// fails.
int measureDecoder(const std::vector<std::string>& paths) {
    std::printf("The decoder in memory, one core (MB = 10^6 bytes)\n%-16s %10s %9s %9s\n", "file", "bytes", "dec MB/s",
                "copy MB/s");
    std::uint64_t size = 0;
    double decode = 0, copy = 0;
    bool failed = false;
    for (const std::string& path : paths) {
        Bytes input;
        if (!readWhole(path.c_str(), input)) {
            std::fprintf(stderr, "zum_bench: cannot read %s\n", path.c_str());
            return 2;
        }
        std::uint32_t packedSize = 0;
        const zum::HeapBytes stream = encode(input, packedSize);
        zum::HeapBytes back;
        std::uint32_t expanded = 0;
        const auto room = static_cast<std::uint32_t>(input.size());
        const double secs = best(10, [&] { back = expandWhole(stream, packedSize, room, expanded); });
        if (!stream || !back || expanded != input.size() || !std::equal(input.begin(), input.end(), back.get())) {
            std::printf("%s: the round trip failed\n", baseName(path).c_str());
            failed = true;
        }
        zum::HeapBytes copied;
        const double copySecs = best(10, [&] {
            copied = zum::allocateBytes(room);
            if (copied) std::memcpy(copied.get(), input.data(), input.size());
        });
        std::printf("%-16s %10zu %9.1f %9.1f\n", baseName(path).c_str(), input.size(), mbps(input.size(), secs),
                    mbps(input.size(), copySecs));
        size += input.size();
        decode += secs;
        copy += copySecs;
    }
    std::printf("%-16s %10llu %9.1f %9.1f\n", "total", static_cast<unsigned long long>(size), mbps(size, decode),
                mbps(size, copy));
    std::printf("decoder GB/s %.3f\n", mbps(size, decode) / 1000);
    Checks checks;
    checks.target(mbps(size, decode) >= kDecoderTotalMBs,
                  format("decoder on all files in memory, one core: %.2f GB/s (at least %.0f)",
                         mbps(size, decode) / 1000, kDecoderTotalMBs / 1000));
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* sizesPath = nullptr;
    const char* writeSizesPath = nullptr;
    const char* chartPath = nullptr;
    const char* pointsPath = nullptr;
    bool withPeers = true;
    if (argc >= 3 && std::strcmp(argv[1], "--chart") == 0) {
        std::vector<ChartPoint> points;
        for (int i = 3; i < argc; ++i) {
            if (!readPoints(argv[i], points))
                std::fprintf(stderr, "zum_bench: cannot read %s; its points left out\n", argv[i]);
        }
        if (points.empty() || !writeChart(argv[2], points)) return 2;
        std::printf("Chart written to %s\n", argv[2]);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--decoder") == 0) {
        return measureDecoder(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::vector<std::string> paths;
    std::vector<std::string> unchecked;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc)
            sizesPath = argv[++i];
        else if (std::strcmp(argv[i], "--write-sizes") == 0 && i + 1 < argc)
            writeSizesPath = argv[++i];
        else if (std::strcmp(argv[i], "--unchecked") == 0 && i + 1 < argc)
            unchecked.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--no-peers") == 0)
            withPeers = false;
        else if (std::strcmp(argv[i], "--svg") == 0 && i + 1 < argc)
            chartPath = argv[++i];
        else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc)
            pointsPath = argv[++i];
        else
            paths.emplace_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr,
                     "usage: zum_bench [--sizes TABLE] [--unchecked NAME]... [--write-sizes TABLE] [--no-peers] "
                     "[--svg CHART] [--points POINTS] FILE...\n"
                     "       zum_bench --decoder FILE...\n"
                     "       zum_bench --chart CHART POINTS...\n");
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
    std::printf(
        "\nMemory copy of the same files into a fresh buffer, same run: %.0f MB/s; decoder at %.0f %%, "
        "encoder at %.1f %% of it\n",
        mbps(total.size, total.copy), 100 * total.copy / total.decode, 100 * total.copy / total.encode);

    if (withPeers) {
        std::printf("\nCommand-line compressors on the same files, same run (MB/s ratio)\n");
        std::printf("%-16s %11s", "file", "zum");
        for (const Peer& p : kPeers) std::printf(" %13s", p.name);
        std::printf("\n");
        for (const FileResult& r : rows) {
            std::printf("%-16s %5.0f %5.2f", r.name.c_str(), mbps(r.size, r.encode), ratio(r.size, r.zumSize));
            for (const PeerResult& p : r.peers)
                std::printf("  %5.0f %6.2f", mbps(r.size, p.seconds), ratio(r.size, p.size));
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
        const double dec = best(
            3, [&] { back = expandWhole(stream, packedSize, static_cast<std::uint32_t>(a.bytes.size()), expanded); });
        if (!back || expanded != a.bytes.size() || !std::equal(a.bytes.begin(), a.bytes.end(), back.get())) {
            std::printf("%s: the round trip failed\n", a.name);
            checks.contractBroken = true;
        }
        slowest = std::min(slowest, mbps(a.bytes.size(), enc));
        std::printf("%-16s %10u %6.3f %9.1f %9.1f\n", a.name, packedSize, ratio(a.bytes.size(), packedSize),
                    mbps(a.bytes.size(), enc), mbps(a.bytes.size(), dec));
    }

    // The same encoder on threads: the stream must not change, and no input
    // may be coded slower on all threads than on one.
    const std::vector<std::uint32_t> counts = threadCounts();
    const std::uint32_t all = counts.back();
    std::printf("\nThreads: the encoder on the corpus (MB/s; the stream the same at every count)\n%-16s", "file");
    for (const std::uint32_t t : counts) std::printf(" %8u T", t);
    std::printf("\n");
    std::vector<double> totalThreaded(counts.size(), 0);
    std::vector<zum::EncoderContextPtr> workspaces(counts.size());
    for (std::size_t c = 0; c < counts.size(); ++c) {
        workspaces[c] = zum::createEncoderContext(counts[c]);
        if (!workspaces[c]) return 2;
    }
    struct Slower {
        std::string name;
        std::uint64_t size;
        double one, all;
    };
    std::vector<Slower> slower;
    // Each count codes the whole corpus in turn, file after file through one
    // workspace, as a drop does; the counts take turns round after round, so
    // that a phase of the machine falls on all of them alike. Each file's
    // best round counts.
    std::vector<Bytes> inputs(paths.size());
    std::vector<zum::HeapBytes> wanted(paths.size());
    std::vector<std::uint32_t> wantedSizes(paths.size(), 0);
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (!readWhole(paths[f].c_str(), inputs[f])) return 2;
        wanted[f] = zum::compressBytes(inputs[f], wantedSizes[f]);
    }
    std::vector<std::vector<double>> bestSecs(paths.size(), std::vector<double>(counts.size(), 1e30));
    // The machine's own ceiling in the same rounds: as many one-thread
    // encoders as a count has threads, side by side, each coding the whole
    // corpus with a workspace of its own, never waiting for another.
    std::vector<double> sideBySide(counts.size(), 1e30);
    for (int round = 0; round < 5; ++round) {
        for (std::size_t c = 0; c < counts.size(); ++c) {
            for (std::size_t f = 0; f < paths.size(); ++f) {
                double secs = 0;
                if (!timeThreaded(inputs[f], *workspaces[c], 1, wanted[f], wantedSizes[f], secs)) {
                    std::printf("\n%s: %u threads give a different stream\n", results[f].name.c_str(), counts[c]);
                    checks.contractBroken = true;
                }
                bestSecs[f][c] = std::min(bestSecs[f][c], secs);
            }
        }
        for (std::size_t c = 0; c < counts.size(); ++c) {
            std::vector<std::thread> encoders;
            const auto start = std::chrono::steady_clock::now();
            for (std::uint32_t t = 0; t < counts[c]; ++t) {
                encoders.emplace_back([&] {
                    const zum::EncoderContextPtr own = zum::createEncoderContext(1);
                    for (std::size_t f = 0; own && f < paths.size(); ++f) {
                        double secs = 0;
                        (void)timeThreaded(inputs[f], *own, 1, wanted[f], wantedSizes[f], secs);
                    }
                });
            }
            for (std::thread& encoder : encoders) encoder.join();
            sideBySide[c] = std::min(sideBySide[c],
                                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (std::size_t f = 0; f < paths.size(); ++f) {
        std::printf("%-16s", results[f].name.c_str());
        for (std::size_t c = 0; c < counts.size(); ++c) {
            results[f].threaded.push_back(bestSecs[f][c]);
            totalThreaded[c] += bestSecs[f][c];
            std::printf(" %10.1f", mbps(inputs[f].size(), bestSecs[f][c]));
        }
        std::printf("\n");
        slower.push_back({results[f].name, inputs[f].size(), results[f].threaded.front(), results[f].threaded.back()});
    }
    std::printf("%-16s", "total");
    for (const double secs : totalThreaded) std::printf(" %10.1f", mbps(total.size, secs));
    std::printf("\n%-16s", "x one thread");
    for (const double secs : totalThreaded) std::printf(" %10.2f", totalThreaded.front() / secs);
    // What that many one-thread encoders side by side code, against one
    // alone timed the same way (the whole corpus, the best round).
    std::vector<double> ceiling(counts.size(), 1.0);
    std::printf("\n%-16s", "side by side");
    for (std::size_t c = 0; c < counts.size(); ++c) {
        ceiling[c] = counts[c] * sideBySide.front() / sideBySide[c];
        std::printf(" %10.2f", ceiling[c]);
    }
    std::printf("\n  side by side: as many one-thread encoders as threads at once, each on the whole corpus\n");
    if (withPeers) {
        std::printf("  all %u threads against lz4 -1: %.2fx; against zstd -1 -T0: %.2fx\n", all,
                    total.peers[kLz4].seconds / totalThreaded.back(),
                    total.peers[kZstdThreaded].seconds / totalThreaded.back());
    }

    {
        constexpr std::uint32_t kLarge = 30000000;
        std::string pattern(100, ' ');
        for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(33 + (i * 37) % 90);
        const Adversary more[] = {
            {"30 MB of zeros", Bytes(kLarge, 0)},
            {"100-byte period", zum::testing::periodic(kLarge, pattern)},
            {"random and runs", randomWithRuns(kLarge, 15)},
        };
        for (const Adversary* a : {&adversaries[0], &adversaries[1], &adversaries[2], &adversaries[3], &adversaries[4],
                                   &more[0], &more[1], &more[2]}) {
            std::uint32_t wantSize = 0;
            const zum::HeapBytes want = zum::compressBytes(a->bytes, wantSize);
            double one = 0, many = 0;
            const bool same = timeThreaded(a->bytes, *workspaces.front(), 2, want, wantSize, one) &&
                              timeThreaded(a->bytes, *workspaces.back(), 2, want, wantSize, many);
            if (!same) {
                std::printf("%s: the threads give a different stream\n", a->name);
                checks.contractBroken = true;
            }
            slower.push_back({a->name, a->bytes.size(), one, many});
        }
    }
    std::printf("\nOne thread against all %u, every input (MB/s)\n%-16s %10s %9s %9s %7s\n", all, "input", "bytes",
                "1 T", "all T", "all/1");
    double leastGain = 1e30;
    std::string leastName;
    for (const Slower& r : slower) {
        const double gain = r.one / r.all;
        if (gain < leastGain) {
            leastGain = gain;
            leastName = r.name;
        }
        std::printf("%-16s %10llu %9.1f %9.1f %7.2f\n", r.name.c_str(), static_cast<unsigned long long>(r.size),
                    mbps(r.size, r.one), mbps(r.size, r.all), gain);
    }

    if ((chartPath != nullptr || pointsPath != nullptr) && withPeers) {
        std::vector<ChartPoint> points{
            {"zum, 1 thread", ratio(total.size, total.zumSize), mbps(total.size, totalThreaded.front()), true},
            {"zum, " + std::to_string(all) + " threads", ratio(total.size, total.zumSize),
             mbps(total.size, totalThreaded.back()), true},
        };
        for (std::size_t i = 0; i < kPeerCount; ++i) {
            points.push_back({kPeers[i].name, ratio(total.size, total.peers[i].size),
                              mbps(total.size, total.peers[i].seconds), false});
        }
        if (chartPath != nullptr && writeChart(chartPath, points)) std::printf("\nChart written to %s\n", chartPath);
        if (pointsPath != nullptr && writePoints(pointsPath, points))
            std::printf("\nChart's points written to %s\n", pointsPath);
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
        for (const FileResult& r : results)
            std::fprintf(f, "%s %llu\n", r.name.c_str(), static_cast<unsigned long long>(r.zumSize));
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
                std::printf("  %-16s %10llu  not in %s\n", r.name.c_str(), static_cast<unsigned long long>(r.zumSize),
                            sizesPath);
                checks.contractBroken = true;
            } else if (it->second != r.zumSize) {
                std::printf("  %-16s %10llu  DIFFERS from %llu\n", r.name.c_str(),
                            static_cast<unsigned long long>(r.zumSize), static_cast<unsigned long long>(it->second));
                checks.contractBroken = true;
            } else {
                std::printf("  %-16s %10llu  as committed\n", r.name.c_str(),
                            static_cast<unsigned long long>(r.zumSize));
            }
        }
    }

    std::printf("\nTargets\n");
    checks.target(
        mbps(total.size, total.encode) >= kEncoderTotalMBs,
        format("encoder on all files: %.1f MB/s (at least %.0f)", mbps(total.size, total.encode), kEncoderTotalMBs));
    if (withPeers) {
        for (const FileResult& r : results) {
            checks.target(r.encode < r.peers[0].seconds, format("encoder faster than gzip -1 on ", 0) + r.name +
                                                             format(": %.2fx", r.peers[0].seconds / r.encode));
        }
    }
    checks.target(total.sliceScan / total.sliceZum >= kScanFactor,
                  format("encoder %.0fx the plain scan on 1 MB slices (at least %.0fx)",
                         total.sliceScan / total.sliceZum, kScanFactor));
    checks.target(
        slowest >= kEncoderFloorMBs,
        format("encoder at least %.1f MB/s on every generated input (at least %.0f)", slowest, kEncoderFloorMBs));
    checks.target(
        mbps(total.size, total.decode) >= kDecoderTotalMBs,
        format("decoder on all files: %.1f MB/s (at least %.0f)", mbps(total.size, total.decode), kDecoderTotalMBs));
    checks.target(total.byteDecode / total.decode >= kByteDecoderFactor,
                  format("decoder %.2fx the byte-at-a-time decoder (at least %.0fx)", total.byteDecode / total.decode,
                         kByteDecoderFactor));
    checks.target(
        leastGain >= 1.0,
        format("no input slower on all threads than on one: %.2fx at the least", leastGain) + " (" + leastName + ")");
    for (const auto& [threads, factor] : kScaling) {
        for (std::size_t c = 0; c < counts.size(); ++c) {
            if (counts[c] == static_cast<std::uint32_t>(threads)) {
                checks.target(totalThreaded.front() / totalThreaded[c] >= factor,
                              format("%.0f threads on the corpus %.2fx one thread", threads,
                                     totalThreaded.front() / totalThreaded[c]) +
                                  format(" (at least %.1fx; side by side %.2fx)", factor, ceiling[c]));
            }
        }
    }
    if (withPeers) {
        checks.target(totalThreaded.back() <= total.peers[kLz4].seconds,
                      format("all threads on the corpus at least as fast as lz4 -1: %.2fx",
                             total.peers[kLz4].seconds / totalThreaded.back()));
        checks.target(totalThreaded.back() < total.peers[kZstdThreaded].seconds,
                      format("all threads on the corpus faster than zstd -1 -T0: %.2fx",
                             total.peers[kZstdThreaded].seconds / totalThreaded.back()));
    }
    if (checks.contractBroken) {
        std::printf("\nFAILED: a ZUM size or a round trip is not what it must be\n");
        return 1;
    }
    std::printf("\n%s\n", checks.missed.empty() ? "all targets met" : "some targets missed (see above)");
    return 0;
}
