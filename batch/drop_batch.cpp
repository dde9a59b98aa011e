#include "batch/drop_batch.h"

#include <span>
#include <utility>

#include "archive/archive_extractor.h"
#include "archive/write_behind.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/shell.h"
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

struct ArchiveJob {
    std::string_view path;
    PackWriter* pack = nullptr;  // the drop's, when it has one
    bool whole = true;
};

// An entry's notice, at once, when it was not saved; the pack's first when
// the entry's file gave it up.
void noticeEntry(void* context, std::string_view entry, ExtractOutcome outcome) {
    auto& job = *static_cast<ArchiveJob*>(context);
    if (job.pack != nullptr) noticeGivenUpPack(*job.pack);
    if (outcome.why.ok()) return;
    job.whole = false;
    noticeAbout(noticeOf(outcome.step), job.path, outcome.why, entry);
}

void expandJob(const DropJob& job, std::string_view resultDir, StatusPanel status, PackWriter& pack) {
    const std::string& path = job.path;
    // Straight into the restored file, named from the first block of bytes.
    FileWriter restored;
    restored.path = restoredOutputPath(resultDir, path);
    restored.choosePath = applySniffedExtension;
    restored.relief = reliefOf(pack);
    WriteBehind behind;  // the writes off this thread
    startWriteBehind(behind, sinkOf(restored));
    std::uint32_t expandedSize = 0;
    const Outcome expanded = expandFileTo(path.c_str(), sinkOf(behind), expandedSize, status);
    finishWriteBehind(behind);
    if (!expanded.ok()) {
        discardFile(restored);
        noticeGivenUpPack(pack);
        noticeAbout(NoticeId::expandFailed, path, expanded);
        return;
    }
    const Outcome written = finishFile(restored);
    noticeGivenUpPack(pack);
    if (!written.ok()) noticeAbout(NoticeId::restoreWriteFailed, path, written);
}

// What became of a compressed job.
enum class Compressed { failed, packed, leftOut };

Compressed compressJob(DropJob& job, std::string_view resultDir, StatusPanel status, EncoderContext& context,
                       PackWriter& pack, std::uint32_t candidate) {
    // Straight into the ".zum" file, created with the first bytes of the
    // stream, and into the pack's entry, from the same bytes; a job whose
    // name the pack cannot store gets its ".zum" file alone.
    FileWriter zum;
    zum.path = compressedOutputPath(resultDir, job.name);
    // The .zum file first: when it fails for room, the pack goes and the
    // write is made again.
    zum.relief = reliefOf(pack);
    TeeSink both{sinkOf(zum), job.packable ? beginEntry(pack, candidate) : discardingSink()};
    std::uint64_t length = 0;
    WriteBehind behind;  // both outputs' writes off this thread
    startWriteBehind(behind, sinkOf(both));
    const Outcome coded = compressFileTo(context, job.path.c_str(), sinkOf(behind), length, &status);
    finishWriteBehind(behind);
    if (!coded.ok()) {
        discardFile(zum);
        if (job.packable) dropEntry(pack);
        noticeGivenUpPack(pack);
        noticeAbout(NoticeId::compressFailed, job.path, coded);
        return Compressed::failed;
    }
    if (job.packable) endEntry(pack);
    const Outcome written = finishFile(zum);
    noticeGivenUpPack(pack);
    if (!written.ok()) {
        noticeAbout(NoticeId::zumWriteFailed, job.path, written, {}, job.packable && packStillHolds(pack));
    }
    return job.packable ? Compressed::packed : Compressed::leftOut;
}

static_assert(kMaxDropPaths <= kMostPackEntries, "every job of a drop may be an entry of its pack");

// Every path, and the stored name of each file to compress whose name has
// one: the pack keeps room for all their headers before the first is coded.
std::uint32_t takePaths(const DropList& drop, std::span<DropJob> jobs, std::string_view (&names)[kMaxDropPaths]) {
    std::uint32_t candidates = 0;
    for (std::uint32_t i = 0; i < jobs.size(); ++i) {
        DropJob& job = jobs[i];
        // A path the platform cannot hand over is taken as empty: it then
        // fails like any file that cannot be read.
        if (!drop.path(drop.handle, i, job.path)) job.path.clear();
        job.kind = pathKindOf(job.path);
        if (job.kind != PathKind::other) continue;
        job.name = baseName(job.path);
        job.packable = storedNameOf(drop.names, job.name, job.packName);
        if (job.packable) names[candidates++] = job.packName;
    }
    return candidates;
}

void runJobs(const DropList& drop, std::span<DropJob> jobs, std::string_view resultDir, StatusPanel status,
             EncoderContext& context) {
    std::string_view names[kMaxDropPaths];
    const std::uint32_t candidates = takePaths(drop, jobs, names);
    PackWriter pack;
    if (candidates > 0) openPack(pack, resultDir, std::span<const std::string_view>(names, candidates));
    std::uint8_t packedCount = 0;
    std::string_view leftOut[kMaxDropPaths];
    std::uint32_t leftOutCount = 0;
    std::uint32_t candidate = 0;
    // The drop's files are compressed with one context: its threads'
    // memory is taken once, for the largest file, not once a file. A job of
    // another kind has it given back first, so that it never fails for
    // memory it does not use.
    for (DropJob& job : jobs) {
        switch (job.kind) {
            case PathKind::stream:
                releaseEncoderMemory(context);
                expandJob(job, resultDir, status, pack);
                break;
            case PathKind::archive:
                releaseEncoderMemory(context);
                extractDroppedArchive(job.path.c_str(), resultDir, status, ExtractMode::files, drop.names, &pack);
                break;
            case PathKind::other:
                // At most kMaxDropPaths jobs, so the counters cannot wrap.
                switch (compressJob(job, resultDir, status, context, pack, candidate)) {
                    case Compressed::packed: ++packedCount; break;
                    case Compressed::leftOut: leftOut[leftOutCount++] = job.path; break;
                    case Compressed::failed: break;
                }
                if (job.packable) ++candidate;
                break;
        }
    }
    releaseEncoderMemory(context);
    if (packedCount > 0 || leftOutCount > 0) {
        finishPackShown(pack, status, std::span<const std::string_view>(leftOut, leftOutCount));
    } else {
        discardPack(pack);
    }
}

}  // namespace

PathKind pathKindOf(std::string_view path) noexcept {
    if (path.find(".zum") != std::string_view::npos) return PathKind::stream;
    if (path.find(".zub") != std::string_view::npos) return PathKind::archive;
    return PathKind::other;
}

bool extractDroppedArchive(const char* path, std::string_view resultDir, StatusPanel status, ExtractMode mode,
                           NameForms names, PackWriter* pack) noexcept {
    ArchiveJob job{path, pack};
    const RoomRelief relief = pack != nullptr ? reliefOf(*pack) : RoomRelief{};
    const ExtractOutcome outcome =
        extractArchive(path, resultDir, mode, status, EntryReport{&job, noticeEntry}, names, relief);
    if (pack != nullptr) noticeGivenUpPack(*pack);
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
        OwnedTable<DropJob> jobs = allocateTable<DropJob>(count);
        // Resolved once a drop, with the context: the default reads the
        // affinity mask and the cgroup's quota files, the same for every file.
        EncoderContextPtr context = jobs ? createEncoderContext(threads) : nullptr;
        if (!context) {
            noticeAbout(NoticeId::outOfMemory, {}, failed(Fault::outOfMemory));
        } else {
            runJobs(drop, std::span<DropJob>(jobs.get(), count), resultDir, status, *context);
        }
    }
    drop.release(drop.handle);
}

}  // namespace zum
