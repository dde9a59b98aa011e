#include "codec/decoder.h"

#include <bit>
#include <cstring>
#include <utility>

#include "base/heap_bytes.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"

namespace zum {
namespace {

// The most data bytes a stream of streamSize bytes can stand for: the
// leading bytes, then groups of eight 18-byte matches in kLargestGroup bytes
// each, then a last short group. A declared size above this can only fail, so it fails before
// anything is allocated.
std::uint64_t mostProducible(std::uint64_t streamSize) noexcept {
    const std::uint64_t rest = streamSize - kHeaderSize;
    const std::uint64_t fullGroups = rest / kLargestGroup;
    const std::uint64_t tail = rest % kLargestGroup;
    std::uint64_t most = kMinMatch + fullGroups * kGroupItems * kMaxMatch;
    if (tail > 0) most += (tail - 1) / 2 * kMaxMatch + (tail - 1) % 2;
    return most;
}

// kPhase.of[distance][k] is k % distance, for the periods shorter than a word,
// and kPhase.step[distance] the whole periods in a word: a division costs
// more than the copy.
struct PhaseTable {
    std::uint8_t of[8][8] = {};
    std::uint8_t step[8] = {};
};
constexpr PhaseTable makePhaseTable() {
    PhaseTable table;
    for (std::uint32_t distance = 1; distance < 8; ++distance) {
        for (std::uint32_t k = 0; k < 8; ++k) table.of[distance][k] = static_cast<std::uint8_t>(k % distance);
        table.step[distance] = static_cast<std::uint8_t>(8 - 8 % distance);
    }
    return table;
}
constexpr PhaseTable kPhase = makePhaseTable();

// The most copyMatch writes past its start, and the group paths' copies:
// two 16-byte words (a pattern's three words end at 2 * step + 8 <= 24).
constexpr std::uint32_t kCopyWord = 16;
constexpr std::uint32_t kCopyReach = 2 * kCopyWord;
static_assert(kCopyReach >= kMaxMatch && kCopyReach >= 3 * 8);

// Copies count (<= 18) bytes from distance back so that the result is the
// one of copying them one at a time from the lowest position up: when
// distance < count the copy repeats the bytes it has just produced, which a
// plain block copy would not. Where room (the bytes left in the buffer from
// at on) allows, it writes whole words and may run up to kCopyReach bytes
// past at; those bytes are not produced yet and later items overwrite them.
// Inlined: the group paths call it per item, and the compiler would not.
[[gnu::always_inline]] inline void copyMatch(std::uint8_t* out, std::uint32_t at, std::uint32_t distance,
                                             std::uint32_t count, std::uint32_t room) noexcept {
    std::uint8_t* dst = out + at;
    const std::uint8_t* src = dst - distance;
    if (room < kCopyReach) {
        for (std::uint32_t k = 0; k < count; ++k) dst[k] = src[k];
        return;
    }
    if (distance >= 16) {
        // Each 16-byte chunk reads only bytes that exist before it is written.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
    } else if (distance >= count) {
        // No overlap within the match: one word through a copy, so that the
        // bytes after the match's end may take anything.
        std::uint8_t word[16];
        std::memcpy(word, src, 16);
        std::memcpy(dst, word, 16);
    } else if (distance >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + 16, src + 16, 8);
    } else {
        // A period shorter than a word: build one word of the pattern and
        // lay it down three times, in steps of a whole number of periods
        // (at least 5 bytes, so at least the 18 bytes of the longest match).
        std::uint8_t pattern[8];
        for (std::uint32_t k = 0; k < 8; ++k) pattern[k] = src[kPhase.of[distance][k]];
        const std::uint32_t step = kPhase.step[distance];
        std::memcpy(dst, pattern, 8);
        std::memcpy(dst + step, pattern, 8);
        std::memcpy(dst + 2 * step, pattern, 8);
    }
}

// Decodes the eight items of a group whose bytes and results lie well inside
// both buffers (at least kGroupMargin stream bytes after the flag byte, at
// least kRoomMargin result bytes free), so that no item needs the end tests.
// Literal or match, every item is the same two 16-byte copies: no guess on
// the flag bit or the length to go wrong. False for a match reaching before
// the first byte.
// The last item's two bytes lie at most 2 * (kGroupItems - 1) after the
// flag byte's next, and its copy reads kCopyReach from there; its result
// begins at most (kGroupItems - 1) * kMaxMatch into the group's and its copy
// writes kCopyReach from there. The margins are a whole group's and one
// copy's reach.
constexpr std::uint32_t kGroupMargin = 2 * kGroupItems + kCopyReach;
constexpr std::uint32_t kRoomMargin = kGroupItems * kMaxMatch + kCopyReach;
static_assert(kGroupMargin == 48 && kRoomMargin == 176, "the buffers' sizes follow the margins: measure a change of them");
static_assert(kGroupMargin >= 2 * (kGroupItems - 1) + kCopyReach);
static_assert(kRoomMargin >= (kGroupItems - 1) * kMaxMatch + kCopyReach);

bool decodeWholeGroup(const std::uint8_t* stream, std::uint32_t& p, std::uint8_t* result, std::uint32_t& n,
                      std::uint32_t flags) noexcept {
    for (std::uint32_t j = 0; j < kGroupItems; ++j) {
        const std::uint32_t isMatch = matchFlag(flags, j);
        const MatchFields match = matchFields(stream[p], stream[p + 1]);
        const std::uint32_t distance = match.distance;
        if ((isMatch & static_cast<std::uint32_t>(distance > n)) != 0) return false;
        // Selected by masks rather than branches: the flag bits of mixed data
        // follow no pattern a predictor could learn.
        const std::uint32_t mask = 0u - isMatch;
        const std::uint32_t length = 1 + (mask & (match.length - 1));
        if ((isMatch & static_cast<std::uint32_t>(distance < 16)) != 0) {
            copyMatch(result, n, distance, length, kRoomMargin);
        } else {
            const auto literalAt = reinterpret_cast<std::uintptr_t>(stream + p);
            const auto matchAt = reinterpret_cast<std::uintptr_t>(result + n) - distance;
            const auto* src = reinterpret_cast<const std::uint8_t*>(literalAt ^ ((literalAt ^ matchAt) & (0 - std::uintptr_t{isMatch})));
            // Always two words: a test of the length would be a guess, and
            // a wrong one costs more than the copy.
            std::memcpy(result + n, src, 16);
            std::memcpy(result + n + 16, src + 16, 16);
        }
        n += length;
        p += 1 + isMatch;
    }
    return true;
}

// The same for a group of mostly literals, as in images and sound: each run
// of literals is one copy, and the few flag bits are cheap to branch on.
bool decodeLiteralRuns(const std::uint8_t* stream, std::uint32_t& p, std::uint8_t* result, std::uint32_t& n,
                       std::uint32_t flags) noexcept {
    std::uint32_t j = 0;
    while (j < kGroupItems) {
        if (matchFlag(flags, j) == 0) {
            // The bit past the group ends the last run.
            const auto run = static_cast<std::uint32_t>(std::countr_zero(flags >> j | 1u << (kGroupItems - j)));
            std::memcpy(result + n, stream + p, kGroupItems);
            n += run;
            p += run;
            j += run;
            continue;
        }
        const auto [distance, length] = matchFields(stream[p], stream[p + 1]);
        if (distance > n) return false;
        if (distance < 16) {
            copyMatch(result, n, distance, length, kRoomMargin);
        } else {
            std::memcpy(result + n, result + n - distance, 16);
            if (length > 16) std::memcpy(result + n + 16, result + n + 16 - distance, 16);
        }
        n += length;
        p += 2;
        ++j;
    }
    return true;
}

// kOutBlock result bytes between two flushes, beyond the window kept
// behind; kInBlock stream bytes between two refills (codec/tuning.h).
constexpr std::uint32_t kOutCapacity = kWindowSize + kOutBlock + 2 * kRoomMargin;
constexpr std::uint32_t kInCapacity = kInBlock + 2 * kGroupMargin;

// The room asked of a sink that lends, when it will not lend the whole rest
// at once: as much as the own window holds, so that a sink written behind
// fits several in each of its buffers.
constexpr std::uint32_t kLendBlock = kOutBlock;
static_assert(kLendHeadroom >= kWindowSize, "a room lent has the history before it");
static_assert(kLendBlock >= 2 * kRoomMargin);

static_assert(decoder_detail::kSmallestPositionLimit >= 4 * kInCapacity);

// Where the decode reads and writes: windows slid along the stream and the
// result, the stream's bytes from inBase, the result's from outBase with the
// 4096 bytes of history a match may reach back into. Positions stay
// absolute: stream + p is stream byte p, result + n result byte n. A stream
// longer than 32-bit positions can count is read with its positions counted
// from a later origin (see Windows).
struct DecodeIo {
    const std::uint8_t* stream = nullptr;
    std::uint32_t streamSize = 0;   // the stream's end (lowered when a source ends early), at most the
                                    // position limit when the rest of the stream lies beyond it
    std::uint32_t inEnd = 0;        // the end of the stream bytes loaded
    std::uint8_t* result = nullptr;
    std::uint32_t outEnd = 0;       // the end of the room for result bytes
    // A group that begins past one of these first slides the windows; the
    // most a position can be means never.
    std::uint32_t refillAt = 0xFFFFFFFFu;
    std::uint32_t flushAt = 0xFFFFFFFFu;
    // The progress shows stream position origin + p of the stream's length
    // shownTotal, both shifted right by shownShift so that they fit 32 bits.
    std::uint64_t origin = 0;
    std::uint32_t shownTotal = 0;
    std::uint32_t shownShift = 0;
    // How far the last slide moved the stream positions back (a later origin).
    std::uint32_t rebasedBy = 0;
};

// The windows' buffers and ends. The result is at most 4 GiB - 1 bytes, so
// its positions fit 32 bits; the stream may be longer (an incompressible
// input of nearly 4 GiB). Its positions in DecodeIo are then counted from
// origin, moved up to the window's start once they pass half the position
// limit; the window is far smaller than that half, so every position loaded
// stays below the limit.
struct Windows {
    ByteSource source;
    ByteSink sink;
    std::uint8_t* in = nullptr;
    std::uint8_t* window = nullptr;  // the own window, where the sink lends no room
    // The result's bytes from outBase on: in the own window or a room the
    // sink lent (from the history carried in front of it).
    std::uint8_t* out = nullptr;
    std::uint32_t outCapacity = 0;
    std::uint32_t inBase = 0;
    std::uint32_t outBase = 0;
    bool lendsWhole = true;  // until the sink refuses the whole rest at once
    std::uint32_t flushed = 0;  // result bytes handed to the sink
    std::uint32_t declared = 0;
    std::uint64_t streamEnd = 0;  // from the stream's start (lowered when the source ends early)
    std::uint32_t positionLimit = decoder_detail::kPositionLimit;
    Outcome readWhy;  // the source's failure, when it failed
};

// The stream's end as DecodeIo counts it, and the progress total.
void placeEnd(const Windows& w, DecodeIo& io) noexcept {
    const std::uint64_t rest = w.streamEnd - io.origin;
    io.streamSize = rest < w.positionLimit ? static_cast<std::uint32_t>(rest) : w.positionLimit;
    io.shownTotal = static_cast<std::uint32_t>(w.streamEnd >> io.shownShift);
}

const std::uint8_t* atPosition(const std::uint8_t* buffer, std::uint32_t base) noexcept {
    // Through an integer: buffer - base need not point into the buffer.
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(buffer) - base);
}

