#include "batch/drop_batch.h"

#include <span>
#include <utility>

#include "archive/archive_extractor.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/shell.h"
#include "base/write_behind.h"
#include "batch/drop_job.h"
#include "batch/file_compress.h"
#include "batch/file_expand.h"
#include "batch/notices.h"
#include "batch/pack_entries.h"
#include "batch/restored_name.h"
#include "codec/encoder.h"
#include "codec/parallel_encoder.h"

namespace zum {
namespace {

// The notice of each step at which an archive or one of its entries failed.
NoticeId noticeOf(ExtractStep step) noexcept {
    switch (step) {
        case ExtractStep::read: return NoticeId::archiveOpenFailed;
        case ExtractStep::split: return NoticeId::archiveSplitFailed;
        case ExtractStep::expand: return NoticeId::entryExpandFailed;
        case ExtractStep::save: break;
    }
    return NoticeId::entryWriteFailed;
}

struct ArchiveJob {
    std::string_view path;
    bool whole = true;
};

// An entry's notice, at once, when it was not saved.
void noticeEntry(void* context, std::string_view entry, ExtractOutcome outcome) {
    if (outcome.why.ok()) return;
    auto& job = *static_cast<ArchiveJob*>(context);
    job.whole = false;
    noticeAbout(noticeOf(outcome.step), job.path, outcome.why, entry);
}

void expandJob(DropJob& job, const std::string& path, std::string_view resultDir, StatusPanel status) {
    // Straight into the restored file, named from the first block of bytes.
    FileWriter restored;
    restored.path = restoredOutputPath(resultDir, path);
    restored.choosePath = applySniffedExtension;
    WriteBehind behind;  // the writes off this thread
    startWriteBehind(behind, sinkOf(restored));
    const Outcome expanded = expandFileTo(path.c_str(), sinkOf(behind), job.packedSize, status);
    finishWriteBehind(behind);
    if (!expanded.ok()) {
        discardFile(restored);
        noticeAbout(NoticeId::expandFailed, path, expanded);
        return;
    }
    const Outcome written = finishFile(restored);
    job.outPath = restored.path;
    if (!written.ok()) noticeAbout(NoticeId::restoreWriteFailed, path, written);
}

// True when the job now holds a stream for the pack, whether or not its
// ".zum" file could be written.
bool compressJob(DropJob& job, const std::string& path, std::string_view resultDir, StatusPanel status,
                 EncoderContext& context) {
    job.name = baseName(path);
    job.outPath = compressedOutputPath(resultDir, job.name);
    // Straight into the ".zum" file, created with the first bytes of the
    // stream; the pack copies it back from there.
    FileWriter zum;
    zum.path = job.outPath;
    std::uint64_t length = 0;
    WriteBehind behind;  // the writes and their check off this thread
    startWriteBehind(behind, sinkOf(zum));
    const Outcome coded = compressFileTo(context, path.c_str(), sinkOf(behind), length, &status);
    finishWriteBehind(behind);
    if (!coded.ok()) {
        discardFile(zum);
        noticeAbout(NoticeId::compressFailed, path, coded);
        return false;
    }
    const Outcome written = finishFile(zum);
    job.zumWritten = written.ok();
    job.streamed = true;
    job.sourcePath = path;
    job.streamCheck = zum.check;
    if (!written.ok()) noticeAbout(NoticeId::zumWriteFailed, path, written);
    return true;
}

void runJobs(const DropList& drop, std::span<DropJob> jobs, std::string_view resultDir, StatusPanel status,
             EncoderContext& context) {
    std::uint8_t packedCount = 0;
    std::string path;
    // The drop's files are compressed with one context: its threads'
    // memory is taken once, for the largest file, not once a file. A job of
    // another kind has it given back first, so that it never fails for
    // memory it does not use.
    for (std::uint32_t i = 0; i < jobs.size(); ++i) {
        DropJob& job = jobs[i];
        job.outPath.clear();
        job.streamed = false;
        // A path the platform cannot hand over is taken as empty: it then
        // fails like any file that cannot be read.
        if (!drop.path(drop.handle, i, path)) path.clear();
        switch (pathKindOf(path)) {
            case PathKind::stream:
                releaseEncoderMemory(context);
                expandJob(job, path, resultDir, status);
                break;
            case PathKind::archive:
                releaseEncoderMemory(context);
                extractDroppedArchive(path.c_str(), resultDir, status);
                break;
            case PathKind::other:
                // At most kMaxDropPaths jobs, so the counter cannot wrap.
                if (compressJob(job, path, resultDir, status, context)) ++packedCount;
                break;
        }
    }
    releaseEncoderMemory(context);
    if (packedCount > 0) packJobs(resultDir, jobs, packedCount, status);
}

}  // namespace

PathKind pathKindOf(std::string_view path) noexcept {
    if (path.find(".zum") != std::string_view::npos) return PathKind::stream;
    if (path.find(".zub") != std::string_view::npos) return PathKind::archive;
    return PathKind::other;
}

bool extractDroppedArchive(const char* path, std::string_view resultDir, StatusPanel status,
                           ExtractMode mode) noexcept {
    ArchiveJob job{path};
    const ExtractOutcome outcome = extractArchive(path, resultDir, mode, status, EntryReport{&job, noticeEntry});
    if (outcome.why.ok()) return job.whole;
    noticeAbout(noticeOf(outcome.step), job.path, outcome.why);
    return false;
}

void onDropFiles(const DropList& drop, void* window, std::uint32_t threads) noexcept {
    // First of all: every batch that gets this far leaves its own directory.
    const std::string resultDir = allocateResultDir();
    StatusPanel status;
    status.window = window;

    const std::uint32_t count = drop.count(drop.handle);
    if (count > kMaxDropPaths) {
        // The job count and the pack's count byte are 8-bit: refuse the whole
        // drop rather than handle a part the user did not choose.
        Notice(NoticeId::tooManyFiles);
    } else {
        std::unique_ptr<DropJob[]> jobs = allocateTable<DropJob>(count);
        // Counted once a drop: the default reads the affinity mask and the
        // cgroup's quota files, the same for every file.
        EncoderContextPtr context = jobs ? createEncoderContext(resolveThreadCount(threads)) : nullptr;
        if (!context) {
            noticeAbout(NoticeId::outOfMemory, {}, failed(Fault::outOfMemory));
        } else {
            runJobs(drop, std::span<DropJob>(jobs.get(), count), resultDir, status, *context);
        }
    }
    drop.release(drop.handle);
}

}  // namespace zum
