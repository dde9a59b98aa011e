// The sink written behind its caller: the wrapped sink gets the same bytes,
// the first write as it came on the calling thread, the rest on a thread of
// its own, a rewritten start after the bytes before it; without its buffers
// or thread it writes directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "archive/write_behind.h"
#include "base/byte_stream.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/worker_thread.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::Bytes;

// The wrapped sink: what it was given and on which threads, each write
// slowed down when asked, so that a caller that runs ahead of the writes
// is seen doing so.
struct Recorder {
    Bytes bytes;
    std::vector<std::uint32_t> writes;
    std::vector<std::thread::id> threads;
    bool slow = false;
};

void record(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& recorder = *static_cast<Recorder*>(context);
    if (recorder.slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    recorder.bytes.insert(recorder.bytes.end(), data, data + size);
    recorder.writes.push_back(size);
    recorder.threads.push_back(std::this_thread::get_id());
}

// A start rewritten past what has arrived is lost: a rewrite that overtook
// the writes before it leaves the old bytes.
void recordStart(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& recorder = *static_cast<Recorder*>(context);
    if (size <= recorder.bytes.size()) std::copy(data, data + size, recorder.bytes.begin());
}

ByteSink sinkOf(Recorder& recorder) { return ByteSink{&recorder, record, recordStart}; }

enum class Rewrite { none, midway, atEnd };
const char* const kWhen[] = {"never", "midway", "at the end"};

// bytes written in pieces of cut, the first bytes rewritten (a length field
// corrected) after the piece that reaches half of them or after the last,
// then finished. A file's start is rewritten only at its end, as the coder
// does; other sinks take it anywhere.
void writeThrough(ByteSink sink, WriteBehind& behind, const Bytes& bytes, std::uint32_t cut, Rewrite rewrite) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const std::uint8_t field[4] = {1, 2, 3, 4};
    for (std::uint32_t at = 0; at < size; at += cut) {
        sink.write(sink.context, bytes.data() + at, size - at < cut ? size - at : cut);
        if (rewrite == Rewrite::midway && at < size / 2 && at + cut >= size / 2) {
            sink.rewriteStart(sink.context, field, sizeof field);
        }
    }
    if (rewrite == Rewrite::atEnd) sink.rewriteStart(sink.context, field, sizeof field);
    finishWriteBehind(behind);
}

Bytes rewritten(Bytes bytes) {
    for (std::uint8_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

TEST(WriteBehind, TheSameBytesOnAThreadOfItsOwnHoweverTheyAreCut) {
    const Bytes bytes = testing::randomBytes(3 * kWriteBehindBuffer + 12345, 24);
    const std::uint32_t cuts[] = {1000, kWriteBehindBuffer - 1, kWriteBehindBuffer, kWriteBehindBuffer + 1,
                                  2 * kWriteBehindBuffer + 3};
    for (const std::uint32_t cut : cuts) {
        for (const Rewrite rewrite : {Rewrite::none, Rewrite::midway, Rewrite::atEnd}) {
            SCOPED_TRACE("writes of " + std::to_string(cut) + ", start rewritten " + kWhen[static_cast<int>(rewrite)]);
            Recorder recorder;
            recorder.slow = true;
            WriteBehind behind;
            startWriteBehind(behind, sinkOf(recorder));
            writeThrough(sinkOf(behind), behind, bytes, cut, rewrite);
            EXPECT_EQ(recorder.bytes, rewrite != Rewrite::none ? rewritten(bytes) : bytes);
            ASSERT_GE(recorder.writes.size(), 2u);
            EXPECT_EQ(recorder.writes[0], cut);
            EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
            for (std::size_t i = 1; i < recorder.threads.size(); ++i) {
                EXPECT_NE(recorder.threads[i], std::this_thread::get_id()) << "write " << i;
            }
        }
    }
}

// Each of its allocations, and its thread, refused in turn; and a single
// write, which asks for neither.
TEST(WriteBehind, WithoutItsBuffersOrThreadWritesDirectly) {
    const Bytes bytes = testing::randomBytes(kWriteBehindBuffer + 777, 25);
    struct Case {
        const char* name;
        std::uint64_t failAllocation;
        std::uint32_t failStart;
        std::uint32_t cut;
        std::uint64_t allocations;  // asked for
    };
    const Case cases[] = {{"first buffer", 1, 0, 5000, 1},
                          {"second buffer", 2, 0, 5000, 2},
                          {"gate", 3, 0, 5000, 3},
                          {"thread", 0, 1, 5000, 3},
                          {"one write", 0, 0, kWriteBehindBuffer + 777, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        WriteBehind behind;
        startWriteBehind(behind, sinkOf(recorder));
        setAllocationFailure(c.failAllocation);
        setWorkerStartFailure(c.failStart);
        writeThrough(sinkOf(behind), behind, bytes, c.cut, Rewrite::midway);
        const std::uint64_t allocations = allocationCount();
        setAllocationFailure(0);
        setWorkerStartFailure(0);
        EXPECT_EQ(allocations, c.allocations);
        EXPECT_FALSE(behind.buffers[0] || behind.buffers[1] || behind.gate);
        EXPECT_EQ(recorder.bytes, rewritten(bytes));
        for (const std::thread::id id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// A file written behind: the same bytes as written directly, a corrected
// start included.
TEST(WriteBehind, AFileAsWrittenDirectly) {
    testing::ScopedTempDir dir;
    const Bytes bytes = testing::randomBytes(2 * kWriteBehindBuffer + 99, 26);
    const Bytes expected = rewritten(bytes);
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "behind");
        FileWriter file;
        file.path = dir / (direct ? "direct.zum" : "behind.zum");
        WriteBehind behind;
        startWriteBehind(behind, sinkOf(file));
        setWorkerStartFailure(direct ? 1 : 0);
        writeThrough(sinkOf(behind), behind, bytes, 300000, Rewrite::atEnd);
        setWorkerStartFailure(0);
        EXPECT_EQ(behind.buffers[0] != nullptr, !direct);
        ASSERT_TRUE(finishFile(file).ok());
        EXPECT_EQ(testing::readFile(file.path), expected);
    }
}

}  // namespace
}  // namespace zum