void placeInput(Windows& w, DecodeIo& io) noexcept {
    io.stream = atPosition(w.in, w.inBase);
    io.refillAt = io.inEnd < io.streamSize ? io.inEnd - kGroupMargin : 0xFFFFFFFFu;
}

void placeOutput(Windows& w, DecodeIo& io) noexcept {
    io.result = const_cast<std::uint8_t*>(atPosition(w.out, w.outBase));
    const std::uint64_t end = std::uint64_t{w.outBase} + w.outCapacity;
    io.outEnd = end < w.declared ? static_cast<std::uint32_t>(end) : w.declared;
    io.flushAt = io.outEnd < w.declared ? io.outEnd - kRoomMargin : 0xFFFFFFFFu;
}

bool loadMore(Windows& w, DecodeIo& io, std::uint32_t p) noexcept {
    const std::uint32_t kept = io.inEnd - p;
    std::memmove(w.in, w.in + (p - w.inBase), kept);
    w.inBase = p;
    if (p >= w.positionLimit / 2 && w.streamEnd - io.origin > w.positionLimit) {
        io.origin += p;
        io.inEnd -= p;
        io.rebasedBy = p;
        w.inBase = 0;
    }
    const std::uint64_t left = w.streamEnd - (io.origin + io.inEnd);
    const std::uint32_t room = kInCapacity - kept;
    const std::uint32_t wanted = left < room ? static_cast<std::uint32_t>(left) : room;
    std::uint32_t got = 0;
    if (!readFully(w.source, w.in + kept, wanted, got, w.readWhy)) return false;
    io.inEnd += got;
    // A source that ends early (a file that shrank) ends the stream there.
    if (got < wanted) w.streamEnd = io.origin + io.inEnd;
    placeEnd(w, io);
    placeInput(w, io);
    return true;
}

