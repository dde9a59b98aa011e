#include "codec/encoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <cerrno>

#include "base/file_io.h"
#include "base/path.h"
#include "base/tuning.h"
#include "codec/match_finder_inline.h"
#include "codec/parallel_encoder.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

void storeLE32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

// Bytes that must lie loaded past the end a block's coding stops at (its
// last group begins before it), so that every search of that group sees
// what it would see over the whole input: the group's last item begins at
// most (kGroupItems - 1) * kMaxMatch bytes into it, and its search reads
// kWordReach bytes ahead. 149 would do; a whole group and 32 make 176, the
// value the buffers have always had.
constexpr std::uint32_t kLookaheadNeeded = (kGroupItems - 1) * kMaxMatch + kWordReach - 1;
constexpr std::uint32_t kLookahead = kGroupItems * kMaxMatch + 32;
static_assert(kLookahead >= kLookaheadNeeded);

// The length field and the leading bytes. Files of fewer than three bytes
// fill the rest of the leading bytes with zeros; nothing is read beyond the
// input.
void writeHeader(std::uint8_t* out, std::uint32_t declared, const std::uint8_t* first, std::uint32_t available) noexcept {
    storeLE32(out, declared);
    for (std::uint32_t i = 0; i < kMinMatch; ++i) out[4 + i] = i < available ? first[i] : 0;
}

// Codes whole groups from position while it is below until, appending them
// at out, and gives the bytes appended. The finder holds the input up to its
// end n; until is at most n, and where it is less, kLookahead bytes lie
// between them, so no group runs out of bytes and the tests against n inside
// a group answer as they would over the whole input. One progress call per
// group, with its first position and the declared size, in order. (The
// threaded coder's items are packed alike by GroupPacker below.)
std::uint32_t codeGroups(MatchFinder& finder, std::uint8_t* out, std::uint32_t& position, std::uint32_t until,
                         std::uint32_t declared, StatusPanel* progress) noexcept {
    const std::uint8_t* const input = finder.in;
    const std::uint32_t n = finder.n;
    std::uint32_t pos = position;
    std::uint32_t length = 0;
    while (pos < until) {
        if (progress != nullptr) progress->showProgress(pos, declared);
        const std::uint32_t flagAt = length++;
        std::uint32_t flags = 0;
        for (std::uint32_t j = 0; j < kGroupItems && pos < n; ++j) {
            const Match match = n - pos >= kMinMatch ? findMatchIndexed(finder, pos) : Match{};
            if (match.length >= kMinMatch) {
                const MatchBytes b = matchBytes(match.distance, match.length);
                flags |= matchBit(j);
                out[length++] = b.first;
                out[length++] = b.second;
                pos += match.length;
                // The positions the match covers go into the index now, while
                // their bytes are at hand; after a literal there are none.
                if (n - pos >= kMinMatch) indexBelow(finder, pos);
            } else {
                out[length++] = input[pos++];
            }
        }
        out[flagAt] = static_cast<std::uint8_t>(flags);
    }
    position = pos;
    return length;
}

// Packs the threaded coder's items into groups of eight from the stream's
// start, in order, with the progress call before each group: the same bytes
// and calls as codeGroups, for items found on other threads. A group may stay
// open between calls, and between blocks.
struct GroupPacker {
    std::uint8_t* out;
    std::uint32_t length;
    std::uint32_t pos;
    std::uint32_t declared;
    StatusPanel* progress;
    std::uint32_t flagAt = 0;
    std::uint32_t j = kGroupItems;  // the next item begins a group
    // When set, the closed groups go to sink once kFlushAt bytes are packed,
    // while the chunks are followed, so that little is left to write once
    // the last one is done.
    ByteSink* sink = nullptr;
    std::uint64_t* total = nullptr;
};

// Writes the closed groups to the sink, and moves an open group, whose flag
// byte the next items may still change, to the start of out.
void writeClosed(GroupPacker& p) noexcept {
    const std::uint32_t closed = p.j == kGroupItems ? p.length : p.flagAt;
    p.sink->write(p.sink->context, p.out, closed);
    *p.total += closed;
    std::memmove(p.out, p.out + closed, p.length - closed);
    p.length -= closed;
    p.flagAt = 0;
}

