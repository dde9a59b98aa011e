// The threaded coder against the one-thread encoder and the plain scan: the
// same items for every thread count and chunk size, with chunk boundaries
// made to fall inside matches, at the window's edge, in runs, in periodic and
// incompressible data and at the input's last bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/heap_bytes.h"
#include "base/worker_thread.h"
#include "codec/encoder.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_stream.h"
#include "tests/support/plain_scan.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;

// What the sink was handed, packed into a stream the way the encoder does,
// so that it compares with the plain scan's stream byte for byte.
struct Collected {
    std::vector<CodedItem> items;
    std::uint32_t calls = 0;
};

void collect(void* context, std::span<const CodedItem> items) {
    auto& c = *static_cast<Collected*>(context);
    c.items.insert(c.items.end(), items.begin(), items.end());
    ++c.calls;
}

// The same for runs the workers packed: each item decoded back, its length
// checked against its bytes, and the run's start and end against the lengths
// before them.
struct CollectedFrom {
    Collected items;
    std::uint32_t pos = kMinMatch;
    bool positionsRight = true;
};

void collectItems(void* context, std::span<const CodedItem> items) {
    auto& c = *static_cast<CollectedFrom*>(context);
    collect(&c.items, items);
    for (const CodedItem item : items) c.pos += item.length;
}

void collectPacked(void* context, const PackedItems& run) {
    auto& c = *static_cast<CollectedFrom*>(context);
    const std::uint8_t* bytes = run.bytes;
    c.positionsRight = c.positionsRight && run.start == c.pos;
    for (std::uint32_t i = 0; i < run.count; ++i) {
        CodedItem item{1, bytes[0]};
        if (run.lengths[i] != 1) {
            const MatchFields match = matchFields(bytes[0], bytes[1]);
            item = CodedItem{static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
        }
        bytes += item.length > 1 ? 2 : 1;
        c.positionsRight = c.positionsRight && run.lengths[i] == item.length;
        c.items.items.push_back(item);
        c.pos += item.length;
    }
    c.positionsRight = c.positionsRight && run.end == c.pos;
    ++c.items.calls;
}

Bytes streamOf(const Bytes& input, const std::vector<CodedItem>& items) {
    const auto n = static_cast<std::uint32_t>(input.size());
    Bytes out{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
              static_cast<std::uint8_t>(n >> 24)};
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out.push_back(i < n ? input[i] : 0);
    std::size_t flagAt = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % kGroupItems == 0) {
            flagAt = out.size();
            out.push_back(0);
        }
        const CodedItem item = items[i];
        if (item.length == 1) {
            out.push_back(static_cast<std::uint8_t>(item.value));
            continue;
        }
        const MatchBytes b = matchBytes(item.value, item.length);
        out[flagAt] = static_cast<std::uint8_t>(out[flagAt] | matchBit(static_cast<std::uint32_t>(i % kGroupItems)));
        out.push_back(b.first);
        out.push_back(b.second);
    }
    return out;
}

// The first differing byte of two streams, or -1.
std::ptrdiff_t firstDifference(const Bytes& want, const Bytes& got) {
    if (want == got) return -1;
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    return diff.first - want.begin();
}

Bytes threadedStream(const Bytes& input, std::uint32_t threads, std::uint32_t chunkSize) {
    Collected c;
    const auto n = static_cast<std::uint32_t>(input.size());
    EXPECT_TRUE(codeInParallel(input, 0, kMinMatch, n, ParallelPlan{threads, chunkSize}, ItemSink{&c, collect}));
    return streamOf(input, c.items);
}

struct Input {
    std::string what;
    Bytes bytes;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Input> inputs() {
    using namespace testing;
    return {
        {"window edges", windowEdges(3)},
        {"run of one byte", Bytes(9000, 0)},
        {"period of 100", periodic(9000, std::string(reinterpret_cast<const char*>(randomBytes(100, 5).data()), 100))},
        {"period of 3", periodic(7000, "abc")},
        {"incompressible", randomBytes(6000, 7)},
        {"runs of letters", runsOfLetters(12000, 11)},
        {"mostly one letter", mostlyOneLetter(8000, 13)},
        {"text", textLike(10000, 17)},
        {"run, noise, run", concat({Bytes(5000, 'x'), randomBytes(300, 19), Bytes(5000, 'x'), textLike(2000, 23)})},
        {"tiny", Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}},
    };
}

