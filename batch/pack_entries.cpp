#include "batch/pack_entries.h"

#include <cassert>
#include <string>

#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/tuning.h"
#include "batch/drop_batch.h"
#include "batch/file_compress.h"
#include "batch/notices.h"
#include "codec/encoder.h"

namespace zum {
namespace {

// The jobs of the pack's entries, and the one buffer their copies share.
struct PackSources {
    const DropJob* jobs[kMaxDropPaths] = {};
    HeapBytes copyBuffer;
    bool bufferTaken = false;
};

enum class Copy { done, notThere, writeFailed };

// Copies the job's stream from its ".zum" file into the pack. notThere when
// the file no longer holds it (a later job or entry of the same name replaced
// it): the bytes written then are to be overwritten.
Copy copyFromZum(EntryOutput& out, const DropJob& job, std::span<std::uint8_t> chunk) noexcept {
    FileLength measured;
    if (!job.zumWritten || !measureFile(job.outPath.c_str(), measured).ok() ||
        measured.bytes != job.streamCheck.length) {
        return Copy::notThere;
    }
    FilePtr zum;
    if (!openForReading(job.outPath.c_str(), zum).ok()) return Copy::notThere;
    const ByteSink sink = sinkOf(out);
    const auto size = static_cast<std::uint32_t>(chunk.size());
    for (std::uint64_t left = measured.bytes; left > 0;) {
        Outcome read;
        const std::uint32_t wanted = left < size ? static_cast<std::uint32_t>(left) : size;
        const std::uint32_t got = readUpTo(zum.get(), chunk.data(), wanted, read);
        if (!read.ok() || got == 0) return Copy::notThere;
        left -= got;
        sink.write(sink.context, chunk.data(), got);
        if (!out.why.ok()) return Copy::writeFailed;
    }
    return out.check == job.streamCheck ? Copy::done : Copy::notThere;
}

// The source coded again into the pack, on this thread alone, with memory
// of its own that goes with it.
Outcome codeAgain(EntryOutput& out, const DropJob& job) noexcept {
    EncoderContextPtr context = createEncoderContext(1);
    if (!context) return failed(Fault::outOfMemory);
    std::uint64_t length = 0;
    const Outcome coded = compressFileTo(*context, job.sourcePath.c_str(), sinkOf(out), length, nullptr);
    if (!coded.ok() || !out.why.ok()) return coded;
    // A source that changed since gives another stream: no entry is better
    // than a wrong one.
    return out.check == job.streamCheck ? succeeded() : failed(Fault::changedSinceCompressed);
}

// Writes the job's stream: copied from its ".zum" file, or coded again from
// its source where that file does not hold it.
Outcome writeEntryStream(void* context, std::uint32_t index, EntryOutput& out) noexcept {
    auto& sources = *static_cast<PackSources*>(context);
    // One buffer for the whole pack's copies; where it cannot be had, a
    // smaller one on the stack does the same work in more reads.
    if (!sources.bufferTaken) {
        sources.copyBuffer = allocateBytes(kCopyBuffer);
        sources.bufferTaken = true;
    }
    std::uint8_t fallback[kFallbackCopyBuffer];
    const std::span<std::uint8_t> chunk = sources.copyBuffer
                                              ? std::span<std::uint8_t>(sources.copyBuffer.get(), kCopyBuffer)
                                              : std::span<std::uint8_t>(fallback);
    const DropJob& job = *sources.jobs[index];
    const Copy copy = copyFromZum(out, job, chunk);
    if (copy == Copy::done) return succeeded();
    if (copy == Copy::writeFailed) return out.why;
    if (const Outcome restarted = restartEntry(out); !restarted.ok()) return restarted;
    return codeAgain(out, job);
}

}  // namespace

void writePackShown(std::string_view resultDir, std::span<const PackItem> items, PackStreams streams,
                    StatusPanel status, std::uint64_t largestEntry) noexcept {
    status.beginPass();
    status.showTitle("Now Packing");
    if (const Outcome why = writePackWithLimit(resultDir, items, streams, largestEntry); !why.ok()) {
        noticeAbout(NoticeId::packWriteFailed, packPathIn(resultDir), why);
    }
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

void packJobs(std::string_view resultDir, std::span<DropJob> jobs, std::uint8_t packedCount, StatusPanel status,
              std::uint64_t largestEntry) noexcept {
    PackSources sources;
    PackItem items[kMaxDropPaths];
    std::uint32_t count = 0;
    for (const DropJob& job : jobs) {
        if (!job.streamed || count == kMaxDropPaths) continue;
        sources.jobs[count] = &job;
        items[count].name = job.name;
        items[count].length = job.streamCheck.length;
        ++count;
    }
    assert(count == packedCount && "the count byte must equal the number of headers");
    (void)packedCount;
    writePackShown(resultDir, std::span<const PackItem>(items, count), PackStreams{&sources, writeEntryStream},
                   status, largestEntry);
    for (DropJob& job : jobs) job.streamed = false;
}

}  // namespace zum