void packItems(void* context, std::span<const CodedItem> items) {
    GroupPacker& p = *static_cast<GroupPacker*>(context);
    // In locals: every byte stored through out may alias the packer's fields.
    std::uint8_t* const out = p.out;
    std::uint32_t length = p.length;
    std::uint32_t pos = p.pos;
    std::uint32_t flagAt = p.flagAt;
    std::uint32_t j = p.j;
    std::uint32_t flags = j == kGroupItems ? 0 : out[flagAt];
    const CodedItem* next = items.data();
    const CodedItem* const last = next + items.size();
    // Whole groups with an item after them, without a branch per item: a
    // literal's second byte is overwritten by what follows it.
    while (j == kGroupItems && last - next > static_cast<std::ptrdiff_t>(kGroupItems)) {
        if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
        flagAt = length++;
        flags = 0;
        for (std::uint32_t k = 0; k < kGroupItems; ++k) {
            const CodedItem item = next[k];
            const std::uint32_t isMatch = item.length > 1 ? 1 : 0;
            // A literal's byte is its value: as the first byte of a match
            // of distance value + 1.
            const MatchBytes b = matchBytes(item.value + 1 - isMatch, item.length);
            flags |= isMatch << k;
            out[length] = b.first;
            out[length + 1] = b.second;
            length += 1 + isMatch;
            pos += item.length;
        }
        out[flagAt] = static_cast<std::uint8_t>(flags);
        next += kGroupItems;
    }
    for (const CodedItem item : std::span<const CodedItem>(next, last)) {
        if (j == kGroupItems) {
            if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
            flagAt = length++;
            flags = 0;
            j = 0;
        }
        if (item.length > 1) {
            const MatchBytes b = matchBytes(item.value, item.length);
            flags |= matchBit(j);
            out[length] = b.first;
            out[length + 1] = b.second;
            length += 2;
        } else {
            out[length++] = static_cast<std::uint8_t>(item.value);
        }
        pos += item.length;
        if (++j == kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    }
    if (j != kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    p.length = length;
    p.pos = pos;
    p.flagAt = flagAt;
    p.j = j;
    if (p.sink != nullptr && p.length >= kFlushAt) writeClosed(p);
}

// The matches a flag byte marks: a table, since std::popcount without a
// popcount instruction in the target is a call.
constexpr auto kMatchesIn = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::uint32_t flags = 0; flags < 256; ++flags) table[flags] = static_cast<std::uint8_t>(std::popcount(flags));
    return table;
}();

// The same for a run the workers packed: an open group is filled item by
// item, then whole groups are stitched from the run's bytes, a flag byte
// made of eight lengths and one copy each, and the rest goes one by one.
void packPackedItems(void* context, const PackedItems& run) {
    GroupPacker& p = *static_cast<GroupPacker*>(context);
    std::uint8_t* const out = p.out;
    std::uint32_t length = p.length;
    std::uint32_t flagAt = p.flagAt;
    std::uint32_t j = p.j;
    std::uint32_t flags = j == kGroupItems ? 0 : out[flagAt];
    std::uint32_t pos = run.start;
    const std::uint8_t* bytes = run.bytes;
    std::uint32_t i = 0;
    const auto packOne = [&] {
        if (j == kGroupItems) {
            if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
            flagAt = length++;
            flags = 0;
            j = 0;
        }
        const std::uint32_t match = run.lengths[i] > 1 ? 1 : 0;
        flags |= match << j;
        out[length] = bytes[0];
        if (match != 0) out[length + 1] = bytes[1];
        length += 1 + match;
        bytes += 1 + match;
        pos += run.lengths[i];
        ++i;
        if (++j == kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    };
    while (j != kGroupItems && i < run.count) packOne();
    // With eight more items after a group, its 16-byte copy stays within the
    // bytes written and read next.
    while (j == kGroupItems && run.count - i >= 2 * kGroupItems) {
        if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
        std::uint64_t lengths;
        std::memcpy(&lengths, run.lengths + i, sizeof lengths);
        // A length of 2 or more (a match) sets its byte's top bit once 126
        // is added; each of those bits to bit j of the top byte, the other
        // products falling below it or past bit 63, without carries. The
        // eight lengths (18 at most) sum in the top byte without a carry.
        const std::uint64_t marks = ((lengths + 0x7E7E7E7E7E7E7E7Eull) >> 7) & 0x0101010101010101ull;
        const auto groupFlags = static_cast<std::uint32_t>((marks * 0x0102040810204080ull) >> 56);
        out[length] = static_cast<std::uint8_t>(groupFlags);
        std::memcpy(out + length + 1, bytes, 16);
        const std::uint32_t size = kGroupItems + kMatchesIn[groupFlags];
        length += 1 + size;
        bytes += size;
        pos += static_cast<std::uint32_t>((lengths * 0x0101010101010101ull) >> 56);
        i += kGroupItems;
    }
    while (i < run.count) packOne();
    if (j != kGroupItems) out[flagAt] = static_cast<std::uint8_t>(flags);
    p.length = length;
    p.pos = run.end;
    p.flagAt = flagAt;
    p.j = j;
    if (p.sink != nullptr && p.length >= kFlushAt) writeClosed(p);
}

// Writes the stream of input into out, which has room for the size bound, and
// returns its length. The loop never allocates: out is already big enough.
std::uint32_t encodeInto(std::span<const std::uint8_t> input, std::uint8_t* out, MatchFinder& finder,
                         StatusPanel* progress) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    writeHeader(out, n, input.data(), n);
    std::uint32_t pos = kMinMatch;
    // The leading bytes are candidates too.
    if (n >= 2 * kMinMatch) indexBelow(finder, pos);
    return kHeaderSize + codeGroups(finder, out + kHeaderSize, pos, n, n, progress);
}