// Chunk sizes of a few bytes, around the longest match and the window, and
// ones that put the last boundary on the input's last bytes.
std::vector<std::uint32_t> chunkSizes(std::uint32_t span) {
    std::vector<std::uint32_t> sizes{1, 2, 3, 5, 17, 18, 19, 100, 1000, kWindowSize, kWindowSize + 1};
    for (std::uint32_t cut : {1u, 2u, 3u, 17u}) {
        if (span > cut) sizes.push_back(span - cut);
    }
    sizes.push_back(span);
    sizes.push_back(span + 1);
    return sizes;
}

TEST(ParallelEncoder, GivesThePlainScansStreamForEveryThreadCountAndChunkSize) {
    constexpr std::uint32_t kThreadCounts[] = {1, 2, 3, 7};
    for (const Input& whole : inputs()) {
        // Chunks of a few bytes hand over at every few bytes: the input's
        // first 1500 bytes show that as well as all of it.
        const Input head{
            whole.what,
            Bytes(whole.bytes.begin(), whole.bytes.begin() + std::min<std::ptrdiff_t>(std::ssize(whole.bytes), 1500))};
        const Bytes wantWhole = testing::plainScanCompress(whole.bytes);
        const Bytes wantHead = testing::plainScanCompress(head.bytes);
        const std::vector<std::uint32_t> sizes = chunkSizes(static_cast<std::uint32_t>(whole.bytes.size()) - kMinMatch);
        // Each chunk size with two of the thread counts, in turn.
        for (std::size_t i = 0; i < 2 * sizes.size(); ++i) {
            const std::uint32_t chunk = sizes[i / 2];
            const std::uint32_t threads = kThreadCounts[(i + i / 8) % 4];
            const bool small = chunk < 6;
            SCOPED_TRACE(whole.what + (small ? " (head)" : "") + ", " + std::to_string(threads) +
                         " threads, chunks of " + std::to_string(chunk));
            EXPECT_EQ(firstDifference(small ? wantHead : wantWhole,
                                      threadedStream(small ? head.bytes : whole.bytes, threads, chunk)),
                      -1)
                << "first differing byte";
        }
    }
}

// A stream of blocks, each in a buffer of its own holding just its window
// and the longest match past its end, the buffers taking turns as a reader's
// do: blocks smaller than a chunk, than the longest match, of one byte, and
// chunks running on over block ends and shrinking near the end, the runs
// handed as items or packed.
TEST(ParallelEncoder, StreamOfBlocksGivesThePlainScansItems) {
    constexpr std::uint32_t kThreadCounts[] = {1, 2, 3, 7};
    constexpr std::uint32_t kBlockSizes[] = {1, 2, 17, 18, 19, 40, 700, 2500};
    for (const Input& whole : inputs()) {
        for (const std::uint32_t chunk : {1u, 3u, 18u, 19u, 300u, 1000u, 5000u}) {
            // Chunks of a few bytes on a head of the input: each is a hand-over.
            const std::ptrdiff_t length =
                std::min<std::ptrdiff_t>(std::ssize(whole.bytes), chunk < kMaxMatch ? 1200 : 4000);
            const Bytes input(whole.bytes.begin(), whole.bytes.begin() + length);
            const auto n = static_cast<std::uint32_t>(input.size());
            const Bytes want = testing::plainScanCompress(input);
            for (const bool packed : {false, true}) {
                const std::uint32_t threads = kThreadCounts[(chunk + (packed ? 1 : 0)) % 4];
                SCOPED_TRACE(whole.what + ", chunks of " + std::to_string(chunk) + ", " + std::to_string(threads) +
                             " threads" + (packed ? ", packed" : ""));
                ParallelCoderPtr coder = createParallelCoder(ParallelPlan{threads, chunk}, 2500);
                ASSERT_TRUE(coder);
                CollectedFrom got;
                startParallelStream(*coder, kMinMatch, ItemSink{&got, collectItems, packed ? collectPacked : nullptr},
                                    n);
                Bytes buffers[2];
                std::uint32_t from = kMinMatch;
                for (std::uint32_t block = 0; from < n || block == 0; ++block) {
                    if (block >= 2) followParallelBlock(*coder);
                    const std::uint32_t to = std::min(n, from + kBlockSizes[(block * 5 + chunk) % 8]);
                    const std::uint32_t base = from > kWindowSize ? from - kWindowSize : 0;
                    const std::uint32_t end = std::min(n, to + kMaxMatch);
                    // A fresh buffer where the last one was: a worker still
                    // reading the old one is a use after free under asan.
                    buffers[block % 2] = Bytes(input.begin() + static_cast<std::ptrdiff_t>(base),
                                               input.begin() + static_cast<std::ptrdiff_t>(end));
                    addParallelBlock(*coder, buffers[block % 2], base, from, to);
                    from = to;
                }
                finishParallelStream(*coder);
                EXPECT_TRUE(got.positionsRight);
                EXPECT_EQ(firstDifference(want, streamOf(input, got.items.items)), -1) << "first differing byte";
            }
        }
    }
}