void flush(Windows& w, std::uint32_t n) noexcept {
    w.sink.write(w.sink.context, w.out + (w.flushed - w.outBase), n - w.flushed);
    w.flushed = n;
}

// A room for the result from w.flushed on, of size bytes: the whole rest
// while the sink lends that much, else a block. Null when the sink lends
// none.
std::uint8_t* lendRoom(Windows& w, std::uint32_t& size) noexcept {
    const std::uint32_t rest = w.declared - w.flushed;
    if (w.sink.lend == nullptr || rest == 0) return nullptr;
    size = w.lendsWhole || rest <= kLendBlock ? rest : kLendBlock;
    std::uint8_t* room = w.sink.lend(w.sink.context, size);
    if (room == nullptr && size > kLendBlock) {
        w.lendsWhole = false;
        size = kLendBlock;
        room = w.sink.lend(w.sink.context, size);
    }
    return room;
}

// Places the result from w.flushed on in a room the sink lends, or else in
// the own window, with the history a match may reach back into (and any
// bytes not yet flushed: those of the header) carried in front of it.
void placeNext(Windows& w, DecodeIo& io, std::uint32_t n) noexcept {
    const std::uint32_t keep = n > kWindowSize ? n - kWindowSize : 0;
    const std::uint8_t* kept = w.out + (keep - w.outBase);
    const auto keptAt = reinterpret_cast<std::uintptr_t>(kept);
    // Into the own window first: a lend may move the room lent before (a
    // buffer grown) or refuse.
    if (kept != w.window) std::memmove(w.window, kept, n - keep);
    std::uint32_t size = 0;
    std::uint8_t* room = lendRoom(w, size);
    w.outBase = keep;
    if (room == nullptr) {
        w.out = w.window;
        w.outCapacity = kOutCapacity;
    } else {
        w.out = room - (w.flushed - keep);
        w.outCapacity = (w.flushed - keep) + size;
        // A room right after the last (a sink's one buffer) has the history
        // in front of it already.
        if (reinterpret_cast<std::uintptr_t>(w.out) != keptAt) std::memcpy(w.out, w.window, n - keep);
    }
    placeOutput(w, io);
}

