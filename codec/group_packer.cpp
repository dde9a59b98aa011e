#include "codec/group_packer.h"

#include <array>
#include <bit>
#include <cstring>

#include "codec/tuning.h"

namespace zum {
namespace {

// The matches a flag byte marks: a table, since std::popcount without a
// popcount instruction in the target is a call.
constexpr auto kMatchesIn = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::uint32_t flags = 0; flags < 256; ++flags) table[flags] = static_cast<std::uint8_t>(std::popcount(flags));
    return table;
}();

}  // namespace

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
    GroupWriter w{p.out, p.length, p.flagAt, 0};
    std::uint32_t pos = p.pos;
    std::uint32_t j = p.j;
    if (j != kGroupItems) w.flags = w.out[w.flagAt];
    const CodedItem* next = items.data();
    const CodedItem* const last = next + items.size();
    // Whole groups with an item after them, without a branch per item: a
    // literal's second byte is overwritten by what follows it.
    while (j == kGroupItems && last - next > static_cast<std::ptrdiff_t>(kGroupItems)) {
        if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
        beginGroup(w);
        for (std::uint32_t k = 0; k < kGroupItems; ++k) {
            const CodedItem item = next[k];
            putItem(w, k, item.value, item.length);
            pos += item.length;
        }
        endGroup(w);
        next += kGroupItems;
    }
    for (const CodedItem item : std::span<const CodedItem>(next, last)) {
        if (j == kGroupItems) {
            if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
            beginGroup(w);
            j = 0;
        }
        if (item.length > 1) {
            putMatch(w, j, item.value, item.length);
        } else {
            putLiteral(w, static_cast<std::uint8_t>(item.value));
        }
        pos += item.length;
        if (++j == kGroupItems) endGroup(w);
    }
    if (j != kGroupItems) endGroup(w);
    p.length = w.length;
    p.pos = pos;
    p.flagAt = w.flagAt;
    p.j = j;
    if (p.sink != nullptr && p.length >= kFlushAt) writeClosed(p);
}

// The same for a run the workers packed: an open group is filled item by
// item, then whole groups are stitched from the run's bytes, a flag byte
// made of eight lengths and one copy each, and the rest goes one by one.
void packPackedItems(void* context, const PackedItems& run) {
    GroupPacker& p = *static_cast<GroupPacker*>(context);
    GroupWriter w{p.out, p.length, p.flagAt, 0};
    std::uint32_t j = p.j;
    if (j != kGroupItems) w.flags = w.out[w.flagAt];
    std::uint32_t pos = run.start;
    const std::uint8_t* bytes = run.bytes;
    std::uint32_t i = 0;
    const auto packOne = [&] {
        if (j == kGroupItems) {
            if (p.progress != nullptr) p.progress->showProgress(pos, p.declared);
            beginGroup(w);
            j = 0;
        }
        const std::uint32_t match = run.lengths[i] > 1 ? 1 : 0;
        putStoredItem(w, j, bytes, match);
        bytes += 1 + match;
        pos += run.lengths[i];
        ++i;
        if (++j == kGroupItems) endGroup(w);
    };
    while (j != kGroupItems && i < run.count) packOne();
    // With eight more items after a group, its 16-byte copy stays within the
    // bytes written and read next. In locals of the loop's own, which the
    // progress call cannot reach: the ones above live in memory (packOne's
    // captures), and every byte stored through out may alias p and run.
    if (j == kGroupItems && run.count - i >= 2 * kGroupItems) {
        StatusPanel* const progress = p.progress;
        const std::uint32_t declared = p.declared;
        const std::uint8_t* const lengthsOf = run.lengths;
        const std::uint32_t lastGroup = run.count - 2 * kGroupItems;
        const std::uint8_t* from = bytes;
        GroupWriter g{w.out, w.length};
        std::uint32_t at = pos;
        std::uint32_t k = i;
        do {
            if (progress != nullptr) progress->showProgress(at, declared);
            std::uint64_t lengths;
            std::memcpy(&lengths, lengthsOf + k, sizeof lengths);
            // A length of 2 or more (a match) sets its byte's top bit once
            // 126 is added; each of those bits to bit j of the top byte, the
            // other products falling below it or past bit 63, without
            // carries. The eight lengths (18 at most) sum in the top byte
            // without a carry.
            const std::uint64_t marks = ((lengths + 0x7E7E7E7E7E7E7E7Eull) >> 7) & 0x0101010101010101ull;
            const auto groupFlags = static_cast<std::uint32_t>((marks * 0x0102040810204080ull) >> 56);
            const std::uint32_t size = kGroupItems + kMatchesIn[groupFlags];
            putStoredGroup(g, groupFlags, from, size);
            from += size;
            at += static_cast<std::uint32_t>((lengths * 0x0101010101010101ull) >> 56);
            k += kGroupItems;
        } while (k <= lastGroup);
        bytes = from;
        w.length = g.length;
        pos = at;
        i = k;
    }
    while (i < run.count) packOne();
    if (j != kGroupItems) endGroup(w);
    p.length = w.length;
    p.pos = run.end;
    p.flagAt = w.flagAt;
    p.j = j;
    if (p.sink != nullptr && p.length >= kFlushAt) writeClosed(p);
}

}  // namespace zum