// Every boundary of a run and of a period, one chunk size after the other:
// the paths entering there never meet the one from the chunk's start.
TEST(ParallelEncoder, EveryChunkSizeInARunAndAPeriod) {
    for (const Input& input : {Input{"run", Bytes(600, 7)}, Input{"period of 5", testing::periodic(600, "abcde")}}) {
        const Bytes want = testing::plainScanCompress(input.bytes);
        for (std::uint32_t chunk = 1; chunk <= 60; ++chunk) {
            SCOPED_TRACE(input.what + ", chunks of " + std::to_string(chunk));
            EXPECT_EQ(firstDifference(want, threadedStream(input.bytes, 3, chunk)), -1);
        }
    }
}

// A view that holds only the window before from and 18 bytes past to, as a
// streaming caller has it, gives the same items as the whole input.
TEST(ParallelEncoder, CodesARangeFromAViewOfItsWindow) {
    const Bytes input = concat({testing::textLike(60000, 29), Bytes(30000, 0), testing::corpusLike(29)});
    const auto n = static_cast<std::uint32_t>(input.size());
    ASSERT_GT(n, 3 * kWindowSize + 100000);
    // The true path's positions, from the whole input on one thread.
    Collected whole;
    ASSERT_TRUE(codeInParallel(input, 0, kMinMatch, n, ParallelPlan{1, n}, ItemSink{&whole, collect}));
    std::vector<std::uint32_t> positions;
    std::uint32_t pos = kMinMatch;
    for (const CodedItem item : whole.items) {
        positions.push_back(pos);
        pos += item.length;
    }
    ASSERT_EQ(pos, n);
    for (const std::uint32_t near : {n / 4, n / 2}) {
        const auto at =
            static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), near) - positions.begin());
        const std::uint32_t from = positions[at];
        const std::uint32_t to = from + 30000;
        ASSERT_LE(to + kMaxMatch, n);
        const std::uint32_t base = from - kWindowSize;
        const std::span<const std::uint8_t> view(input.data() + base, to + kMaxMatch - base);
        Collected part;
        ASSERT_TRUE(codeInParallel(view, base, from, to, ParallelPlan{4, 3000}, ItemSink{&part, collect}));
        std::vector<CodedItem> want;
        for (std::size_t i = at; i < positions.size() && positions[i] < to; ++i) want.push_back(whole.items[i]);
        for (std::size_t i = 0; i < want.size() && i < part.items.size(); ++i) {
            ASSERT_TRUE(part.items[i].length == want[i].length && part.items[i].value == want[i].value) << "item " << i;
        }
        ASSERT_EQ(part.items.size(), want.size());
    }
}

Bytes compressedWith(const Bytes& input, std::uint32_t threads) {
    std::uint32_t size = 0;
    HeapBytes stream = compressBytes(input, size, nullptr, threads);
    EXPECT_TRUE(stream);
    return stream ? Bytes(stream.get(), stream.get() + size) : Bytes{};
}

