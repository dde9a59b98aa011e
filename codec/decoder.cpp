#include "codec/decoder.h"

#include <bit>
#include <cstring>
#include <utility>

#include "base/heap_bytes.h"
#include "codec/match_copy.h"
#include "codec/stream_format.h"
#include "codec/tuning.h"

namespace zum {
namespace {

using match_copy::copy16;
using match_copy::copy8;
using match_copy::copyMatch;
using match_copy::kCopyReach;

// The most data bytes a stream of streamSize bytes can stand for: the
// leading bytes, then groups of eight 18-byte matches in kLargestGroup bytes
// each, then a last short group. A declared size above this can only fail,
// so it fails before anything is allocated.
std::uint64_t mostProducible(std::uint64_t streamSize) noexcept {
    const std::uint64_t rest = streamSize - kHeaderSize;
    const std::uint64_t fullGroups = rest / kLargestGroup;
    const std::uint64_t tail = rest % kLargestGroup;
    std::uint64_t most = kMinMatch + fullGroups * kGroupItems * kMaxMatch;
    if (tail > 0) most += (tail - 1) / 2 * kMaxMatch + (tail - 1) % 2;
    return most;
}

// The margins a whole group needs past its flag byte so that the fast loop
// tests no end: its last item's two bytes lie at most 2 * (kGroupItems - 1)
// after the flag byte's next, and its copy reads kCopyReach from there; its
// result begins at most (kGroupItems - 1) * kMaxMatch into the group's and
// its copy writes kCopyReach from there. The margins are a whole group's and
// one copy's reach.
constexpr std::uint32_t kGroupMargin = 2 * kGroupItems + kCopyReach;
constexpr std::uint32_t kRoomMargin = kGroupItems * kMaxMatch + kCopyReach;
static_assert(kGroupMargin == 48 && kRoomMargin == 176,
              "the buffers' sizes follow the margins: measure a change of them");
static_assert(kGroupMargin >= 2 * (kGroupItems - 1) + kCopyReach);
static_assert(kRoomMargin >= (kGroupItems - 1) * kMaxMatch + kCopyReach);

// kOutBlock result bytes between two flushes, beyond the window kept
// behind; kInBlock stream bytes between two refills (codec/tuning.h).
constexpr std::uint32_t kOutCapacity = kWindowSize + kOutBlock + 2 * kRoomMargin;
constexpr std::uint32_t kInCapacity = kInBlock + 2 * kGroupMargin;

static_assert(decoder_detail::kSmallestPositionLimit >= 4 * kInCapacity);

// Where the decode reads and writes: windows slid along the stream and the
// result. Positions stay absolute, stream byte p and result byte n; a
// window's first byte is position inBase or outBase, and its bytes are
// reached only through byteAt. The result's window has the 4096 bytes of
// history a match may reach back into in front of byte n. A stream longer
// than 32-bit positions can count is read with its positions counted from a
// later origin (see Windows).
struct DecodeIo {
    const std::uint8_t* in = nullptr;
    std::uint32_t inBase = 0;
    std::uint32_t streamSize = 0;  // the stream's end (lowered when a source ends early), at most the
                                   // position limit when the rest of the stream lies beyond it
    std::uint32_t inEnd = 0;       // the end of the stream bytes loaded
    std::uint8_t* out = nullptr;
    std::uint32_t outBase = 0;
    std::uint32_t outEnd = 0;  // the end of the room for result bytes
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

// Position at of a window whose first byte is position base: the one place
// where a position becomes a pointer, and only for base <= at <= the
// window's end. A pointer to a window's position 0, when the window starts
// later, would lie outside its buffer, and on a 32-bit target could wrap.
template <typename Byte>
[[gnu::always_inline]] inline Byte* byteAt(Byte* window, std::uint32_t base, std::uint32_t at) noexcept {
    return window + (at - base);
}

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
    std::uint8_t* window = nullptr;  // DecodeIo::out: kOutCapacity bytes
    std::uint32_t flushed = 0;       // result bytes handed to the sink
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

// Moves the stream's bytes from p on to the window's start and loads more
// after them.
bool loadMore(Windows& w, DecodeIo& io, std::uint32_t p) noexcept {
    const std::uint32_t kept = io.inEnd - p;
    std::memmove(w.in, byteAt(w.in, io.inBase, p), kept);
    io.inBase = p;
    if (p >= w.positionLimit / 2 && w.streamEnd - io.origin > w.positionLimit) {
        io.origin += p;
        io.inEnd -= p;
        io.rebasedBy = p;
        io.inBase = 0;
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
    io.refillAt = io.inEnd < io.streamSize ? io.inEnd - kGroupMargin : 0xFFFFFFFFu;
    return true;
}

void flush(Windows& w, const DecodeIo& io, std::uint32_t n) noexcept {
    w.sink.write(w.sink.context, byteAt(io.out, io.outBase, w.flushed), n - w.flushed);
    w.flushed = n;
}

// Moves the history a match may reach back into (and any bytes not yet
// flushed: those of the header) to the window's start, for the result from
// n on.
void placeNext(const Windows& w, DecodeIo& io, std::uint32_t n) noexcept {
    const std::uint32_t keep = n > kWindowSize ? n - kWindowSize : 0;
    std::memmove(w.window, byteAt(io.out, io.outBase, keep), n - keep);
    io.outBase = keep;
    const std::uint64_t end = std::uint64_t{keep} + kOutCapacity;
    io.outEnd = end < w.declared ? static_cast<std::uint32_t>(end) : w.declared;
    io.flushAt = io.outEnd < w.declared ? io.outEnd - kRoomMargin : 0xFFFFFFFFu;
}

// Slides the windows so that a whole group fits: false when the source
// failed. May count the stream positions from a later origin: p then moves
// back by io.rebasedBy.
bool slideWindows(Windows& w, DecodeIo& io, std::uint32_t p, std::uint32_t n) noexcept {
    io.rebasedBy = 0;
    if (p > io.refillAt && !loadMore(w, io, p)) return false;
    if (n > io.flushAt) {
        flush(w, io, n);
        placeNext(w, io, n);
    }
    return true;
}

// The careful loop: the items of one group whose flag byte was just read at
// p - 1, near an end of the stream, the result or a window, or within the
// first window's worth of result, each item tested against the ends and the
// result's start. The stream's real end decides its fate.
Fault decodeNearEnd(const DecodeIo& io, std::uint32_t declared, std::uint32_t flags, std::uint32_t& pAt,
                    std::uint32_t& nAt) noexcept {
    std::uint32_t p = pAt;
    std::uint32_t n = nAt;
    if (flags == 0 && io.inEnd - p >= kGroupItems && io.outEnd - n >= kGroupItems) {
        // Eight literals, all there and all wanted (the first window of an
        // incompressible input): one copy.
        std::memcpy(byteAt(io.out, io.outBase, n), byteAt(io.in, io.inBase, p), kGroupItems);
        pAt = p + kGroupItems;
        nAt = n + kGroupItems;
        return Fault::none;
    }
    Fault fault = Fault::none;
    for (std::uint32_t j = 0; j < kGroupItems; ++j) {
        if (matchFlag(flags, j) == 0) {
            if (p >= io.streamSize) {
                fault = Fault::itemPastEnd;
                break;
            }
            *byteAt(io.out, io.outBase, n++) = *byteAt(io.in, io.inBase, p++);
        } else {
            if (io.streamSize - p < 2) {
                fault = Fault::itemPastEnd;
                break;
            }
            const std::uint8_t* item = byteAt(io.in, io.inBase, p);
            const auto [distance, length] = matchFields(item[0], item[1]);
            p += 2;
            if (distance > n) {
                fault = Fault::distanceTooFar;
                break;
            }
            // A last match may reach past the declared size: it is cut there.
            const std::uint32_t wanted = declared - n;
            const std::uint32_t count = length < wanted ? length : wanted;
            copyMatch(byteAt(io.out, io.outBase, n), distance, count, io.outEnd - n);
            n += count;
        }
        if (p >= io.streamSize || n == declared) break;
    }
    pAt = p;
    nAt = n;
    return fault;
}

// The fast loop's items, far from every end and past the first kWindowSize
// result bytes, where no match can reach before the first: no item needs a
// test. Pointers inside the windows rather than positions, so that the loop
// keeps few values across the progress call.

// One match at out from its two bytes at in; its length goes to length.
[[gnu::always_inline]] inline void fastMatch(const std::uint8_t* in, std::uint8_t* out,
                                             std::uint32_t& length) noexcept {
    const std::uint32_t word = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
    const auto [distance, count] = matchFields(word & 0xFF, word >> 8);
    length = count;
    if (distance < 16) {
        copyMatch(out, distance, count, kCopyReach);
    } else {
        copy16(out, out - distance);
        if (count > 16) copy16(out + 16, out + 16 - distance);
    }
}

// Item j of a group with matches and literals mixed: every item the same
// steps, the source and the length chosen without a branch, as the flag bits
// of mixed data follow no pattern a predictor could learn.
template <std::uint32_t j>
[[gnu::always_inline]] inline void fastItem(const std::uint8_t*& in, std::uint8_t*& out, std::uint32_t flags) noexcept {
    // Masks rather than conditions, which the compiler turns into branches:
    // all ones for a match.
    const std::intptr_t mask = static_cast<std::int32_t>(flags << (31 - j)) >> 31;
    // Both bytes in one load, which the compiler does not merge on its own.
    const std::uint32_t word = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
    const auto [distance, count] = matchFields(word & 0xFF, word >> 8);
    // A match 16 bytes back or nearer takes the pattern copy; the first test
    // is false for nearly every literal.
    if (distance <= 16 && mask != 0) [[unlikely]] {
        copyMatch(out, distance, count, kCopyReach);
    } else {
        // A literal's bytes read as a distance are within the window too,
        // so both sources lie inside their buffers; a select, not a branch.
        const std::uint8_t* matchAt = out - distance;
        const std::uint8_t* src = mask != 0 ? matchAt : in;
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

// Groups from p, n for as long as a whole group fits in both windows (a
// flag byte at most fastP, a result at most fastN) and one progress call
// each, as decodeGroups makes. Not inlined: in a function of its own the
// loop keeps its pointers in registers (the images' and sounds' streams
// decode 5 to 7% faster than inlined into decodeGroups).
[[gnu::noinline]] void decodeFast(const DecodeIo& io, std::uint32_t fastP, std::uint32_t fastN, std::uint32_t& pAt,
                                  std::uint32_t& nAt, StatusPanel& status) noexcept {
    const std::uint8_t* const inFirst = io.in;
    const std::uint8_t* in = byteAt(io.in, io.inBase, pAt);
    std::uint8_t* out = byteAt(io.out, io.outBase, nAt);
    const std::uint8_t* const inLast = byteAt(io.in, io.inBase, fastP);
    std::uint8_t* const outLast = byteAt(io.out, io.outBase, fastN);
    // The stream position of the window's first byte, from the stream's start.
    const std::uint64_t inFrom = io.origin + io.inBase;
    const std::uint32_t shownShift = io.shownShift;
    const std::uint32_t shownTotal = io.shownTotal;
    while (in <= inLast && out <= outLast) {
        const auto shown =
            static_cast<std::uint32_t>((inFrom + static_cast<std::uint64_t>(in - inFirst)) >> shownShift);
        status.showProgress(shown, shownTotal);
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
            fastItems(in, out, flags, std::make_integer_sequence<std::uint32_t, kGroupItems>{});
        }
    }
    pAt = io.inBase + static_cast<std::uint32_t>(in - inFirst);
    nAt = io.outBase + static_cast<std::uint32_t>(out - io.out);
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
        // worth of result; the careful one at the ends.
        const std::uint32_t fastP = at.inEnd - kGroupMargin - 1;
        const std::uint32_t fastN = at.outEnd - kRoomMargin;
        if (n >= kWindowSize && at.inEnd >= kGroupMargin + 1 && p <= fastP && at.outEnd >= kRoomMargin && n <= fastN) {
            decodeFast(at, fastP, fastN, p, n, status);
            continue;
        }
        status.showProgress(static_cast<std::uint32_t>((at.origin + p) >> at.shownShift), at.shownTotal);
        const std::uint32_t flags = *byteAt(at.in, at.inBase, p++);
        fault = decodeNearEnd(at, declared, flags, p, n);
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
    if (!readFully(source, header, streamSize < kHeaderSize ? static_cast<std::uint32_t>(streamSize) : kHeaderSize, got,
                   why)) {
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
    io.in = w.in;
    std::memcpy(w.in, header, kHeaderSize);
    n = w.declared < kMinMatch ? w.declared : kMinMatch;
    io.out = w.window;
    std::memcpy(io.out, header + kLeadingBytesAt, n);
    p = kHeaderSize;
    // The progress of a stream too long for 32 bits is shown in units of
    // two, four or more bytes.
    while ((w.streamEnd >> io.shownShift) > w.positionLimit) ++io.shownShift;
    placeEnd(w, io);
    io.inEnd = kHeaderSize;
    placeNext(w, io, n);
    // Nothing of the stream past the header is loaded yet.
    if (w.streamEnd > kHeaderSize && n < w.declared) return loadMore(w, io, p);
    io.refillAt = 0xFFFFFFFFu;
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
    flush(w, io, n);
    return succeeded();
}

}  // namespace zum