// Slides the windows so that a whole group fits: false when the source
// failed. May count the stream positions from a later origin: p then moves
// back by io.rebasedBy.
bool slideWindows(Windows& w, DecodeIo& io, std::uint32_t p, std::uint32_t n) noexcept {
    io.rebasedBy = 0;
    if (p > io.refillAt && !loadMore(w, io, p)) return false;
    if (n > io.flushAt) {
        flush(w, n);
        placeNext(w, io, n);
    }
    return true;
}

// The items of one group near an end of the stream, the result or a window,
// each tested against the ends: the stream's real end decides its fate.
Fault decodeNearEnd(const DecodeIo& io, std::uint32_t declared, std::uint32_t flags, std::uint32_t& pAt,
                    std::uint32_t& nAt) noexcept {
    std::uint32_t p = pAt;
    std::uint32_t n = nAt;
    Fault fault = Fault::none;
    for (std::uint32_t j = 0; j < kGroupItems; ++j) {
        if (matchFlag(flags, j) == 0) {
            if (p >= io.streamSize) {
                fault = Fault::itemPastEnd;
                break;
            }
            io.result[n++] = io.stream[p++];
        } else {
            if (io.streamSize - p < 2) {
                fault = Fault::itemPastEnd;
                break;
            }
            const auto [distance, length] = matchFields(io.stream[p], io.stream[p + 1]);
            p += 2;
            if (distance > n) {
                fault = Fault::distanceTooFar;
                break;
            }
            // A last match may reach past the declared size: it is cut there.
            const std::uint32_t wanted = declared - n;
            const std::uint32_t count = length < wanted ? length : wanted;
            copyMatch(io.result, n, distance, count, io.outEnd - n);
            n += count;
        }
        if (p >= io.streamSize || n == declared) break;
    }
    pAt = p;
    nAt = n;
    return fault;
}