// The same on threads, with the items packed as codeGroups packs them; 0 when
// the threads' memory cannot be had.
std::uint32_t encodeInParallel(std::span<const std::uint8_t> input, std::uint8_t* out, StatusPanel* progress,
                               std::uint32_t threads) noexcept {
    const auto n = static_cast<std::uint32_t>(input.size());
    writeHeader(out, n, input.data(), n);
    GroupPacker packer{out, kHeaderSize, kMinMatch, n, progress};
    const ParallelPlan plan{threads, kDefaultChunkSize};
    if (!codeInParallel(input, 0, kMinMatch, n, plan, ItemSink{&packer, packItems, packPackedItems})) return 0;
    return packer.length;
}

// The output buffer, with room for the size bound; null when the bound does
// not fit in 32 bits or the memory cannot be had.
HeapBytes allocateOutput(std::uint32_t size) noexcept {
    std::uint32_t bound = 0;
    if (!streamBound(size, bound)) return nullptr;
    return allocateBytes(bound);
}

// Hands over out shrunk to its stream. A shrink that fails leaves the larger
// buffer, which holds the same good stream.
HeapBytes finish(HeapBytes out, std::uint32_t length, std::uint32_t& packedSize) noexcept {
    (void)resizeBytes(out, length);
    packedSize = length;
    return out;
}

// The input buffer of a streamed compression: the window behind the position,
// one block, and the look ahead, filled from the source and slid along it.
// Positions stay absolute over the whole input; base is the position of the
// buffer's first byte.
struct BlockInput {
    ByteSource source;
    std::uint8_t* bytes = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;   // the most bytes to read in all
    std::uint32_t base = 0;
    std::uint32_t loaded = 0; // the end of the bytes read, as a position
    bool ended = false;       // every byte there will be is loaded
    bool failed = false;
    bool sizeUnknown = false; // size is only the most there may be: the progress counts the bytes read
    std::uint32_t shortBy = 0;  // room the next fill leaves: threaded, the first reads are short
};

void fill(BlockInput& in) noexcept {
    const std::uint32_t room = in.capacity - in.shortBy - (in.loaded - in.base);
    const std::uint32_t left = in.size - in.loaded;
    const std::uint32_t wanted = room < left ? room : left;
    std::uint32_t got = 0;
    // A source that ends before wanted was measured longer (a file that shrank).
    in.failed = !readFully(in.source, in.bytes + (in.loaded - in.base), wanted, got);
    in.loaded += got;
    in.ended = in.loaded == in.size || got < wanted;
}

// Keeps the window behind pos and the bytes ahead of it, moved to the
// buffer's start, so that the next fill has a block's room.
void slide(BlockInput& in, std::uint32_t pos) noexcept {
    const std::uint32_t keep = finder_detail::windowStart(pos);
    std::memmove(in.bytes, in.bytes + (keep - in.base), in.loaded - keep);
    in.base = keep;
}

// The total the progress shows: the size, or the bytes read so far when the
// size is not known.
std::uint32_t progressTotal(const BlockInput& in, std::uint32_t declared) noexcept {
    return in.sizeUnknown ? in.loaded : declared;
}

// Where the coding of the bytes loaded stops: at the input's end, or
// kLookahead before the end of what is loaded.
std::uint32_t codingEnd(const BlockInput& in) noexcept { return in.ended ? in.loaded : in.loaded - kLookahead; }