// Above the size at which threads start, the encoder's stream and its
// progress are the one-thread encoder's.
TEST(ParallelEncoder, EncoderGivesTheOneThreadStreamAndProgress) {
    const Bytes input = concat({testing::textLike(400000, 31), Bytes(300000, 0), testing::randomBytes(200000, 37),
                                testing::periodic(300000, "0123456789abcdefghijklmnopqrstuvwxyz!")});
    ASSERT_GE(input.size(), kParallelMinInput);
    const Bytes one = compressedWith(input, 1);
    for (const std::uint32_t threads : {2u, 5u, 0u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(firstDifference(one, compressedWith(input, threads)), -1);
    }

    testing::ScopedTempDir dir;
    const std::string path = dir / "big.bin";
    testing::writeFile(path, input);
    std::vector<std::vector<std::string>> traces;
    for (const std::uint32_t threads : {1u, 4u}) {
        testing::clearShellCalls();
        std::uint32_t size = 0;
        HeapBytes stream = compressFile(path.c_str(), size, StatusPanel{}, threads);
        ASSERT_TRUE(stream);
        EXPECT_EQ(firstDifference(one, Bytes(stream.get(), stream.get() + size)), -1);
        traces.push_back(testing::shellTrace());
    }
    EXPECT_GT(traces[0].size(), input.size() / 18 / kGroupItems);
    EXPECT_TRUE(traces[0] == traces[1]) << "the status sequence differs";
}

// The streamed encoder on threads, through blocks of a few chunks each: the
// same stream and status sequence as the one-thread encoder, with groups,
// matches and the window cut at many block ends.
struct Streamed {
    Outcome error;
    Bytes bytes;
    std::vector<std::string> trace;
};

Streamed streamedWith(ByteSource source, std::uint32_t size, std::uint32_t threads, std::uint32_t blockSize) {
    testing::clearShellCalls();
    MemoryWriter writer;
    std::uint64_t length = 0;
    StatusPanel status;
    Streamed got;
    got.error = compressWith(source, size, sinkOf(writer), length, &status, "f", blockSize, threads);
    got.trace = testing::shellTrace();
    testing::clearShellCalls();
    EXPECT_FALSE(writer.failed);
    if (writer.bytes) got.bytes.assign(writer.bytes.get(), writer.bytes.get() + writer.size);
    if (got.error == succeeded()) {
        EXPECT_EQ(length, got.bytes.size());
    }
    return got;
}

TEST(ParallelEncoder, StreamedGivesTheOneThreadStreamAndProgress) {
    const Bytes input = concat({testing::textLike(300000, 51), Bytes(200000, 0), testing::randomBytes(150000, 53),
                                testing::periodic(200000, "0123456789abcdefghijklmnopqrstuvwxyz!"),
                                testing::runsOfLetters(200000, 55)});
    ASSERT_GE(input.size(), kParallelMinInput);
    const auto n = static_cast<std::uint32_t>(input.size());
    MemoryReader oneReader{input};
    const Streamed one = streamedWith(sourceOf(oneReader), n, 1, kEncodeBlockSize);
    ASSERT_EQ(one.error, succeeded());
    ASSERT_EQ(firstDifference(one.bytes, compressedWith(input, 1)), -1);
    for (const std::uint32_t threads : {2u, 3u, 7u}) {
        for (const std::uint32_t blockSize : {700u, 5000u, kEncodeBlockSize}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(blockSize));
            MemoryReader reader{input};
            const Streamed got = streamedWith(sourceOf(reader), n, threads, blockSize);
            ASSERT_EQ(got.error, succeeded());
            EXPECT_EQ(firstDifference(one.bytes, got.bytes), -1);
            EXPECT_TRUE(got.trace == one.trace) << "the status sequence differs";
        }
    }
}

// A source that hands out at most `most` bytes a read, ends after `ends`
// bytes, and fails instead of ending when failing is set.
struct Cut {
    MemoryReader reader;
    std::uint32_t most = 1;
    bool failing = false;
    static std::uint32_t read(void* context, std::uint8_t* out, std::uint32_t size, Outcome& why) noexcept {
        auto& self = *static_cast<Cut*>(context);
        const std::uint32_t got =
            sourceOf(self.reader).read(&self.reader, out, size < self.most ? size : self.most, why);
        if (got == 0 && self.failing) why = failed(Fault::readFailed);
        return got;
    }
};

