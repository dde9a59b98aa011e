#include "codec/compress_workspace.h"

#include "codec/block_input.h"
#include "codec/tuning.h"

namespace zum {
namespace {

// Grown, the workspace's memory at least doubles, up to what the largest
// input needs: a drop of ever larger files takes it a few times, not once
// a file.
std::uint32_t grownSize(std::uint32_t had, std::uint32_t size, std::uint32_t most) noexcept {
    const std::uint32_t doubled = had < most / 2 ? 2 * had : most;
    return doubled > size ? doubled : size;
}

// The workspace's buffer, grown to size bytes (or more, up to most) when it
// holds fewer; false (and the workspace empty of it) when they cannot be had.
bool takeBuffer(EncoderContext& workspace, std::uint32_t size, std::uint32_t most) noexcept {
    if (workspace.bufferSize >= size) return true;
    size = grownSize(workspace.bufferSize, size, most);
    // The old one goes first: both at once could be more than there is.
    workspace.buffer.reset();
    workspace.bufferSize = 0;
    workspace.buffer = allocateBytes(size);
    if (!workspace.buffer) return false;
    workspace.bufferSize = size;
    return true;
}

// The workspace's threaded coder with room for span (or more, up to most):
// grown in place when it has the plan, its threads running on, else made
// anew.
bool takeCoder(EncoderContext& workspace, ParallelPlan plan, std::uint32_t span, std::uint32_t most) noexcept {
    const bool samePlan =
        workspace.coderPlan.threads == plan.threads && workspace.coderPlan.chunkSize == plan.chunkSize;
    if (workspace.coder && workspace.coderSpan >= span && samePlan) return true;
    span = grownSize(samePlan ? workspace.coderSpan : 0, span, most);
    if (workspace.coder && samePlan) {
        if (!growParallelCoder(*workspace.coder, span)) return false;
        workspace.coderSpan = span;
        return true;
    }
    workspace.coder.reset();
    workspace.coderSpan = 0;
    workspace.coder = createParallelCoder(plan, span);
    if (!workspace.coder) return false;
    workspace.coderPlan = plan;
    workspace.coderSpan = span;
    return true;
}

MemoryPlan planMemory(std::uint32_t threads, std::uint32_t size, std::uint32_t blockSize) noexcept {
    MemoryPlan plan;
    plan.threads = threads;
    plan.parallel = threads > 1 && size >= kParallelMinInput;
    // Threaded, a block is a few chunks per worker, and the workers' memory
    // is taken once for all blocks; a large input takes larger blocks.
    plan.chunkSize = blockSize < kDefaultChunkSize ? blockSize : kDefaultChunkSize;
    const std::uint32_t largeBlock = threads * kLargeChunksPerWorker * plan.chunkSize;
    const bool large = size / kLargeInputBlocks >= largeBlock;
    plan.fullBlock = !plan.parallel ? blockSize
                     : large        ? largeBlock
                                    : threads * kParallelChunksPerWorker * plan.chunkSize;
    // No more than the input needs: a smaller file takes no memory, and
    // starts no worker, beyond its own chunks.
    plan.blockSize = plan.parallel && plan.fullBlock > size ? size : plan.fullBlock;
    return plan;
}

// The output room of a block of capacity input bytes. At most it holds every
// item a literal, a flag byte per kGroupItems of them (the last group maybe
// part-filled) and the header: capacity + ceil(capacity / 8) + kHeaderSize,
// which capacity + floor(capacity / 8) + 2 * kHeaderSize covers as long as
// the header has a byte.
constexpr std::uint32_t outputRoom(std::uint32_t capacity) noexcept {
    return capacity + capacity / kGroupItems + 2 * kHeaderSize;
}
constexpr bool outputRoomHolds(std::uint32_t capacity) noexcept {
    const std::uint64_t worst = std::uint64_t{capacity} + (capacity + kGroupItems - 1) / kGroupItems + kHeaderSize;
    return outputRoom(capacity) >= worst;
}
static_assert(kHeaderSize >= 1, "ceil(c / 8) <= floor(c / 8) + 1");
static_assert(outputRoomHolds(0) && outputRoomHolds(1) && outputRoomHolds(kGroupItems - 1) &&
              outputRoomHolds(kGroupItems) && outputRoomHolds(kGroupItems + 1) && outputRoomHolds(inputCapacity(0)));

// One block's buffer: input and output room in one allocation; threaded, a
// second input buffer, which the next block is read into while the workers
// code from the first. The largest block a caller may ask for keeps it
// within 32 bits, and so does the largest threaded one (its chunks are at
// most kDefaultChunkSize, see planMemory).
constexpr std::uint64_t bufferBytes(bool parallel, std::uint32_t blockSize) noexcept {
    const std::uint64_t capacity = inputCapacity(blockSize);
    return (parallel ? 2 : 1) * capacity + outputRoom(inputCapacity(blockSize));
}
static_assert(bufferBytes(false, kLargestBlockSize) <= 0xFFFFFFFFu);
static_assert(kLargeChunksPerWorker >= kParallelChunksPerWorker);
static_assert(bufferBytes(true, kMaxWorkers* kLargeChunksPerWorker* kDefaultChunkSize) <= 0xFFFFFFFFu);

std::uint32_t bufferFor(const MemoryPlan& plan, std::uint32_t blockSize) noexcept {
    return static_cast<std::uint32_t>(bufferBytes(plan.parallel, blockSize));
}

// The workspace's buffer, and its threaded coder or its finder, for plan;
// false when some of it cannot be had.
bool takeMemory(EncoderContext& workspace, const MemoryPlan& plan) noexcept {
    if (!takeBuffer(workspace, bufferFor(plan, plan.blockSize), bufferFor(plan, plan.fullBlock))) return false;
    if (plan.parallel) {
        return takeCoder(workspace, ParallelPlan{plan.threads, plan.chunkSize},
                         kWindowSize + plan.blockSize + kLookahead, kWindowSize + plan.fullBlock + kLookahead);
    }
    if (!workspace.finder) workspace.finder = allocateMatchFinder({});
    return workspace.finder != nullptr;
}

}  // namespace

void EncoderContextDeleter::operator()(EncoderContext* context) const noexcept { deleteRecord(context); }

EncoderContextPtr createEncoderContext(std::uint32_t threads) noexcept {
    if (allocationShouldFail()) return nullptr;
    EncoderContextPtr context(newRecord<EncoderContext>());
    if (!context) return nullptr;
    // Resolved and capped here, once: every block plan of the context takes
    // this count as it is.
    const std::uint32_t resolved = resolveThreadCount(threads);
    context->threads = resolved < kMaxWorkers ? resolved : kMaxWorkers;
    return context;
}

void encoder_detail::setBlockSize(EncoderContext& context, std::uint32_t blockSize) noexcept {
    context.blockSize = blockSize;
}

std::uint32_t encoder_detail::threadsHeld(const EncoderContext& context) noexcept {
    return context.coder ? context.coderPlan.threads : context.finder ? 1 : 0;
}

bool encoder_detail::holdsNothing(const EncoderContext& context) noexcept {
    return !context.buffer && !context.finder && !context.coder;
}

void releaseEncoderMemory(EncoderContext& workspace) noexcept {
    workspace.buffer.reset();
    workspace.bufferSize = 0;
    workspace.finder.reset();
    workspace.coder.reset();
    workspace.coderSpan = 0;
}

bool planBlocks(EncoderContext& workspace, std::uint32_t size, MemoryPlan& plan) noexcept {
    std::uint32_t blockSize = workspace.blockSize;
    if (blockSize == 0 || blockSize > kLargestBlockSize) blockSize = kEncodeBlockSize;
    const std::uint32_t threads = workspace.threads;
    bool fromNothing = !workspace.buffer && !workspace.finder && !workspace.coder;
    plan = planMemory(threads, size, blockSize);
    while (!takeMemory(workspace, plan)) {
        releaseEncoderMemory(workspace);
        if (!fromNothing) {
            fromNothing = true;
        } else if (!plan.parallel) {
            return false;
        } else {
            plan = planMemory(plan.threads / 2, size, blockSize);
        }
    }
    return true;
}

}  // namespace zum