// Loads the next block into into, a buffer of in's capacity: the window
// before the last block's end and the bytes loaded past it, then a block
// read from the source. The last block's buffer is left as it is, for the
// workers that may still code from it; into becomes in's buffer.
void fillInto(BlockInput& in, std::uint8_t* into) noexcept {
    const std::uint32_t keep = finder_detail::windowStart(codingEnd(in));
    std::memcpy(into, in.bytes + (keep - in.base), in.loaded - keep);
    in.bytes = into;
    in.base = keep;
    fill(in);
}

// The block loop of compressStream on threads. Two block buffers take turns:
// while the workers code one block (and the next one's chunks), the calling
// thread reads the next block into the other, once it has followed the block
// that buffer held. The items go through the packer, with the header already
// at out; what the packer has closed is written as it grows and after each
// block, and a group still open waits, with its flag byte, for the next. So
// the stream's bytes and the progress calls are the one-thread loop's.
CompressError codeBlocksInParallel(BlockInput& in, std::uint8_t* spare, ParallelCoder& coder, std::uint8_t* out,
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
    CompressError error = CompressError::none;
    while (inHand > 0) {
        if (!in.ended && error == CompressError::none) {
            std::uint8_t* const held = in.bytes;
            fillInto(in, spare);
            in.shortBy = 0;
            spare = held;
            if (in.failed) {
                error = CompressError::readFailed;
            } else {
                packer.declared = progressTotal(in, declared);
                addBlock();
                ++inHand;
            }
        }
        followParallelBlock(coder);
        --inHand;
        if (inHand == 0 && error == CompressError::none) break;
        writeClosed(packer);
    }
    finishParallelStream(coder);
    if (error == CompressError::none) {
        sink.write(sink.context, out, packer.length);
        total += packer.length;
    }
    return error;
}

// The null of a failed compressFile, with errno (read before any cleanup
// runs) handed to the caller.
HeapBytes failWith(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return nullptr;
}

}  // namespace

void releaseWorkspace(CompressWorkspace& workspace) noexcept {
    workspace.buffer.reset();
    workspace.bufferSize = 0;
    workspace.finder.reset();
    workspace.coder.reset();
    workspace.coderSpan = 0;
}

