#include "batch/pack_entries.h"

#include <cassert>
#include <cerrno>

#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/tuning.h"
#include "batch/drop_batch.h"
#include "batch/file_compress.h"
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
    std::uint64_t measured = 0;
    if (!job.zumWritten || !measureFile(job.outPath.c_str(), measured) || measured != job.streamCheck.length) {
        return Copy::notThere;
    }
    FilePtr zum = openForReading(job.outPath.c_str());
    if (!zum) return Copy::notThere;
    const ByteSink sink = sinkOf(out);
    const auto size = static_cast<std::uint32_t>(chunk.size());
    for (std::uint64_t left = measured; left > 0;) {
        bool failed = false;
        const std::uint32_t wanted = left < size ? static_cast<std::uint32_t>(left) : size;
        const std::uint32_t got = readUpTo(zum.get(), chunk.data(), wanted, failed);
        if (failed || got == 0) return Copy::notThere;
        left -= got;
        sink.write(sink.context, chunk.data(), got);
        if (out.failed) return Copy::writeFailed;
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
    if (!coded.ok() || out.failed) return coded;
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
    if (copy == Copy::writeFailed) return systemFailed(out.errorNumber);
    if (const Outcome restarted = restartEntry(out); !restarted.ok()) return restarted;
    return codeAgain(out, job);
}

}  // namespace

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
    writePackWithLimit(resultDir, std::span<const PackItem>(items, count), PackStreams{&sources, writeEntryStream},
                       status, largestEntry);
    for (DropJob& job : jobs) job.streamed = false;
}

}  // namespace zum