// One workspace for inputs in turn, as a drop uses it: larger ones grow its
// coder, smaller and one-thread ones use what it holds, a stream whose read
// fails leaves it fit for the next, and a thread refused in one stream is
// tried again in the next. Each stream is the one-thread stream.
TEST(ParallelEncoder, OneWorkspaceServesInputsInTurn) {
    const Bytes text = testing::textLike(kParallelMinInput + 5000, 61);
    const Bytes large = concat({testing::randomBytes(600000, 63), testing::periodic(900000, "abcdefghijk"), text});
    const Bytes small = testing::textLike(30000, 65);
    struct Turn {
        const Bytes* input;
        std::uint32_t blockSize;
        std::uint32_t cutAt;  // a read fails after this many bytes; 0 never
        std::uint32_t startsFailFrom;
    };
    const Turn turns[] = {{&text, 20000, 0, 0}, {&small, 20000, 0, 0},      {&large, 20000, 0, 2},
                          {&text, 20000, 0, 0}, {&large, 20000, 700000, 0}, {&large, 20000, 0, 0},
                          {&text, 50000, 0, 0}, {&small, 50000, 0, 0}};
    const EncoderContextPtr workspace = createEncoderContext(3);
    ASSERT_TRUE(workspace);
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        const Turn& turn = turns[i];
        SCOPED_TRACE("turn " + std::to_string(i));
        const auto n = static_cast<std::uint32_t>(turn.input->size());
        const Bytes head(turn.input->begin(),
                         turn.input->begin() + static_cast<std::ptrdiff_t>(turn.cutAt == 0 ? n : turn.cutAt));
        Cut source{MemoryReader{head}, 99999, turn.cutAt != 0};
        MemoryWriter writer;
        std::uint64_t length = 0;
        setWorkerStartFailure(turn.startsFailFrom);
        encoder_detail::setBlockSize(*workspace, turn.blockSize);
        const Outcome error =
            compressStream(*workspace, ByteSource{&source, Cut::read}, n, sinkOf(writer), length, nullptr);
        setWorkerStartFailure(0);
        if (turn.cutAt != 0) {
            EXPECT_EQ(error, failed(Fault::readFailed));
            continue;
        }
        ASSERT_EQ(error, succeeded());
        const Bytes got(writer.bytes.get(), writer.bytes.get() + writer.size);
        EXPECT_EQ(firstDifference(compressedWith(*turn.input, 1), got), -1);
    }
    releaseEncoderMemory(*workspace);
    EXPECT_TRUE(encoder_detail::holdsNothing(*workspace));
}

// A larger input grows the workspace's coder in place, its threads running
// on. A growth whose memory fails still gives the stream, and the workspace
// goes on serving the smaller input and the larger.
TEST(ParallelEncoder, CoderGrowsInPlaceAndOutlivesAFailedGrowth) {
    const Bytes smaller = testing::textLike(kParallelMinInput + 5000, 67);
    const Bytes larger = concat({testing::periodic(700000, "xyz0123"), testing::textLike(2500000, 69)});
    const Bytes smallerWant = compressedWith(smaller, 1);
    const Bytes largerWant = compressedWith(larger, 1);
    // Seven workers and chunks of 200000 bytes: the smaller input wants six
    // of each, the larger all seven and more slots.
    const auto code = [](EncoderContext& workspace, const Bytes& input, const Bytes* want) {
        MemoryReader reader{input};
        MemoryWriter writer;
        std::uint64_t length = 0;
        encoder_detail::setBlockSize(workspace, 200000);
        const Outcome error = compressStream(workspace, sourceOf(reader), static_cast<std::uint32_t>(input.size()),
                                             sinkOf(writer), length, nullptr);
        if (want != nullptr && error == succeeded()) {
            EXPECT_EQ(firstDifference(*want, Bytes(writer.bytes.get(), writer.bytes.get() + writer.size)), -1);
        }
        return error;
    };
    // The allocations of the growth: the larger input's first ones, which
    // coding it again, grown, does not make.
    const EncoderContextPtr probe = createEncoderContext(7);
    ASSERT_TRUE(probe);
    ASSERT_EQ(code(*probe, smaller, nullptr), succeeded());
    setAllocationFailure(0);
    ASSERT_EQ(code(*probe, larger, nullptr), succeeded());
    const std::uint64_t growing = allocationCount();
    setAllocationFailure(0);
    ASSERT_EQ(code(*probe, larger, nullptr), succeeded());
    const std::uint64_t growth = growing - allocationCount();
    ASSERT_GT(growth, 3u);
    // A failed growth gives everything back and takes the memory again from
    // nothing, on as many threads; when that fails too (the allocation
    // after), on fewer.
    struct Case {
        std::uint64_t failAt, failCount;
        std::uint32_t threads;
    };
    for (const Case c :
         {Case{1, 1, 7}, Case{growth / 2, 1, 7}, Case{growth, 1, 7}, Case{1, 2, 3}, Case{growth, 2, 3}}) {
        SCOPED_TRACE("allocation " + std::to_string(c.failAt) + " and " + std::to_string(c.failCount - 1) + " after");
        const EncoderContextPtr workspace = createEncoderContext(7);
        ASSERT_TRUE(workspace);
        ASSERT_EQ(code(*workspace, smaller, &smallerWant), succeeded());
        setAllocationFailure(c.failAt, c.failCount);
        EXPECT_EQ(code(*workspace, larger, &largerWant), succeeded());
        setAllocationFailure(0);
        // The threaded coder is held, on as many threads.
        EXPECT_EQ(encoder_detail::threadsHeld(*workspace), c.threads);
        EXPECT_EQ(code(*workspace, smaller, &smallerWant), succeeded());
        EXPECT_EQ(code(*workspace, larger, &largerWant), succeeded());
    }
}

