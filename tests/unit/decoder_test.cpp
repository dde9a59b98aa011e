// The decoder against hand-made streams, each named after what it shows, and
// against broken ones, which must fail without reading outside their bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "batch/file_expand.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "tests/support/generated_inputs.h"
#include "tests/support/memory_codec.h"
#include "tests/support/memory_compress.h"
#include "tests/support/memory_decoder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_dir.h"

namespace zum {
namespace {

using testing::hex;

using testing::Bytes;
using testing::Trickle;

using testing::bytesOf;

// The common result of every decoder form, so that forms can be compared field by field. A failure
// has no bytes and gives its reason in error, but a success with an empty result has no bytes
// either, so ok has to be tested first.
struct Expanded {
    bool ok = false;
    Bytes bytes;
    Fault error = Fault::none;
};

// What a form gave, its bytes kept only for a success.
Expanded expandedBy(const Outcome& outcome, const MemoryWriter& writer) {
    Expanded got;
    got.error = outcome.fault;
    got.ok = outcome.ok();
    // Bytes the writer may hold after a failure are dropped here, which lets the tests expect the
    // same empty bytes from each form that fails.
    if (got.ok && writer.bytes) got.bytes.assign(writer.bytes.get(), writer.bytes.get() + writer.size);
    return got;
}

// Expands a copy of stream that has nothing around it, so that the sanitizer
// sees any read past its end.
Expanded expand(const Bytes& stream, const char* title = nullptr) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[stream.size() + 1]);
    std::copy(stream.begin(), stream.end(), exact.get());
    MemoryWriter writer;
    std::uint32_t size = 0;
    const Outcome outcome =
        testing::expandInMemory(exact.get(), static_cast<std::uint32_t>(stream.size()), writer, size, {}, title);
    return expandedBy(outcome, writer);
}

// stream is hex text that hex() turns into bytes. progress holds the texts expected between begin
// and end, each a position in the stream over the stream's size.
struct GoodStream {
    const char* what;
    const char* stream;
    std::string result;
    std::vector<std::string> progress;
};

const GoodStream kGoodStreams[] = {
    {"header only, three bytes", "03 00 00 00 61 62 63", "abc", {}},
    {"empty result is a buffer", "00 00 00 00 00 00 00", "", {}},
    {"filler is passed over", "01 00 00 00 7A 7A 7A", "z", {}},
    {"bytes after a short result are never read", "02 00 00 00 61 62 63 FF FF", "ab", {}},
    {"distance 1 length 18 repeats one byte", "15 00 00 00 61 62 78 01 00 F0", "abx" + std::string(18, 'x'), {"7/10"}},
    {"distance 2 length 5 repeats two", "08 00 00 00 7A 61 62 01 01 20", "zabababa", {"7/10"}},
    {"a distance reaching the first byte", "06 00 00 00 61 62 63 01 02 00", "abcabc", {"7/10"}},
    {"eight matches in one flag byte",
     "93 00 00 00 61 61 61 FF 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0",
     std::string(147, 'a'),
     {"7/24"}},
    {"the last match is cut at the declared size",
     "0B 00 00 00 61 62 63 20 64 65 66 67 68 07 10",
     "abcdefghabc",
     {"7/15"}},
    {"the rest of a group after the last byte is not read",
     "05 00 00 00 61 62 63 00 64 65 01 02 03",
     "abcde",
     {"7/13"}},
    {"progress shows each flag byte's position",
     "0C 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B 00 6C",
     "abcdefghijkl",
     {"7/18", "16/18"}},
};

TEST(Decoder, KnownStreamsAndTheirProgress) {
    for (const GoodStream& good : kGoodStreams) {
        SCOPED_TRACE(good.what);
        // The shell's record lasts from one row to the next, so without this the trace compared
        // below would begin with the calls of earlier rows.
        testing::clearShellCalls();
        const Expanded got = expand(hex(good.stream));
        ASSERT_TRUE(got.ok) << static_cast<int>(got.error);
        ASSERT_EQ(got.bytes.size(), good.result.size());
        EXPECT_EQ(got.bytes, bytesOf(good.result));
        // A stream of the header alone still opens and closes a pass, with the trace begin, end,
        // endPass. The 18-byte stream has flag bytes at offsets 7 and 16, so 7/18 and 16/18 come
        // between begin and end.
        std::vector<std::string> trace = {"begin"};
        trace.insert(trace.end(), good.progress.begin(), good.progress.end());
        trace.insert(trace.end(), {"end", "endPass"});
        EXPECT_EQ(testing::shellTrace(), trace);
    }
}