CompressError compressStream(ByteSource source, std::uint32_t size, ByteSink sink, std::uint64_t& streamLength,
                             StatusPanel* status, const char* title, std::uint32_t blockSize,
                             std::uint32_t threads) noexcept {
    CompressWorkspace workspace;
    workspace.threads = threads;
    return compressStream(source, size, sink, streamLength, status, title, blockSize, workspace);
}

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
bool takeBuffer(CompressWorkspace& workspace, std::uint32_t size, std::uint32_t most) noexcept {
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
bool takeCoder(CompressWorkspace& workspace, ParallelPlan plan, std::uint32_t span, std::uint32_t most) noexcept {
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

// What a compression's memory is taken for: its thread count and the sizes
// that follow from it.
struct MemoryPlan {
    std::uint32_t threads = 1;
    bool parallel = false;
    std::uint32_t chunkSize = 0;
    std::uint32_t blockSize = 0;  // the bytes read per block
    std::uint32_t fullBlock = 0;  // the block of an input of any size, the most the workspace grows to
};

MemoryPlan planMemory(std::uint32_t threads, std::uint32_t size, std::uint32_t blockSize) noexcept {
    MemoryPlan plan;
    plan.threads = threads;
    plan.parallel = threads > 1 && size >= kParallelMinInput;
    // Threaded, a block is a few chunks per worker, and the workers' memory
    // is taken once for all blocks.
    plan.chunkSize = blockSize < kDefaultChunkSize ? blockSize : kDefaultChunkSize;
    plan.fullBlock = plan.parallel ? threads * kParallelChunksPerWorker * plan.chunkSize : blockSize;
    // No more than the input needs: a smaller file takes no memory, and
    // starts no worker, beyond its own chunks.
    plan.blockSize = plan.parallel && plan.fullBlock > size ? size : plan.fullBlock;
    return plan;
}

constexpr std::uint32_t inputCapacity(std::uint32_t blockSize) noexcept { return kWindowSize + kLookahead + blockSize; }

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
static_assert(bufferBytes(true, kMaxWorkers * kParallelChunksPerWorker * kDefaultChunkSize) <= 0xFFFFFFFFu);

std::uint32_t bufferFor(const MemoryPlan& plan, std::uint32_t blockSize) noexcept {
    return static_cast<std::uint32_t>(bufferBytes(plan.parallel, blockSize));
}

// The workspace's buffer, and its threaded coder or its finder, for plan;
// false when some of it cannot be had.
bool takeMemory(CompressWorkspace& workspace, const MemoryPlan& plan) noexcept {
    if (!takeBuffer(workspace, bufferFor(plan, plan.blockSize), bufferFor(plan, plan.fullBlock))) return false;
    if (plan.parallel) {
        return takeCoder(workspace, ParallelPlan{plan.threads, plan.chunkSize}, kWindowSize + plan.blockSize + kLookahead,
                         kWindowSize + plan.fullBlock + kLookahead);
    }
    if (!workspace.finder) workspace.finder = allocateMatchFinder({});
    return workspace.finder != nullptr;
}

}  // namespace

CompressError compressStream(ByteSource source, std::uint32_t size, ByteSink sink, std::uint64_t& streamLength,
                             StatusPanel* status, const char* title, std::uint32_t blockSize,
                             CompressWorkspace& workspace, bool sizeUnknown) noexcept {
    if (blockSize == 0 || blockSize > kLargestBlockSize) blockSize = kEncodeBlockSize;
    std::uint32_t threads = resolveThreadCount(workspace.threads);
    if (threads > kMaxWorkers) threads = kMaxWorkers;
    // All memory is had before the first read and the first output, so a try
    // that fails leaves no trace. What earlier inputs left may be what stands
    // in the way: it is given back and the same tried again from nothing;
    // then fewer threads, half as many each time, down to this one alone.
    // Every thread count gives the same stream.
    bool fromNothing = !workspace.buffer && !workspace.finder && !workspace.coder;
    MemoryPlan plan = planMemory(threads, size, blockSize);
    while (!takeMemory(workspace, plan)) {
        releaseWorkspace(workspace);
        if (!fromNothing) {
            fromNothing = true;
        } else if (!plan.parallel) {
            return CompressError::outOfMemory;
        } else {
            plan = planMemory(plan.threads / 2, size, blockSize);
        }
    }
    const bool parallel = plan.parallel;
    blockSize = plan.blockSize;
    BlockInput in;
    in.source = source;
    in.size = size;
    in.sizeUnknown = sizeUnknown;
    in.capacity = inputCapacity(blockSize);
    in.bytes = workspace.buffer.get();
    std::uint8_t* const out = workspace.buffer.get() + (parallel ? 2 : 1) * in.capacity;
    MatchFinder* const finder = parallel ? nullptr : workspace.finder.get();
    if (finder != nullptr) clearMatchFinder(*finder);

    // Threaded, the reads ramp up (kFirstReadParts, kSecondReadParts): a
    // small first read, so that the workers start at once, a larger one
    // while they code it, then whole blocks.
    if (parallel) in.shortBy = blockSize - blockSize / kFirstReadParts;
    fill(in);
    if (parallel) in.shortBy = blockSize / kSecondReadParts;
    if (in.failed) return CompressError::readFailed;
    // Until the source ends, the stream declares the size it was measured
    // at; an input that turns out shorter is corrected at the end.
    const std::uint32_t declared = in.ended ? in.loaded : size;
    writeHeader(out, declared, in.bytes, in.loaded);
    std::uint32_t length = kHeaderSize;
    std::uint32_t pos = kMinMatch;
    std::uint64_t total = 0;

    const bool ownPass = status != nullptr && title;
    if (ownPass) {
        status->beginPass();
        status->showTitle(title);
    }
    CompressError error = CompressError::none;
    if (parallel) {
        error = codeBlocksInParallel(in, workspace.buffer.get() + in.capacity, *workspace.coder, out, declared,
                                     status, sink, total);
    } else {
        moveFinderWindow(*finder, in.bytes, in.base, in.loaded);
        // The leading bytes are candidates too. Before the input ends, a whole
        // buffer is loaded, far more than six bytes.
        if (declared >= 2 * kMinMatch && in.loaded >= 2 * kMinMatch) indexBelow(*finder, pos);
        for (;;) {
            const std::uint32_t until = codingEnd(in);
            if (pos < until) {
                length += codeGroups(*finder, out + length, pos, until, progressTotal(in, declared), status);
            }
            sink.write(sink.context, out, length);
            total += length;
            length = 0;
            if (in.ended) break;
            slide(in, pos);
            fill(in);
            if (in.failed) {
                error = CompressError::readFailed;
                break;
            }
            moveFinderWindow(*finder, in.bytes, in.base, in.loaded);
        }
    }
    if (error == CompressError::none && in.loaded != declared) {
        std::uint8_t field[4];
        storeLE32(field, in.loaded);
        sink.rewriteStart(sink.context, field, sizeof field);
    }
    if (ownPass) {
        status->showEnd();
        status->endPass();
    }
    streamLength = total;
    return error;
}

namespace {

bool failBecause(int* error, int code) noexcept {
    if (error != nullptr) *error = code;
    return false;
}

// errno for a compressStream that failed reading or for want of memory.
int reasonOf(CompressError failure, const FileReader& reader) noexcept {
    return failure == CompressError::outOfMemory ? ENOMEM : reader.error;
}

}  // namespace

bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength, StatusPanel* status,
                    int* error, std::uint32_t threads) noexcept {
    CompressWorkspace workspace;
    workspace.threads = threads;
    return compressFileTo(path, sink, streamLength, status, error, workspace);
}