TEST(ParallelEncoder, StreamedSourceThatEndsEarlyOrFailsIsTheOneThreadOutcome) {
    const Bytes input = testing::textLike(kParallelMinInput + 300000, 57);
    const auto measured = static_cast<std::uint32_t>(input.size());
    // Cut past the one-thread encoder's first block, so that both declare
    // the measured size until the end and show the same progress.
    for (const std::uint32_t cut : {kEncodeBlockSize + 100000u, measured - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        Cut oneCut{MemoryReader{head}, 77777};
        const Streamed one = streamedWith(ByteSource{&oneCut, Cut::read}, measured, 1, kEncodeBlockSize);
        Cut threadedCut{MemoryReader{head}, 77777};
        const Streamed got = streamedWith(ByteSource{&threadedCut, Cut::read}, measured, 3, 3000);
        ASSERT_EQ(got.error, succeeded());
        EXPECT_EQ(firstDifference(compressedWith(head, 1), got.bytes), -1);
        EXPECT_TRUE(got.trace == one.trace) << "the status sequence differs";
    }
    // A read that fails part-way is a failure, with the pass closed.
    for (const std::uint32_t cut : {5000u, kParallelMinInput + 1u}) {
        SCOPED_TRACE("failing at " + std::to_string(cut));
        const Bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        Cut failingCut{MemoryReader{head}, 77777, true};
        const Streamed got = streamedWith(ByteSource{&failingCut, Cut::read}, measured, 3, 3000);
        EXPECT_EQ(got.error, failed(Fault::readFailed));
        EXPECT_TRUE(got.trace.empty() || got.trace.back() == "endPass");
    }
}

// Each allocation of the streamed threaded encoder made to fail: the threads'
// memory failing means one thread, with the same stream (or the sink's growth
// fails), never a wrong stream.
TEST(ParallelEncoder, StreamedAllocationFailuresAreReported) {
    const Bytes input = testing::textLike(kParallelMinInput + 1000, 59);
    const auto n = static_cast<std::uint32_t>(input.size());
    setAllocationFailure(0);
    MemoryReader okReader{input};
    const Streamed ok = streamedWith(sourceOf(okReader), n, 2, 50000);
    ASSERT_EQ(ok.error, succeeded());
    const std::uint64_t allocations = allocationCount();
    for (std::uint64_t failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        MemoryReader reader{input};
        MemoryWriter writer;
        std::uint64_t length = 0;
        // The context is had: the compression's memory is what fails.
        const EncoderContextPtr context = createEncoderContext(2);
        ASSERT_TRUE(context);
        encoder_detail::setBlockSize(*context, 50000);
        setAllocationFailure(failAt);
        const Outcome error = compressStream(*context, sourceOf(reader), n, sinkOf(writer), length, nullptr);
        setAllocationFailure(0);
        EXPECT_EQ(error, succeeded());
        if (!writer.failed) {
            EXPECT_EQ(firstDifference(ok.bytes, Bytes(writer.bytes.get(), writer.bytes.get() + writer.size)), -1);
        }
    }
}

// A sink whose memory is not the seam's, so that every allocation the seam
// counts is the coder's own.
struct VectorSink {
    Bytes bytes;
    static void write(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
        Bytes& bytes = static_cast<VectorSink*>(context)->bytes;
        bytes.insert(bytes.end(), data, data + size);
    }
    static void rewriteStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
        std::copy(data, data + size, static_cast<VectorSink*>(context)->bytes.begin());
    }
};

struct Coded {
    Outcome error;
    Bytes bytes;
};

Coded codeWith(EncoderContext& workspace, const Bytes& input, std::uint32_t blockSize) {
    MemoryReader reader{input};
    VectorSink sink;
    std::uint64_t length = 0;
    Coded got;
    encoder_detail::setBlockSize(workspace, blockSize);
    got.error = compressStream(workspace, sourceOf(reader), static_cast<std::uint32_t>(input.size()),
                               ByteSink{&sink, VectorSink::write, VectorSink::rewriteStart}, length, nullptr);
    got.bytes = std::move(sink.bytes);
    return got;
}