// The stream of a longer input, for breaks that only a stream of many
// windows shows.
Bytes longStream() {
    // Rows of brokenStreams depend on the exact stream these arguments give: on its last item
    // being a match and on what stands at its middle.
    const Bytes input = testing::textLike(400000, 3);
    std::uint32_t size = 0;
    HeapBytes stream = compressBytes(input, size);
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(stream);
    return stream ? Bytes(stream.get(), stream.get() + size) : Bytes{};
}

struct BrokenStream {
    const char* what;
    Bytes stream;
    Fault error;
};

std::vector<BrokenStream> brokenStreams() {
    const Bytes good = longStream();
    Bytes changed = good;
    changed[good.size() / 2] = 0xFF;
    return {
        {"short header: nothing at all", {}, Fault::shortHeader},
        {"short header: one byte short", hex("03 00 00 00 61 62"), Fault::shortHeader},
        {"short header: two bytes short", hex("03 00 00 00 61"), Fault::shortHeader},
        {"impossible size: a header declaring 4 GiB costs nothing", hex("FF FF FF FF 61 62 63"), Fault::impossibleSize},
        {"impossible size: more than its bytes can stand for", hex("14 00 00 00 61 62 63 00 64"),
         Fault::impossibleSize},
        {"impossible size: a long stream cut in the middle",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), Fault::impossibleSize},
        {"ended early: used up before the declared size", hex("14 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B"),
         Fault::endedEarly},
        {"item past end: a flag byte as the last byte", hex("14 00 00 00 61 62 63 00 64 65 66 67 68 69 6A 6B 00"),
         Fault::itemPastEnd},
        {"item past end: a match without its second byte", hex("04 00 00 00 61 62 63 01 00"), Fault::itemPastEnd},
        {"item past end: a long stream cut one byte short, in its last match", Bytes(good.begin(), good.end() - 1),
         Fault::itemPastEnd},
        {"distance too far: a match reaching before the first byte", hex("06 00 00 00 61 62 63 01 03 00"),
         Fault::distanceTooFar},
        {"distance too far: a far match after good items", hex("20 00 00 00 61 62 63 02 64 FF FF 00"),
         Fault::distanceTooFar},
        // Not every changed byte breaks a stream; the forms still agree.
        {"no error: a long stream changed in the middle that still decodes", changed, Fault::none},
    };
}

Expanded expandFromReads(const Bytes& stream, std::uint32_t most, testing::SinkForm form = testing::SinkForm::direct) {
    Trickle trickle{MemoryReader{stream}, most};
    MemoryWriter writer;
    std::uint32_t size = 0;
    const Outcome outcome =
        testing::expandThrough(ByteSource{&trickle, Trickle::read}, stream.size(), writer, form, size);
    EXPECT_FALSE(writer.failed);
    return expandedBy(outcome, writer);
}

// From the file streamed, or read whole first and then expanded in memory
// under its name; a failure is the broken stream the batch shows.
Expanded expandFileOf(const Bytes& stream, bool whole) {
    // The file goes into the current directory, so the caller must hold a ScopedTempDir. The name
    // matters too, because the trace expected of a titled form contains title:broken.zum.
    testing::writeFile("broken.zum", stream);
    Expanded got;
    if (whole) {
        got = expand(testing::readFile("broken.zum"), "broken.zum");
    } else {
        MemoryWriter writer;
        std::uint32_t size = 0;
        got = expandedBy(expandFileTo("broken.zum", sinkOf(writer), size, StatusPanel{}), writer);
    }
    if (!got.ok) {
        EXPECT_TRUE(isBrokenStream(got.error));
    }
    return got;
}

struct DecoderForm {
    const char* what;
    Expanded (*expand)(const Bytes& stream);
    bool titled;    // a pass of the file's name comes first
    bool reasoned;  // the form says why it failed
};