// One group whose flag byte was just read at p - 1: by the fast paths where
// the windows (inEnd, outEnd) leave room for a whole group, else item by item.
[[gnu::always_inline]] inline Fault decodeGroup(const DecodeIo& io, std::uint32_t declared, std::uint32_t flags,
                                                std::uint32_t& p, std::uint32_t& n) noexcept {
    if (flags == 0 && io.inEnd - p >= kGroupItems && io.outEnd - n >= kGroupItems) {
        // Eight literals that are all there and all wanted: one word.
        std::memcpy(io.result + n, io.stream + p, kGroupItems);
        p += kGroupItems;
        n += kGroupItems;
        return Fault::none;
    }
    if (io.inEnd - p >= kGroupMargin && io.outEnd - n >= kRoomMargin) {
        // Two matches at most: the literal runs are long enough to pay.
        // Clearing the lowest set bit twice leaves nothing: at most two.
        const std::uint32_t rest = flags & (flags - 1);
        const bool fine = (rest & (rest - 1)) == 0 ? decodeLiteralRuns(io.stream, p, io.result, n, flags)
                                                    : decodeWholeGroup(io.stream, p, io.result, n, flags);
        return fine ? Fault::none : Fault::distanceTooFar;
    }
    return decodeNearEnd(io, declared, flags, p, n);
}

// The fast loop's items, far from every end and past the first kWindowSize
// result bytes, where no match can reach before the first: no item needs a
// test. Pointers rather than positions, so that the loop keeps few values
// across the progress call.

// An 8- or 16-byte copy through a register.
[[gnu::always_inline]] inline void copy8(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    std::uint64_t word;
    std::memcpy(&word, src, 8);
    std::memcpy(dst, &word, 8);
}
[[gnu::always_inline]] inline void copy16(std::uint8_t* dst, const std::uint8_t* src) noexcept {
    std::uint8_t word[16];
    std::memcpy(word, src, 16);
    std::memcpy(dst, word, 16);
}

// One match at out from its two bytes at in; its length goes to length.
[[gnu::always_inline]] inline void fastMatch(const std::uint8_t* in, std::uint8_t* out,
                                             std::uint32_t& length) noexcept {
    const std::uint32_t word = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
    const auto [distance, count] = matchFields(word & 0xFF, word >> 8);
    length = count;
    if (distance < 16) {
        copyMatch(out, 0, distance, count, kCopyReach);
    } else {
        copy16(out, out - distance);
        if (count > 16) copy16(out + 16, out + 16 - distance);
    }
}

// Item j of a group with matches and literals mixed: every item the same
// steps, the source and the length chosen without a branch, as the flag bits
// of mixed data follow no pattern a predictor could learn.
template <std::uint32_t j>
[[gnu::always_inline]] inline void fastItem(const std::uint8_t*& in, std::uint8_t*& out,
                                            std::uint32_t flags) noexcept {
    // Masks rather than conditions, which the compiler turns into branches:
    // all ones for a match.
    const std::intptr_t mask = static_cast<std::int32_t>(flags << (31 - j)) >> 31;
    // Both bytes in one load, which the compiler does not merge on its own.
    const std::uint32_t word = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
    const auto [distance, count] = matchFields(word & 0xFF, word >> 8);
    // A match 16 bytes back or nearer takes the pattern copy; the first test
    // is false for nearly every literal.
    if (distance <= 16 && mask != 0) [[unlikely]] {
        copyMatch(out, 0, distance, count, kCopyReach);
    } else {
        const std::uint8_t* src = in + (mask & ((out - distance) - in));
        copy16(out, src);
        copy16(out + 16, src + 16);
    }
    out += 1 + (mask & static_cast<std::intptr_t>(count - 1));
    in += 1 - mask;
}