// The workers the workspace holds memory for: 1 for this thread alone, 0 for none.
std::uint32_t threadsHeld(const EncoderContext& workspace) { return encoder_detail::threadsHeld(workspace); }

// Short of memory the threads are fewer, not the file failed: whichever of
// the threads' allocations fails (a buffer, the records, a slot, a finder),
// the file is coded on half the threads; each try that fails in turn halves
// them again, down to one, with the same stream every time; only when one
// thread's memory fails too is it outOfMemory, and that leaves the workspace
// empty and fit for the next file.
TEST(ParallelEncoder, ThreadsMemoryThatCannotBeHadMeansFewerThreadsAndTheSameStream) {
    const Bytes input = concat({testing::textLike(kParallelMinInput, 71), testing::randomBytes(300000, 73)});
    const Bytes small = testing::textLike(40000, 75);
    const Bytes want = compressedWith(input, 1);
    const Bytes smallWant = compressedWith(small, 1);
    constexpr std::uint32_t kBlock = 60000;
    {
        // Made before the count starts: only the compression's memory is counted.
        const EncoderContextPtr workspace = createEncoderContext(8);
        ASSERT_TRUE(workspace);
        setAllocationFailure(0);
        ASSERT_EQ(codeWith(*workspace, input, kBlock).error, succeeded());
        ASSERT_EQ(threadsHeld(*workspace), 8u);
    }
    const std::uint64_t allocations = allocationCount();
    ASSERT_GT(allocations, 2u * 8);  // the buffer, the records, two slots and a finder a worker
    for (std::uint64_t failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " of " + std::to_string(allocations));
        const EncoderContextPtr workspace = createEncoderContext(8);
        ASSERT_TRUE(workspace);
        setAllocationFailure(failAt);
        const Coded got = codeWith(*workspace, input, kBlock);
        setAllocationFailure(0);
        ASSERT_EQ(got.error, succeeded());
        EXPECT_EQ(firstDifference(want, got.bytes), -1);
        EXPECT_EQ(threadsHeld(*workspace), 4u);
    }
    // Every allocation failing from the first, for ever longer runs: each try
    // fails at its first one, 8 threads, 4, 2, then this one alone.
    std::vector<std::uint32_t> threads;
    for (std::uint64_t run = 1; run <= 8; ++run) {
        SCOPED_TRACE("allocations 1 to " + std::to_string(run));
        const EncoderContextPtr workspace = createEncoderContext(8);
        ASSERT_TRUE(workspace);
        setAllocationFailure(1, run);
        const Coded got = codeWith(*workspace, input, kBlock);
        setAllocationFailure(0);
        threads.push_back(threadsHeld(*workspace));
        if (got.error != succeeded()) {
            EXPECT_EQ(got.error, failed(Fault::outOfMemory));
            EXPECT_TRUE(encoder_detail::holdsNothing(*workspace));
            // The next file of the workspace has what it needs.
            const Coded next = codeWith(*workspace, small, kBlock);
            ASSERT_EQ(next.error, succeeded());
            EXPECT_EQ(firstDifference(smallWant, next.bytes), -1);
            EXPECT_EQ(firstDifference(want, codeWith(*workspace, input, kBlock).bytes), -1);
            continue;
        }
        EXPECT_EQ(firstDifference(want, got.bytes), -1);
    }
    EXPECT_EQ(threads, (std::vector<std::uint32_t>{4, 2, 1, 0, 0, 0, 0, 0}));
}

