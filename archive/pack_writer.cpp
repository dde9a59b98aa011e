#include "archive/pack_writer.h"

#include <cassert>
#include <string>

#include "base/file_io.h"
#include "base/path.h"
#include "base/shell.h"
#include "base/tuning.h"
#include "codec/encoder.h"

namespace zum {
namespace {

// The archive ends a name at its first LF, so a name cannot hold one. Only a
// POSIX file name can; it is written with each LF as "_" so that the headers
// and data after it stay where the format puts them.
std::string entryName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '\n') c = '_';
    }
    return out;
}

void storeBE32(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint64_t entryLength(const DropJob& job) noexcept {
    return job.packed ? job.packedSize : job.streamCheck.length;
}

// The pack file as the coder's sink when a stream is coded again into it.
struct PackSink {
    std::FILE* file = nullptr;
    StreamCheck check;
    Outcome why;  // the first failed write
};

void writeToPack(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    auto& sink = *static_cast<PackSink*>(context);
    addToCheck(sink.check, data, size);
    if (sink.why.ok()) sink.why = writeAll(sink.file, std::span<const std::uint8_t>(data, size));
}

// A stream's length field is never rewritten inside the pack: a stream that
// would need it differs from the job's, and its check says so.
void rewriteNothing(void*, const std::uint8_t*, std::uint32_t) noexcept {}

// Copies the job's stream from its ".zum" file into the pack. copied is
// false when the file no longer holds it (a later job or entry of the same
// name replaced it): the bytes written then are to be overwritten. Fails only
// when a write to the pack fails.
Outcome copyFromZum(std::FILE* pack, const DropJob& job, std::span<std::uint8_t> chunk, bool& copied) noexcept {
    copied = false;
    FileLength measured;
    if (!job.zumWritten || !measureFile(job.outPath.c_str(), measured).ok() ||
        measured.bytes != job.streamCheck.length) {
        return succeeded();
    }
    FilePtr zum;
    if (!openForReading(job.outPath.c_str(), zum).ok()) return succeeded();
    StreamCheck check;
    const auto size = static_cast<std::uint32_t>(chunk.size());
    for (std::uint64_t left = measured.bytes; left > 0;) {
        Outcome read;
        const std::uint32_t wanted = left < size ? static_cast<std::uint32_t>(left) : size;
        const std::uint32_t got = readUpTo(zum.get(), chunk.data(), wanted, read);
        if (!read.ok() || got == 0) return succeeded();
        left -= got;
        addToCheck(check, chunk.data(), got);
        if (const Outcome why = writeAll(pack, std::span<const std::uint8_t>(chunk.data(), got)); !why.ok()) {
            return why;
        }
    }
    copied = check == job.streamCheck;
    return succeeded();
}

// Writes the job's stream at offset: copied from its ".zum" file, or coded
// again from its source where that file does not hold it. Fails when
// neither gives exactly the stream the job was counted with.
Outcome writeStreamedEntry(std::FILE* pack, const DropJob& job, std::uint64_t offset,
                           std::span<std::uint8_t> chunk) noexcept {
    bool copied = false;
    if (const Outcome why = copyFromZum(pack, job, chunk, copied); !why.ok() || copied) return why;
    if (const Outcome why = seekFile(pack, offset); !why.ok()) return why;
    PackSink sink;
    sink.file = pack;
    std::uint64_t length = 0;
    int error = 0;
    if (!compressFileTo(job.sourcePath.c_str(), ByteSink{&sink, writeToPack, rewriteNothing}, length, nullptr,
                        &error)) {
        return outcomeOfCodecError(error);
    }
    if (!sink.why.ok()) return sink.why;
    // A source that changed since gives another stream: no entry is better
    // than a wrong one.
    return sink.check == job.streamCheck ? succeeded() : failed(Fault::changedSinceCompressed);
}

// Count, headers, then the data in a second loop over the same jobs, each
// stream freed as soon as it is written. Fails when a write failed; the
// streams are freed all the same.
Outcome writeEntries(std::FILE* file, std::span<DropJob> jobs, std::uint8_t packedCount) {
    Outcome why = writeAll(file, std::span<const std::uint8_t>(&packedCount, 1));
    std::uint64_t at = 1;
    for (const DropJob& job : jobs) {
        if (!holdsStream(job) || !why.ok()) continue;
        const std::string name = entryName(job.name);
        std::uint8_t tail[5] = {'\n'};
        storeBE32(tail + 1, static_cast<std::uint32_t>(entryLength(job)));
        why = writeAll(file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                           name.size()));
        if (why.ok()) why = writeAll(file, tail);
        at += name.size() + sizeof tail;
    }
    bool anyStreamed = false;
    for (const DropJob& job : jobs) anyStreamed = anyStreamed || job.streamed;
    // One buffer for the whole pack's copies; where it cannot be had, a
    // smaller one on the stack does the same work in more reads.
    const HeapBytes copyBuffer = anyStreamed ? allocateBytes(kCopyBuffer) : nullptr;
    std::uint8_t fallback[kFallbackCopyBuffer];
    const std::span<std::uint8_t> chunk =
        copyBuffer ? std::span<std::uint8_t>(copyBuffer.get(), kCopyBuffer) : std::span<std::uint8_t>(fallback);
    for (DropJob& job : jobs) {
        if (!holdsStream(job)) continue;
        // After a failed write (a full disk) the rest is only freed.
        if (why.ok() && job.packed) {
            why = writeAll(file, std::span<const std::uint8_t>(job.packed.get(), job.packedSize));
        } else if (why.ok()) {
            why = writeStreamedEntry(file, job, at, chunk);
        }
        at += entryLength(job);
        job.packed.reset();
    }
    return why;
}

void releaseStreams(std::span<DropJob> jobs) noexcept {
    for (DropJob& job : jobs) {
        job.packed.reset();
        job.streamed = false;
    }
}

}  // namespace

std::string packPathIn(std::string_view resultDir) { return joinPath(resultDir, "pack.zub"); }

Outcome writePack(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount) noexcept {
    return writePackWithLimit(resultDir, jobs, packedCount, kLargestPackEntry);
}

Outcome writePackWithLimit(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount,
                           std::uint64_t largestEntry) noexcept {
#ifndef NDEBUG
    std::uint32_t holding = 0;
    for (const DropJob& job : jobs) holding += holdsStream(job) ? 1u : 0u;
    assert(holding == packedCount && "the count byte must equal the number of headers");
#endif
    const std::string path = packPathIn(resultDir);
    bool fits = true;
    for (const DropJob& job : jobs) fits = fits && (!holdsStream(job) || entryLength(job) <= largestEntry);
    OutputFile pack;
    // Not even created when an entry does not fit: a size that wraps would
    // misplace every entry after it.
    Outcome why = fits ? createForWriting(path.c_str(), pack) : failed(Fault::tooLarge);
    // A failed write or close removes the partial archive.
    if (why.ok()) why = finishWriting(pack, path.c_str(), writeEntries(pack.file.get(), jobs, packedCount));
    releaseStreams(jobs);
    return why;
}

}  // namespace zum