template <std::uint32_t... j>
[[gnu::always_inline]] inline void fastItems(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t flags,
                                             std::integer_sequence<std::uint32_t, j...>) noexcept {
    (fastItem<j>(in, out, flags), ...);
}

[[gnu::always_inline]] inline void fastMixedGroup(const std::uint8_t*& in, std::uint8_t*& out,
                                                  std::uint32_t flags) noexcept {
    fastItems(in, out, flags, std::make_integer_sequence<std::uint32_t, kGroupItems>{});
}

// Groups from p, n for as long as a whole group fits in both windows (a
// flag byte at most fastP, a result at most fastN) and one progress call
// each, as decodeGroups makes.
void decodeFast(const DecodeIo& io, std::uint32_t fastP, std::uint32_t fastN, std::uint32_t& pAt,
                std::uint32_t& nAt, StatusPanel& status) noexcept {
    const std::uint8_t* const stream = io.stream;
    std::uint8_t* const result = io.result;
    const std::uint8_t* in = stream + pAt;
    std::uint8_t* out = result + nAt;
    const std::uint8_t* const inLast = stream + fastP;
    const std::uint8_t* const outLast = result + fastN;
    const std::uint64_t origin = io.origin;
    const std::uint32_t shownShift = io.shownShift;
    const std::uint32_t shownTotal = io.shownTotal;
    while (in <= inLast && out <= outLast) {
        const auto p = static_cast<std::uint32_t>(in - stream);
        status.showProgress(static_cast<std::uint32_t>((origin + p) >> shownShift), shownTotal);
        const std::uint32_t flags = *in++;
        if (flags == 0) {
            copy8(out, in);
            in += kGroupItems;
            out += kGroupItems;
        } else if ((flags & (flags - 1)) == 0) {
            // One match: the literals before it and after it in one word each.
            const auto before = static_cast<std::uint32_t>(std::countr_zero(flags));
            copy8(out, in);
            in += before;
            out += before;
            std::uint32_t length = 0;
            fastMatch(in, out, length);
            in += 2;
            out += length;
            copy8(out, in);
            in += kGroupItems - 1 - before;
            out += kGroupItems - 1 - before;
        } else {
            fastMixedGroup(in, out, flags);
        }
    }
    pAt = static_cast<std::uint32_t>(in - stream);
    nAt = static_cast<std::uint32_t>(out - result);
}

// Decodes groups from stream position p, with n result bytes produced, until
// declared bytes are produced or the stream is used up; one progress call per
// group, and a slide of the windows before a group that could pass their ends.
Fault decodeGroups(Windows& w, DecodeIo& io, std::uint32_t declared, std::uint32_t& pAt, std::uint32_t& nAt,
                   StatusPanel& status) noexcept {
    std::uint32_t p = pAt;
    std::uint32_t n = nAt;
    // A copy in locals: the progress call could write through a reference,
    // and reloading the fields every group costs the decoder its speed.
    DecodeIo at = io;
    Fault fault = Fault::none;
    while (n < declared && p < at.streamSize && fault == Fault::none) {
        if (p > at.refillAt || n > at.flushAt) {
            if (!slideWindows(w, io, p, n)) {
                fault = Fault::readFailed;
                break;
            }
            p -= io.rebasedBy;
            at = io;
            if (p >= at.streamSize) break;
        }
        // The fast loop while a whole group fits, past the first window's
        // worth of result; the loop below at the ends.
        const std::uint32_t fastP = at.inEnd - kGroupMargin - 1;
        const std::uint32_t fastN = at.outEnd - kRoomMargin;
        if (n >= kWindowSize && at.inEnd >= kGroupMargin + 1 && p <= fastP && at.outEnd >= kRoomMargin &&
            n <= fastN) {
            decodeFast(at, fastP, fastN, p, n, status);
            continue;
        }
        status.showProgress(static_cast<std::uint32_t>((at.origin + p) >> at.shownShift), at.shownTotal);
        const std::uint32_t flags = at.stream[p++];
        fault = decodeGroup(at, declared, flags, p, n);
    }
    if (fault == Fault::none && n < declared) fault = Fault::endedEarly;
    pAt = p;
    nAt = n;
    return fault;
}

