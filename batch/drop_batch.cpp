#include "batch/drop_batch.h"

#include <cerrno>
#include <span>
#include <utility>

#include "archive/archive_extractor.h"
#include "archive/drop_job.h"
#include "archive/pack_writer.h"
#include "base/file_io.h"
#include "base/heap_bytes.h"
#include "base/notice_texts.h"
#include "base/shell.h"
#include "base/write_behind.h"
#include "batch/restored_name.h"
#include "codec/decoder.h"
#include "codec/encoder.h"

namespace zum {
namespace {

enum class DropAction { expand, extract, compress };

// Plain, case-sensitive substring tests over the whole path, ".zum" first: the
// text may lie in a folder's name as well as in the file's.
DropAction chooseAction(std::string_view path) noexcept {
    if (path.find(".zum") != std::string_view::npos) return DropAction::expand;
    if (path.find(".zub") != std::string_view::npos) return DropAction::extract;
    return DropAction::compress;
}

// A notice about the dropped path, for the reason in error.
void noticeAbout(const char* text, const std::string& path, int error) {
    NoticeSubject about;
    about.path = path;
    about.error = error;
    Notice(text, kCaptionError, about);
}

void expandJob(DropJob& job, const std::string& path, std::string_view resultDir, StatusPanel status) {
    // Straight into the restored file, named from the first block of bytes.
    FileWriter restored;
    restored.path = restoredOutputPath(resultDir, path);
    restored.choosePath = applySniffedExtension;
    int error = 0;
    WriteBehind behind;  // the writes off this thread
    startWriteBehind(behind, sinkOf(restored));
    const ExpandError expanded = expandFileTo(path.c_str(), sinkOf(behind), job.packedSize, status, &error);
    finishWriteBehind(behind);
    if (expanded != ExpandError::none) {
        discardFile(restored);
        noticeAbout(kNoticeExpandFailed, path, error);
        return;
    }
    const bool written = finishFile(restored);
    job.outPath = restored.path;
    if (!written) noticeAbout(kNoticeRestoreWriteFailed, path, errno);
}

// True when the job now holds a stream for the pack, whether or not its
// ".zum" file could be written.
bool compressJob(DropJob& job, const std::string& path, std::string_view resultDir, StatusPanel status,
                 CompressWorkspace& workspace) {
    job.name = baseName(path);
    job.outPath = compressedOutputPath(resultDir, job.name);
    // Straight into the ".zum" file, created with the first bytes of the
    // stream; the pack copies it back from there.
    FileWriter zum;
    zum.path = job.outPath;
    std::uint64_t length = 0;
    int error = 0;
    WriteBehind behind;  // the writes and their check off this thread
    startWriteBehind(behind, sinkOf(zum));
    const bool coded = compressFileTo(path.c_str(), sinkOf(behind), length, &status, &error, workspace);
    finishWriteBehind(behind);
    if (!coded) {
        discardFile(zum);
        noticeAbout(kNoticeCompressFailed, path, error);
        return false;
    }
    job.zumWritten = finishFile(zum);
    const int writeError = errno;
    job.streamed = true;
    job.sourcePath = path;
    job.streamCheck = zum.check;
    if (!job.zumWritten) noticeAbout(kNoticeZumWriteFailed, path, writeError);
    return true;
}

void runJobs(const DropList& drop, std::span<DropJob> jobs, std::string_view resultDir, StatusPanel status,
             std::uint32_t threads) {
    std::uint8_t packedCount = 0;
    std::string path;
    // The drop's files are compressed with one workspace: its threads'
    // memory is taken once, for the largest file, not once a file. A job of
    // another kind has it given back first, so that it never fails for
    // memory it does not use.
    CompressWorkspace workspace;
    // Counted once a drop: the default reads the affinity mask and the
    // cgroup's quota files, the same for every file.
    workspace.threads = resolveThreadCount(threads);
    for (std::uint32_t i = 0; i < jobs.size(); ++i) {
        DropJob& job = jobs[i];
        job.outPath.clear();
        job.packed.reset();
        job.streamed = false;
        // A path the platform cannot hand over is taken as empty: it then
        // fails like any file that cannot be read.
        if (!drop.path(drop.handle, i, path)) path.clear();
        switch (chooseAction(path)) {
            case DropAction::expand:
                releaseWorkspace(workspace);
                expandJob(job, path, resultDir, status);
                break;
            case DropAction::extract:
                releaseWorkspace(workspace);
                extractArchive(path.c_str(), resultDir, status);
                break;
            case DropAction::compress:
                // At most kMaxDropPaths jobs, so the counter cannot wrap.
                if (compressJob(job, path, resultDir, status, workspace)) ++packedCount;
                break;
        }
    }
    releaseWorkspace(workspace);
    if (packedCount > 0) writePack(resultDir, jobs, packedCount, status);
}

}  // namespace

void onDropFiles(const DropList& drop, void* window, std::uint32_t threads) noexcept {
    // First of all: every batch that gets this far leaves its own directory.
    const std::string resultDir = allocateResultDir();
    StatusPanel status;
    status.window = window;

    const std::uint32_t count = drop.count(drop.handle);
    if (count > kMaxDropPaths) {
        // The job count and the pack's count byte are 8-bit: refuse the whole
        // drop rather than handle a part the user did not choose.
        Notice(kNoticeTooManyFiles, kCaptionError);
    } else if (std::unique_ptr<DropJob[]> jobs = allocateTable<DropJob>(count); !jobs) {
        NoticeSubject about;
        about.error = ENOMEM;
        Notice(kNoticeOutOfMemory, kCaptionError, about);
    } else {
        runJobs(drop, std::span<DropJob>(jobs.get(), count), resultDir, status, threads);
    }
    drop.release(drop.handle);
}

}  // namespace zum