const DecoderForm kDecoderForms[] = {
    {"read whole", [](const Bytes& s) { return expandFromReads(s, 0xFFFFFFFFu); }, false, true},
    {"read a byte at a time", [](const Bytes& s) { return expandFromReads(s, 1); }, false, true},
    {"reads of 5000 bytes", [](const Bytes& s) { return expandFromReads(s, 5000); }, false, true},
    {"written behind", [](const Bytes& s) { return expandFromReads(s, 0xFFFFFFFFu, testing::SinkForm::writtenBehind); },
     false, true},
    {"from a file", [](const Bytes& s) { return expandFileOf(s, false); }, true, true},
    {"from a file held whole", [](const Bytes& s) { return expandFileOf(s, true); }, true, true},
};

// Every broken stream in memory, then through every other decoder form: the
// same reason, and the same status sequence as in memory (a pass once opened
// still ends with END, a stream refused at its header paints nothing).
TEST(Decoder, BrokenStreamsFailWithTheirReasonInEveryForm) {
    testing::ScopedTempDir dir;
    for (const BrokenStream& broken : brokenStreams()) {
        testing::clearShellCalls();
        const Expanded inMemory = expand(broken.stream);
        const std::vector<std::string> trace = testing::shellTrace();
        {
            SCOPED_TRACE(broken.what);
            EXPECT_EQ(inMemory.ok, broken.error == Fault::none);
            EXPECT_EQ(inMemory.error, broken.error);
            const bool refusedAtTheHeader = broken.error == Fault::shortHeader || broken.error == Fault::impossibleSize;
            if (refusedAtTheHeader) {
                EXPECT_TRUE(trace.empty());
            } else {
                ASSERT_GE(trace.size(), 3u);
                EXPECT_EQ(trace.front(), "begin");
                EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()),
                          (std::vector<std::string>{"end", "endPass"}));
            }
        }
        for (const DecoderForm& form : kDecoderForms) {
            SCOPED_TRACE(std::string(broken.what) + ", " + form.what);
            testing::clearShellCalls();
            const Expanded got = form.expand(broken.stream);
            EXPECT_EQ(got.ok, inMemory.ok);
            if (form.reasoned) {
                EXPECT_EQ(got.error, broken.error);
            }
            EXPECT_TRUE(got.bytes == inMemory.bytes);
            std::vector<std::string> want;
            if (form.titled) want = {"begin", "title:broken.zum", "endPass"};
            want.insert(want.end(), trace.begin(), trace.end());
            EXPECT_TRUE(testing::shellTrace() == want) << "the status sequence differs";
        }
    }
    testing::clearShellCalls();
}

// Each allocation failing in turn, the writer's growth among them at a write
// midway: the result whole, or want of memory after a whole pass (or
// nothing painted when the decoder's own buffer failed).
TEST(Decoder, AnAllocationFailingInTurnWhateverTheSinkForm) {
    const Bytes stream = longStream();
    const Expanded want = expandFromReads(stream, 0xFFFFFFFFu);
    ASSERT_TRUE(want.ok);
    for (const testing::SinkForm form : testing::kSinkForms) {
        std::uint64_t total = 0;
        for (std::uint64_t k = 0; k == 0 || k <= total; ++k) {
            SCOPED_TRACE(std::string(testing::nameOf(form)) + ", allocation " + std::to_string(k) + " fails");
            testing::clearShellCalls();
            setAllocationFailure(k);
            Trickle trickle{MemoryReader{stream}, 0xFFFFFFFFu};
            MemoryWriter writer;
            std::uint32_t size = 0;
            const Outcome outcome =
                testing::expandThrough(ByteSource{&trickle, Trickle::read}, stream.size(), writer, form, size);
            if (k == 0) total = allocationCount();
            setAllocationFailure(0);
            const Expanded got = expandedBy(outcome, writer);
            const std::vector<std::string> trace = testing::shellTrace();
            // Only a WriteBehind has allocations it can do without.
            if (k > 0 && form != testing::SinkForm::writtenBehind) {
                EXPECT_FALSE(got.ok);
            }
            if (got.ok) {
                EXPECT_TRUE(got.bytes == want.bytes);
            } else {
                EXPECT_EQ(got.error, Fault::outOfMemory);
            }
            if (!trace.empty()) {
                EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()),
                          (std::vector<std::string>{"end", "endPass"}));
            }
        }
        EXPECT_GE(total, 2u) << testing::nameOf(form);
    }
    testing::clearShellCalls();
}

}  // namespace
}  // namespace zum
