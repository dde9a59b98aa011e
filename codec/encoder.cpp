#include "codec/encoder.h"

#include "codec/block_input.h"
#include "codec/compress_workspace.h"
#include "codec/group_coder.h"
#include "codec/group_packer.h"
#include "codec/match_finder_inline.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"

namespace zum {
namespace {

// The block input of plan over the workspace's buffer, which holds the first
// block's input at its start (threaded, the second's after it).
BlockInput blockInputOf(ByteSource source, std::uint32_t size, bool sizeUnknown, const MemoryPlan& plan,
                        EncoderContext& workspace) noexcept {
    BlockInput in;
    in.source = source;
    in.size = size;
    in.sizeUnknown = sizeUnknown;
    in.capacity = inputCapacity(plan.blockSize);
    in.bytes = workspace.buffer.get();
    return in;
}

// Reads the first block. Threaded, the reads ramp up (kFirstReadParts,
// kSecondReadParts): a small first read, so that the workers start at once,
// a larger one while they code it, then whole blocks.
void readFirstBlock(BlockInput& in, const MemoryPlan& plan) noexcept {
    if (plan.parallel) in.shortBy = plan.blockSize - plan.blockSize / kFirstReadParts;
    fill(in);
    if (plan.parallel) in.shortBy = plan.blockSize / kSecondReadParts;
}

// The block loop of compressStream on this thread alone, with the header
// already at out: each block is coded up to codingEnd and written with what
// is before it in out, then the window and the bytes ahead are slid to the
// buffer's start and the next block is read behind them.
Outcome codeBlocksAlone(BlockInput& in, MatchFinder& finder, std::uint8_t* out, std::uint32_t declared,
                        StatusPanel* progress, ByteSink sink, std::uint64_t& total) noexcept {
    std::uint32_t length = kHeaderSize;
    std::uint32_t pos = kMinMatch;
    moveFinderWindow(finder, in.bytes, in.base, in.loaded);
    // The leading bytes are candidates too. Before the input ends, a whole
    // buffer is loaded, far more than six bytes.
    if (declared >= 2 * kMinMatch && in.loaded >= 2 * kMinMatch) indexBelow(finder, pos);
    for (;;) {
        const std::uint32_t until = codingEnd(in);
        if (pos < until) {
            length += codeGroups(finder, out + length, pos, until, progressTotal(in, declared), progress);
        }
        sink.write(sink.context, out, length);
        total += length;
        length = 0;
        if (in.ended) return succeeded();
        slide(in, pos);
        fill(in);
        if (!in.why.ok()) return in.why;
        moveFinderWindow(finder, in.bytes, in.base, in.loaded);
    }
}

// The block loop of compressStream on threads. Two block buffers take turns:
// while the workers code one block (and the next one's chunks), the calling
// thread reads the next block into the other, once it has followed the block
// that buffer held. The items go through the packer, with the header already
// at out; what the packer has closed is written as it grows and after each
// block, and a group still open waits, with its flag byte, for the next. So
// the stream's bytes and the progress calls are the one-thread loop's.
Outcome codeBlocksInParallel(BlockInput& in, std::uint8_t* spare, ParallelCoder& coder, std::uint8_t* out,
                             std::uint32_t declared, StatusPanel* progress, ByteSink sink,
                             std::uint64_t& total) noexcept {
    GroupPacker packer{out, kHeaderSize, kMinMatch, progressTotal(in, declared), progress};
    packer.sink = &sink;
    packer.total = &total;
    startParallelStream(coder, kMinMatch, ItemSink{&packer, packItems, packPackedItems}, in.size);
    std::uint32_t from = kMinMatch;
    // The view begins at the window of from (or the input's start) and ends
    // at the input's end or kLookahead past the block's end.
    const auto addBlock = [&] {
        const std::uint32_t until = codingEnd(in);
        const std::uint32_t to = until > from ? until : from;
        addParallelBlock(coder, std::span<const std::uint8_t>(in.bytes, in.loaded - in.base), in.base, from, to);
        from = to;
    };
    addBlock();
    std::uint32_t inHand = 1;
    Outcome error = succeeded();
    while (inHand > 0) {
        if (!in.ended && error.ok()) {
            std::uint8_t* const held = in.bytes;
            fillInto(in, spare);
            in.shortBy = 0;
            spare = held;
            if (!in.why.ok()) {
                error = in.why;
            } else {
                packer.declared = progressTotal(in, declared);
                addBlock();
                ++inHand;
            }
        }
        followParallelBlock(coder);
        --inHand;
        if (inHand == 0 && error.ok()) break;
        writeClosed(packer);
    }
    finishParallelStream(coder);
    if (error.ok()) {
        sink.write(sink.context, out, packer.length);
        total += packer.length;
    }
    return error;
}

// The length field of a stream whose input turned out shorter than it
// declared, written again through the sink.
void correctHeader(ByteSink sink, std::uint32_t loaded, std::uint32_t declared) noexcept {
    if (loaded == declared) return;
    std::uint8_t field[4];
    storeLengthField(field, loaded);
    sink.rewriteStart(sink.context, field, sizeof field);
}

}  // namespace

Outcome compressStream(EncoderContext& workspace, ByteSource source, std::uint32_t size, ByteSink sink,
                       std::uint64_t& streamLength, StatusPanel* status, const char* title, bool sizeUnknown) noexcept {
    MemoryPlan plan;
    if (!planBlocks(workspace, size, plan)) return failed(Fault::outOfMemory);
    BlockInput in = blockInputOf(source, size, sizeUnknown, plan, workspace);
    std::uint8_t* const out = workspace.buffer.get() + (plan.parallel ? 2 : 1) * in.capacity;
    if (!plan.parallel) clearMatchFinder(*workspace.finder);
    readFirstBlock(in, plan);
    if (!in.why.ok()) return in.why;
    // Until the source ends, the stream declares the size it was measured
    // at; an input that turns out shorter is corrected at the end.
    const std::uint32_t declared = in.ended ? in.loaded : size;
    writeHeader(out, declared, in.bytes, in.loaded);

    const bool ownPass = status != nullptr && title;
    if (ownPass) {
        status->beginPass();
        status->showTitle(title);
    }
    std::uint64_t total = 0;
    const Outcome error = plan.parallel ? codeBlocksInParallel(in, workspace.buffer.get() + in.capacity,
                                                               *workspace.coder, out, declared, status, sink, total)
                                        : codeBlocksAlone(in, *workspace.finder, out, declared, status, sink, total);
    if (error.ok()) correctHeader(sink, in.loaded, declared);
    if (ownPass) {
        status->showEnd();
        status->endPass();
    }
    streamLength = total;
    return error;
}

}  // namespace zum