// What earlier files left in the workspace may be what a later one cannot
// have its own memory for: it is given back and taken again from nothing, so
// a small file after a large one never fails for the large one's memory; a
// file that fails leaves nothing behind for the next.
TEST(ParallelEncoder, MemoryOfEarlierFilesNeverFailsALaterOne) {
    const Bytes large = concat({testing::textLike(kParallelMinInput, 77), testing::periodic(400000, "abcdefg")});
    const Bytes larger = concat({large, testing::textLike(900000, 79)});
    const Bytes small = testing::textLike(40000, 81);
    // Blocks of four workers' two chunks of 200000 bytes: the large file's
    // block is all of it, the larger one's more.
    constexpr std::uint32_t kBlock = 200000;
    struct Case {
        const char* what;
        const Bytes* input;
        std::uint64_t failCount;  // from its first allocation
        Outcome error;
        std::uint32_t threadsAfter;
    };
    const Case cases[] = {
        {"a small file whose finder fails beside the large one's memory", &small, 1, succeeded(), 1},
        {"and fails again on its own", &small, 2, failed(Fault::outOfMemory), 0},
        {"a larger file whose growth fails", &larger, 1, succeeded(), 4},
        {"and fails again from nothing", &larger, 2, succeeded(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EncoderContextPtr workspace = createEncoderContext(4);
        ASSERT_TRUE(workspace);
        ASSERT_EQ(codeWith(*workspace, large, kBlock).error, succeeded());
        setAllocationFailure(1, c.failCount);
        const Coded got = codeWith(*workspace, *c.input, kBlock);
        EXPECT_GE(allocationCount(), c.failCount);  // the failures were reached
        setAllocationFailure(0);
        EXPECT_EQ(got.error, c.error);
        if (got.error == succeeded()) {
            EXPECT_EQ(firstDifference(compressedWith(*c.input, 1), got.bytes), -1);
        }
        EXPECT_EQ(threadsHeld(*workspace), c.threadsAfter);
        for (const Bytes* next : {&small, &large, &larger}) {
            const Coded again = codeWith(*workspace, *next, kBlock);
            ASSERT_EQ(again.error, succeeded());
            EXPECT_EQ(firstDifference(compressedWith(*next, 1), again.bytes), -1);
        }
    }
}

// The threads' memory is all taken before any thread starts: each allocation
// in turn made to fail gives false and hands nothing on.
TEST(ParallelEncoder, EachAllocationFailingGivesFalseAndNothing) {
    const Bytes input = testing::textLike(20000, 41);
    const auto n = static_cast<std::uint32_t>(input.size());
    setAllocationFailure(0);
    Collected ok;
    ASSERT_TRUE(codeInParallel(input, 0, kMinMatch, n, ParallelPlan{3, 2000}, ItemSink{&ok, collect}));
    const std::uint64_t allocations = allocationCount();
    ASSERT_GT(allocations, 0u);
    for (std::uint64_t failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        Collected c;
        setAllocationFailure(failAt);
        EXPECT_FALSE(codeInParallel(input, 0, kMinMatch, n, ParallelPlan{3, 2000}, ItemSink{&c, collect}));
        setAllocationFailure(0);
        EXPECT_EQ(c.calls, 0u);
    }
    // The encoder then codes on one thread: only its output buffer failing
    // (the first allocation) is its null, and the final shrink failing (the
    // last) leaves the larger buffer with the same stream.
    const Bytes big = testing::textLike(kParallelMinInput + 1000, 43);
    const Bytes want = compressedWith(big, 1);
    std::uint32_t size = 0;
    // Each context made before the count starts: only the compression's
    // memory is counted and made to fail.
    EncoderContextPtr context = createEncoderContext(2);
    ASSERT_TRUE(context);
    setAllocationFailure(0);
    ASSERT_TRUE(compressBytes(*context, big, size));
    const std::uint64_t encoderAllocations = allocationCount();
    for (std::uint64_t failAt = 1; failAt <= encoderAllocations; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        context = createEncoderContext(2);
        ASSERT_TRUE(context);
        setAllocationFailure(failAt);
        HeapBytes stream = compressBytes(*context, big, size);
        setAllocationFailure(0);
        ASSERT_EQ(stream != nullptr, failAt != 1);
        if (stream) {
            EXPECT_EQ(firstDifference(want, Bytes(stream.get(), stream.get() + size)), -1);
        }
    }
}

// Threads the system refuses mean fewer workers, down to none, where the
// calling thread codes the chunks itself.
TEST(ParallelEncoder, ThreadsThatCannotStartMeanFewer) {
    const Bytes input = concat({testing::textLike(20000, 47), Bytes(5000, 'z')});
    const Bytes want = testing::plainScanCompress(input);
    for (const std::uint32_t failFrom : {1u, 2u, 3u}) {
        SCOPED_TRACE("starts fail from " + std::to_string(failFrom));
        setWorkerStartFailure(failFrom);
        EXPECT_EQ(firstDifference(want, threadedStream(input, 4, 1500)), -1);
        setWorkerStartFailure(0);
    }
}

}  // namespace
}  // namespace zum