// Reads the header, painting the title once it is in; the declared size goes
// to declared.
Outcome readHeader(ByteSource source, std::uint64_t streamSize, std::uint8_t (&header)[kHeaderSize],
                   std::uint32_t& declared, StatusPanel& status, const char* title) noexcept {
    std::uint32_t got = 0;
    Outcome why;
    if (!readFully(source, header, streamSize < kHeaderSize ? static_cast<std::uint32_t>(streamSize) : kHeaderSize,
                   got, why)) {
        return why;
    }
    if (title != nullptr) {
        status.beginPass();
        status.showTitle(title);
        status.endPass();
    }
    if (got < kHeaderSize) return failed(Fault::shortHeader);
    declared = lengthFieldOf(header);
    return succeeded();
}

// Places the windows over buffer, the header's leading bytes produced, and
// loads the first stream bytes past the header: false when the source failed.
bool openWindows(Windows& w, DecodeIo& io, const std::uint8_t (&header)[kHeaderSize], std::uint32_t& p,
                 std::uint32_t& n) noexcept {
    std::memcpy(w.in, header, kHeaderSize);
    n = w.declared < kMinMatch ? w.declared : kMinMatch;
    w.out = w.window;
    w.outCapacity = kOutCapacity;
    std::memcpy(w.out, header + kLeadingBytesAt, n);
    p = kHeaderSize;
    // The progress of a stream too long for 32 bits is shown in units of
    // two, four or more bytes.
    while ((w.streamEnd >> io.shownShift) > w.positionLimit) ++io.shownShift;
    placeEnd(w, io);
    io.inEnd = kHeaderSize;
    placeNext(w, io, n);
    // Nothing of the stream past the header is loaded yet.
    if (w.streamEnd > kHeaderSize && n < w.declared && !loadMore(w, io, p)) return false;
    placeInput(w, io);
    return true;
}

}  // namespace

Outcome expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink, std::uint32_t& expandedSize,
                   StatusPanel status, const char* title) noexcept {
    return decoder_detail::expandFrom(source, streamSize, sink, expandedSize, status, title,
                                      decoder_detail::kPositionLimit);
}

Outcome decoder_detail::expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                   std::uint32_t& expandedSize, StatusPanel status, const char* title,
                                   std::uint32_t positionLimit) noexcept {
    if (positionLimit < kSmallestPositionLimit) positionLimit = kSmallestPositionLimit;
    std::uint8_t header[kHeaderSize] = {};
    std::uint32_t declared = 0;
    const Outcome headed = readHeader(source, streamSize, header, declared, status, title);
    if (!headed.ok()) return headed;
    expandedSize = declared;
    if (declared > mostProducible(streamSize)) return failed(Fault::impossibleSize);
    // Both windows in one allocation.
    HeapBytes buffer = allocateBytes(kInCapacity + kOutCapacity);
    if (!buffer) return failed(Fault::outOfMemory);

    Windows w;
    w.source = source;
    w.sink = sink;
    w.in = buffer.get();
    w.window = buffer.get() + kInCapacity;
    w.declared = declared;
    w.streamEnd = streamSize;
    w.positionLimit = positionLimit;
    DecodeIo io;
    std::uint32_t p = 0;
    std::uint32_t n = 0;
    Fault fault = openWindows(w, io, header, p, n) ? Fault::none : Fault::readFailed;

    status.beginPass();
    if (fault == Fault::none) fault = decodeGroups(w, io, declared, p, n, status);
    status.showEnd();
    status.endPass();
    // A source that failed says why itself.
    if (fault == Fault::readFailed) return w.readWhy;
    if (fault != Fault::none) return failed(fault);
    flush(w, n);
    return succeeded();
}

}  // namespace zum
