#include "tests/support/memory_stream.h"

#include <cstring>

namespace zum {
namespace {

std::uint32_t readMemory(void* context, std::uint8_t* out, std::uint32_t size, Outcome&) noexcept {
    auto& reader = *static_cast<MemoryReader*>(context);
    const std::size_t left = reader.bytes.size() - reader.at;
    const std::uint32_t count = left < size ? static_cast<std::uint32_t>(left) : size;
    if (count > 0) std::memcpy(out, reader.bytes.data() + reader.at, count);
    reader.at += count;
    return count;
}

// Room for size more bytes, or false with failed set.
bool makeRoom(MemoryWriter& writer, std::uint32_t size) noexcept {
    if (size <= writer.capacity - writer.size) return true;
    // Grown by half again, computed in 64 bits: a buffer of 4 GiB or more
    // cannot be had with 32-bit sizes.
    const std::uint64_t wanted = std::uint64_t{writer.size} + size;
    std::uint64_t grown = std::uint64_t{writer.capacity} + writer.capacity / 2;
    if (grown < wanted) grown = wanted;
    if (grown > 0xFFFFFFFFull) grown = wanted;
    if (wanted > 0xFFFFFFFFull) {
        writer.failed = true;
        return false;
    }
    if (!writer.bytes) {
        writer.bytes = allocateBytes(static_cast<std::uint32_t>(grown));
        if (!writer.bytes) {
            writer.failed = true;
            return false;
        }
    } else if (!resizeBytes(writer.bytes, static_cast<std::uint32_t>(grown))) {
        writer.failed = true;
        return false;
    }
    writer.capacity = static_cast<std::uint32_t>(grown);
    return true;
}

void writeMemory(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<MemoryWriter*>(context);
    if (writer.failed || size == 0) return;
    if (!makeRoom(writer, size)) return;
    std::memcpy(writer.bytes.get() + writer.size, data, size);
    writer.size += size;
}

void rewriteMemory(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& writer = *static_cast<MemoryWriter*>(context);
    if (writer.failed || size > writer.size) return;
    std::memcpy(writer.bytes.get(), data, size);
}

}  // namespace

ByteSource sourceOf(MemoryReader& reader) noexcept { return ByteSource{&reader, readMemory}; }

ByteSink sinkOf(MemoryWriter& writer) noexcept { return ByteSink{&writer, writeMemory, rewriteMemory}; }

}  // namespace zum