bool compressFileTo(const char* path, ByteSink sink, std::uint64_t& streamLength, StatusPanel* status,
                    int* error, CompressWorkspace& workspace) noexcept {
    std::uint64_t measured = 0;
    bool regular = false;
    if (!measureFile(path, measured, &regular)) return failBecause(error, errno);
    if (measured > kLargestInput) return failBecause(error, EFBIG);
    // A file that measures 0 bytes may still give some (those in /proc do):
    // it is read to its end, and the stream declares what was read.
    const bool toItsEnd = measured == 0 && regular;
    const std::uint32_t n = toItsEnd ? kLargestInput : static_cast<std::uint32_t>(measured);
    FilePtr file = openForReading(path);
    if (!file) return failBecause(error, errno);
    FileReader reader{file.get(), n};
    // The base name ends where path ends, so it is a string of its own.
    const char* title = afterLastSeparator(path).data();
    const CompressError failure =
        compressStream(sourceOf(reader), n, sink, streamLength, status, title, kEncodeBlockSize, workspace, toItsEnd);
    if (failure != CompressError::none) return failBecause(error, reasonOf(failure, reader));
    // Read to its end, it gave more than a length field can declare.
    std::uint8_t more = 0;
    bool failed = false;
    if (toItsEnd && reader.left == 0 && readUpTo(file.get(), &more, 1, failed) == 1) {
        return failBecause(error, EFBIG);
    }
    return true;
}

HeapBytes compressBytes(std::span<const std::uint8_t> input, std::uint32_t& packedSize, StatusPanel* progress,
                        std::uint32_t threads) noexcept {
    if (input.size() > 0xFFFFFFFFu) return nullptr;
    HeapBytes out = allocateOutput(static_cast<std::uint32_t>(input.size()));
    if (!out) return nullptr;
    // Fewer threads when their memory cannot be had, down to this one alone:
    // the stream is the same.
    for (threads = resolveThreadCount(threads); threads > 1 && input.size() >= kParallelMinInput; threads /= 2) {
        const std::uint32_t length = encodeInParallel(input, out.get(), progress, threads);
        if (length != 0) return finish(std::move(out), length, packedSize);
    }
    MatchFinderPtr finder = createMatchFinder(input);
    if (!finder) return nullptr;
    const std::uint32_t length = encodeInto(input, out.get(), *finder, progress);
    return finish(std::move(out), length, packedSize);
}

HeapBytes compressFile(const char* path, std::uint32_t& packedSize, StatusPanel status, int* error,
                       std::uint32_t threads) noexcept {
    std::uint64_t measured = 0;
    if (!measureFile(path, measured)) return failWith(error, errno);
    if (measured > kLargestInput) return failWith(error, EFBIG);
    const auto n = static_cast<std::uint32_t>(measured);
    // The whole stream in memory: room for its bound, so it never grows.
    MemoryWriter writer;
    std::uint32_t bound = 0;
    if (!streamBound(n, bound)) return failWith(error, ENOMEM);
    writer.bytes = allocateBytes(bound);
    if (!writer.bytes) return failWith(error, ENOMEM);
    writer.capacity = bound;
    FilePtr file = openForReading(path);
    if (!file) return failWith(error, errno);
    FileReader reader{file.get(), n};
    std::uint64_t length = 0;
    const char* title = afterLastSeparator(path).data();
    const CompressError failure =
        compressStream(sourceOf(reader), n, sinkOf(writer), length, &status, title, kEncodeBlockSize, threads);
    if (failure != CompressError::none) return failWith(error, reasonOf(failure, reader));
    if (writer.failed) return failWith(error, ENOMEM);
    return finish(std::move(writer.bytes), writer.size, packedSize);
}

}  // namespace zum
