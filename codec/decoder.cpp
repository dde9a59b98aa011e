#include "codec/decoder.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/path.h"
#include "base/tuning.h"
#include "codec/stream_format.h"

namespace zum {
namespace {

std::uint32_t loadLE32(const std::uint8_t* in) noexcept {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The most data bytes a stream of streamSize bytes can stand for: the leading
// bytes, then groups of eight 18-byte matches in 17 bytes each, then a last
// short group. A declared size above this can only fail, so it fails before
// anything is allocated.
std::uint64_t mostProducible(std::uint64_t streamSize) noexcept {
    const std::uint64_t rest = streamSize - kHeaderSize;
    const std::uint64_t fullGroups = rest / 17;
    const std::uint64_t tail = rest % 17;
    std::uint64_t most = kMinMatch + fullGroups * 8 * kMaxMatch;
    if (tail > 0) most += (tail - 1) / 2 * kMaxMatch + (tail - 1) % 2;
    return most;
}

// kPhase.of[distance][k] is k % distance, for the periods shorter than a word.
struct PhaseTable {
    std::uint8_t of[8][8] = {};
};
constexpr PhaseTable makePhaseTable() {
    PhaseTable table;
    for (std::uint32_t distance = 1; distance < 8; ++distance) {
        for (std::uint32_t k = 0; k < 8; ++k) table.of[distance][k] = static_cast<std::uint8_t>(k % distance);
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
        const std::uint32_t step = 8 - 8 % distance;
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
static_assert(kGroupMargin == 48 && kRoomMargin == 176, "the windows' sizes as they have always been");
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

// Where one decode reads and writes. For a stream in memory into a result of
// its whole declared size, both are whole and never refilled. For a source
// and a sink, both are windows slid along: the stream's bytes from inBase,
// the result's from outBase with the 4096 bytes of history a match may reach
// back into. Positions stay absolute: stream + p is stream byte p, result + n
// result byte n. A stream longer than 32-bit positions can count is read with
// its positions counted from a later origin (see Windows).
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
    // Slides the windows so that a whole group fits: false when the source
    // failed. May count the stream positions from a later origin: p then
    // moves back by rebasedBy. Null for memory.
    bool (*slide)(void* context, DecodeIo& io, std::uint32_t p, std::uint32_t n) noexcept = nullptr;
    std::uint32_t rebasedBy = 0;
    void* context = nullptr;
};

// Decodes groups from stream position p, with n result bytes produced, until
// declared bytes are produced or the stream is used up; one progress call per
// group. The end tests of the fast paths ask the windows (inEnd, outEnd),
// which are the stream's and the result's ends when both are whole; the
// tests that decide a stream's fate ask its real end.
ExpandError decodeGroups(DecodeIo& io, std::uint32_t declared, std::uint32_t& pAt, std::uint32_t& nAt,
                         StatusPanel& status) noexcept {
    std::uint32_t p = pAt;
    std::uint32_t n = nAt;
    // All in locals: the progress call could write through the reference,
    // and reloading them every group costs the memory form its speed.
    const std::uint8_t* stream = io.stream;
    std::uint8_t* result = io.result;
    std::uint32_t streamSize = io.streamSize;
    std::uint32_t inEnd = io.inEnd;
    std::uint32_t outEnd = io.outEnd;
    std::uint32_t refillAt = io.refillAt;
    std::uint32_t flushAt = io.flushAt;
    std::uint64_t origin = io.origin;
    std::uint32_t shownTotal = io.shownTotal;
    const std::uint32_t shownShift = io.shownShift;
    ExpandError failure = ExpandError::none;
    while (n < declared && p < streamSize && failure == ExpandError::none) {
        if (p > refillAt || n > flushAt) {
            if (!io.slide(io.context, io, p, n)) {
                failure = ExpandError::readFailed;
                break;
            }
            p -= io.rebasedBy;
            stream = io.stream;
            result = io.result;
            streamSize = io.streamSize;
            inEnd = io.inEnd;
            outEnd = io.outEnd;
            refillAt = io.refillAt;
            flushAt = io.flushAt;
            origin = io.origin;
            shownTotal = io.shownTotal;
            if (p >= streamSize) break;
        }
        status.showProgress(static_cast<std::uint32_t>((origin + p) >> shownShift), shownTotal);
        const std::uint32_t flags = stream[p++];
        if (flags == 0 && inEnd - p >= kGroupItems && outEnd - n >= kGroupItems) {
            // Eight literals that are all there and all wanted: one word.
            std::memcpy(result + n, stream + p, kGroupItems);
            p += kGroupItems;
            n += kGroupItems;
            continue;
        }
        if (inEnd - p >= kGroupMargin && outEnd - n >= kRoomMargin) {
            // Two matches at most: the literal runs are long enough to pay.
            // Clearing the lowest set bit twice leaves nothing: at most two.
            const std::uint32_t rest = flags & (flags - 1);
            const bool fine = (rest & (rest - 1)) == 0 ? decodeLiteralRuns(stream, p, result, n, flags)
                                                        : decodeWholeGroup(stream, p, result, n, flags);
            if (!fine) failure = ExpandError::distanceTooFar;
            continue;
        }
        for (std::uint32_t j = 0; j < kGroupItems; ++j) {
            if (matchFlag(flags, j) == 0) {
                if (p >= streamSize) {
                    failure = ExpandError::itemPastEnd;
                    break;
                }
                result[n++] = stream[p++];
            } else {
                if (streamSize - p < 2) {
                    failure = ExpandError::itemPastEnd;
                    break;
                }
                const auto [distance, length] = matchFields(stream[p], stream[p + 1]);
                p += 2;
                if (distance > n) {
                    failure = ExpandError::distanceTooFar;
                    break;
                }
                // A last match may reach past the declared size: it is cut there.
                const std::uint32_t wanted = declared - n;
                const std::uint32_t count = length < wanted ? length : wanted;
                copyMatch(result, n, distance, count, outEnd - n);
                n += count;
            }
            if (p >= streamSize || n == declared) break;
        }
    }
    if (failure == ExpandError::none && n < declared) failure = ExpandError::endedEarly;
    pAt = p;
    nAt = n;
    return failure;
}

}  // namespace

HeapBytes expandStream(const std::uint8_t* stream, std::uint32_t streamSize, std::uint32_t& expandedSize,
                       StatusPanel status, ExpandError& error) noexcept {
    error = ExpandError::none;
    if (streamSize < kHeaderSize) {
        error = ExpandError::shortHeader;
        return nullptr;
    }
    const std::uint32_t declared = loadLE32(stream);
    expandedSize = declared;
    if (declared > mostProducible(streamSize)) {
        error = ExpandError::impossibleSize;
        return nullptr;
    }
    HeapBytes out = allocateBytes(declared);
    if (!out) {
        error = ExpandError::outOfMemory;
        return nullptr;
    }
    std::uint32_t n = declared < kMinMatch ? declared : kMinMatch;  // result bytes produced
    for (std::uint32_t i = 0; i < n; ++i) out[i] = stream[4 + i];
    std::uint32_t p = kHeaderSize;  // next stream byte to read

    DecodeIo io;
    io.stream = stream;
    io.streamSize = streamSize;
    io.inEnd = streamSize;
    io.shownTotal = streamSize;
    io.result = out.get();
    io.outEnd = declared;
    status.beginPass();
    error = decodeGroups(io, declared, p, n, status);
    status.showEnd();
    status.endPass();
    if (error != ExpandError::none) return nullptr;
    return out;
}

HeapBytes expandStream(const std::uint8_t* stream, std::uint32_t streamSize, std::uint32_t& expandedSize,
                       StatusPanel status) noexcept {
    ExpandError error = ExpandError::none;
    return expandStream(stream, streamSize, expandedSize, status, error);
}

HeapBytes expandFile(const char* path, std::uint32_t& expandedSize, StatusPanel status, int* error) noexcept {
    // errno is read at the failing call, before any cleanup runs.
    const auto fail = [error](int code) -> HeapBytes {
        if (error != nullptr) *error = code;
        return nullptr;
    };
    FilePtr file = openForReading(path);
    if (!file) return fail(errno);
    std::uint64_t measured = 0;
    if (!measureFile(path, measured)) return fail(errno);
    // Held whole, in 32-bit sizes.
    if (measured > 0xFFFFFFFFu) return fail(EFBIG);
    std::uint32_t length = static_cast<std::uint32_t>(measured);
    HeapBytes buffer = allocateBytes(length);
    if (!buffer) return fail(ENOMEM);
    bool readFailed = false;
    // A file that shrank since it was measured: only the bytes read count.
    length = readUpTo(file.get(), buffer.get(), length, readFailed);
    if (readFailed) return fail(errno);
    file.reset();

    status.beginPass();
    status.showTitle(afterLastSeparator(path));
    status.endPass();

    ExpandError why = ExpandError::none;
    HeapBytes out = expandStream(buffer.get(), length, expandedSize, status, why);
    if (!out) return fail(why == ExpandError::outOfMemory ? ENOMEM : kErrorBrokenStream);
    return out;
}

namespace {

// kOutBlock result bytes between two flushes, beyond the window kept
// behind; kInBlock stream bytes between two refills (base/tuning.h).
constexpr std::uint32_t kOutCapacity = kWindowSize + kOutBlock + 2 * kRoomMargin;
constexpr std::uint32_t kInCapacity = kInBlock + 2 * kGroupMargin;

static_assert(decoder_detail::kSmallestPositionLimit >= 4 * kInCapacity);

// The windows of a decode from a source into a sink. The result is at most
// 4 GiB - 1 bytes, so its positions fit 32 bits; the stream may be longer
// (an incompressible input of nearly 4 GiB). Its positions in DecodeIo are
// then counted from origin, moved up to the window's start once they pass
// half the position limit; the window is far smaller than that half, so
// every position loaded stays below the limit.
struct Windows {
    ByteSource source;
    ByteSink sink;
    std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;
    std::uint32_t inBase = 0;
    std::uint32_t outBase = 0;
    std::uint32_t flushed = 0;  // result bytes handed to the sink
    std::uint32_t declared = 0;
    std::uint64_t streamEnd = 0;  // from the stream's start (lowered when the source ends early)
    std::uint32_t positionLimit = decoder_detail::kPositionLimit;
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
    const std::uint64_t end = std::uint64_t{w.outBase} + kOutCapacity;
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
    if (!readFully(w.source, w.in + kept, wanted, got)) return false;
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

bool slideWindows(void* context, DecodeIo& io, std::uint32_t p, std::uint32_t n) noexcept {
    auto& w = *static_cast<Windows*>(context);
    io.rebasedBy = 0;
    if (p > io.refillAt && !loadMore(w, io, p)) return false;
    if (n > io.flushAt) {
        flush(w, n);
        const std::uint32_t keep = n > kWindowSize ? n - kWindowSize : 0;
        std::memmove(w.out, w.out + (keep - w.outBase), n - keep);
        w.outBase = keep;
        placeOutput(w, io);
    }
    return true;
}

}  // namespace

ExpandError expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink, std::uint32_t& expandedSize,
                       StatusPanel status, const char* title) noexcept {
    return decoder_detail::expandFrom(source, streamSize, sink, expandedSize, status, title,
                                      decoder_detail::kPositionLimit);
}

ExpandError decoder_detail::expandFrom(ByteSource source, std::uint64_t streamSize, ByteSink sink,
                                       std::uint32_t& expandedSize, StatusPanel status, const char* title,
                                       std::uint32_t positionLimit) noexcept {
    if (positionLimit < kSmallestPositionLimit) positionLimit = kSmallestPositionLimit;
    std::uint8_t header[kHeaderSize] = {};
    std::uint32_t got = 0;
    if (!readFully(source, header, streamSize < kHeaderSize ? static_cast<std::uint32_t>(streamSize) : kHeaderSize,
                   got)) {
        return ExpandError::readFailed;
    }
    if (title != nullptr) {
        status.beginPass();
        status.showTitle(title);
        status.endPass();
    }
    if (got < kHeaderSize) return ExpandError::shortHeader;
    const std::uint32_t declared = loadLE32(header);
    expandedSize = declared;
    if (declared > mostProducible(streamSize)) return ExpandError::impossibleSize;
    // Both windows in one allocation.
    HeapBytes buffer = allocateBytes(kInCapacity + kOutCapacity);
    if (!buffer) return ExpandError::outOfMemory;

    Windows w;
    w.source = source;
    w.sink = sink;
    w.in = buffer.get();
    w.out = buffer.get() + kInCapacity;
    w.declared = declared;
    w.streamEnd = streamSize;
    w.positionLimit = positionLimit;
    std::memcpy(w.in, header, kHeaderSize);
    std::uint32_t n = declared < kMinMatch ? declared : kMinMatch;
    std::memcpy(w.out, header + 4, n);
    std::uint32_t p = kHeaderSize;

    DecodeIo io;
    // The progress of a stream too long for 32 bits is shown in units of
    // two, four or more bytes.
    while ((streamSize >> io.shownShift) > positionLimit) ++io.shownShift;
    placeEnd(w, io);
    io.inEnd = kHeaderSize;
    io.slide = slideWindows;
    io.context = &w;
    placeOutput(w, io);
    // Nothing of the stream past the header is loaded yet.
    ExpandError error = ExpandError::none;
    if (streamSize > kHeaderSize && n < declared && !loadMore(w, io, p)) error = ExpandError::readFailed;
    if (error == ExpandError::none) placeInput(w, io);

    status.beginPass();
    if (error == ExpandError::none) error = decodeGroups(io, declared, p, n, status);
    status.showEnd();
    status.endPass();
    if (error == ExpandError::none) flush(w, n);
    return error;
}

ExpandError expandFileTo(const char* path, ByteSink sink, std::uint32_t& expandedSize, StatusPanel status,
                         int* error) noexcept {
    // errno is read at the failing call, before any cleanup runs.
    const auto fail = [error](ExpandError why, int code) {
        if (error != nullptr) *error = code;
        return why;
    };
    FilePtr file = openForReading(path);
    if (!file) return fail(ExpandError::readFailed, errno);
    std::uint64_t length = 0;
    if (!measureFile(path, length)) return fail(ExpandError::readFailed, errno);
    FileReader reader{file.get(), length};
    const char* title = afterLastSeparator(path).data();
    const ExpandError why = expandFrom(sourceOf(reader), length, sink, expandedSize, status, title);
    if (why == ExpandError::none) return why;
    if (why == ExpandError::readFailed) return fail(why, reader.error);
    return fail(why, why == ExpandError::outOfMemory ? ENOMEM : kErrorBrokenStream);
}

}  // namespace zum
