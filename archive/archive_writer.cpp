#include "archive/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "archive/archive_recovery.h"
#include "archive/archive_retention.h"
#include "platform/clock_reading.h"
#include "platform/file_io.h"
#include "platform/folder_space.h"
#include "platform/system_error.h"
#include "sigmf/capture_time.h"

void ArchiveNotes::Post(const std::string& line, bool failure) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count == kLines) return;
    const int slot = (first + count) % kLines;
    std::snprintf(lines[slot], sizeof lines[0], "%s", line.c_str());
    failures[slot] = failure;
    ++count;
}

bool ArchiveNotes::Take(char* out, size_t size, bool& failure) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count == 0) return false;
    std::snprintf(out, size, "%s", lines[first]);
    failure = failures[first];
    first = (first + 1) % kLines;
    --count;
    return true;
}

ArchiveWriter::ArchiveWriter()
    : freeBytesAt(FreeBytesAt), utcNow(ReadUtcNs), monotonicNow(ReadMonotonicNs), clockSyncNow(ReadClockSync) {
    try {
        thread = std::thread([this] { Run(); });
        started = true;
    } catch (const std::system_error&) {
        // Without a thread nothing is archived.
        queue.Close();
    }
}

ArchiveWriter::~ArchiveWriter() {
    if (thread.joinable()) {
        queue.Close();
        thread.join();
    }
}

bool ArchiveWriter::Offer(const ArchiveBlock& block) {
    // Queued before the writer can see it, so that it never settles more than it was given.
    ledger->Queue(block.samples);
    if (queue.TryPush(block)) return true;
    ledger->Queue(-int64_t{block.samples});
    return false;
}

bool ArchiveWriter::Finish(const ArchiveBlock* last, std::chrono::milliseconds patience) {
    if (last != nullptr) {
        ledger->Queue(last->samples);
        if (!queue.PushWithin(*last, patience)) ledger->LoseQueued(SinkLossCause::Ended, last->samples);
    }
    queue.Close();
    if (!started) return true;
    if (queue.WaitDrained(patience)) {
        thread.join();
        return true;
    }
    thread.detach();
    // What it still holds will not reach the disk before the program ends.
    ledger->AbandonQueued(SinkLossCause::Ended);
    return false;
}

void ArchiveWriter::Run() {
    int64_t dropped = 0;
    while (queue.Pop(taken, dropped)) {
        Handle(taken);
    }
    CloseRecording();
}

void ArchiveWriter::Report(const std::string& failure) {
    if (failureReported) return;
    failureReported = true;
    notes.Post("archive: " + failure, true);
}

namespace {

// Makes the folder with whatever of its parents is missing ("/archive=a/b/c" with a/b missing):
// each prefix that ends before a separator, then the whole path.
bool MakeFolderWithParents(const std::string& path) {
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        // "C:" and a doubled separator name nothing to make.
        if (path[at - 1] == ':' || path[at - 1] == '/' || path[at - 1] == '\\') continue;
        MakeFolder(path.substr(0, at).c_str());
    }
    return MakeFolder(path.c_str());
}

}  // namespace

void ArchiveWriter::EnterFolder(const ArchiveBlock& block) {
    folderSeen = block.folder;
    if (!MakeFolderWithParents(block.folder)) {
        char reason[256];
        DescribeSystemError(LastFileError(), reason, sizeof reason);
        Report(std::string("cannot make the folder \"") + block.folder + "\": " + reason);
    }
    for (const std::string& line : RecoverArchiveFolder(folderSeen)) notes.Post(line);
    retentionApplied = false;
}

void ArchiveWriter::ApplyRetentionDue(const ArchiveBlock& block, int64_t now) {
    if (retentionApplied && now - lastRetentionNs < kArchiveRetentionNs) return;
    retentionApplied = true;
    lastRetentionNs = now;
    const bool datesTrusted = clockSyncNow() != ClockSync::Unsynchronized;
    if (block.retention.keepDays > 0 && datesTrusted == ageRetentionWithheld) {
        ageRetentionWithheld = !datesTrusted;
        notes.Post(ageRetentionWithheld ? "archive: the system clock is not synchronised: no recording is removed "
                                          "for its age until it is"
                                        : "archive: the system clock is synchronised: recordings are removed for "
                                          "their age again");
    }
    const RetentionGuard guard{datesTrusted, &recordedThisRun};
    for (const std::string& line : ApplyRetention(folderSeen, block.retention, utcNow(), guard)) notes.Post(line);
}

// One look at the file system per block (a second of samples or more): the floor is met before
// a write can fail for want of room.
bool ArchiveWriter::RoomLacking(const char* folder) {
    int64_t freeBytes = 0;
    // A file system that cannot say how much room it has is written until a write fails.
    const bool lacking = freeBytesAt(folder, freeBytes) && freeBytes < kArchiveFreeFloorBytes;
    if (lacking && !paused.load()) {
        paused.store(true);
        CloseRecording();
        notes.Post(std::string("archive: paused, less than 100 MiB free in \"") + folder + "\"");
    } else if (!lacking && paused.load()) {
        paused.store(false);
        notes.Post(std::string("archive: resumed in \"") + folder + "\"; " + std::to_string(samplesUnwritten) +
                   " samples were not archived while paused");
        samplesUnwritten = 0;
    }
    return lacking;
}

void ArchiveWriter::OpenRecording(const ArchiveBlock& block) {
    const int64_t now = monotonicNow();
    if (openFailed && !block.startsRecording && now - lastOpenFailureNs < kArchiveRetentionNs) return;
    // A folder removed since it was entered is made again.
    if (!PathExists(block.folder)) EnterFolder(block);
    std::string failure;
    if (!recording.Open(block, failure)) {
        openFailed = true;
        lastOpenFailureNs = now;
        Report(failure);
        return;
    }
    if (failureReported && samplesUnwritten > 0) {
        notes.Post("archive: writing again in \"" + folderSeen + "\"; " + std::to_string(samplesUnwritten) +
                   " samples could not be archived");
    }
    samplesUnwritten = 0;
    recordedThisRun.insert(recording.BaseName());
    openFailed = false;
    failureReported = false;
    lastSyncNs = now;
    retentionApplied = false;
    ApplyRetentionDue(block, now);
}

void ArchiveWriter::CloseRecording() {
    if (!recording.IsOpen()) return;
    std::string failure;
    if (!recording.Close(failure)) Report(failure);
}

void ArchiveWriter::Drop(const ArchiveBlock& block, SinkLossCause cause) {
    if (block.samples == 0) return;
    ledger->LoseQueued(cause, block.samples);
    droppedBefore[static_cast<int>(cause)] += block.samples;
    if (cause != SinkLossCause::Undated) samplesUnwritten += block.samples;
}

// The samples it dropped are missing just before this block's first: a segment start there for
// each cause (a recording opens at a block after a drop, so it is that recording's first sample).
void ArchiveWriter::MarkDroppedBefore(ArchiveBlock& block) {
    if (block.samples == 0) return;
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        if (droppedBefore[cause] == 0) continue;
        std::copy_backward(block.segments, block.segments + block.segmentCount,
                           block.segments + block.segmentCount + 1);
        ++block.segmentCount;
        block.segments[0] = ArchiveSegmentStart{0, block.firstNumber, block.firstTime, droppedBefore[cause],
                                                LossCauseOf(static_cast<SinkLossCause>(cause))};
        droppedBefore[cause] = 0;
    }
}

void ArchiveWriter::Handle(ArchiveBlock& block) {
    if (block.kind == ArchiveBlockKind::EndArchive) {
        if (block.samples > 0) Write(block);
        CloseRecording();
        folderSeen.clear();
        return;
    }
    Write(block);
}

void ArchiveWriter::Write(ArchiveBlock& block) {
    if (block.folder[0] == '\0') {
        Drop(block, SinkLossCause::WriteFailed);
        return;
    }
    if (folderSeen != block.folder) {
        CloseRecording();
        EnterFolder(block);
    }
    if (block.startsRecording) CloseRecording();
    const int64_t now = monotonicNow();
    ApplyRetentionDue(block, now);
    if (RoomLacking(block.folder)) {
        Drop(block, SinkLossCause::Paused);
        return;
    }
    if (recording.IsOpen() && recording.Removed()) {
        // Its folder (or its data) was removed while it was written: what it held went with
        // them, by the hand that removed them. The samples from here go to a new recording.
        notes.Post("archive: " + recording.BaseName() + " was removed while being written; a new recording begins");
        recording.Abandon();
    }
    if (block.samples == 0 && !recording.IsOpen()) return;
    if (!recording.IsOpen()) {
        // A recording is named by its first sample's time: without one it cannot begin.
        if (!block.firstTime.known) {
            Drop(block, SinkLossCause::Undated);
            return;
        }
        OpenRecording(block);
        if (!recording.IsOpen()) {
            Drop(block, SinkLossCause::WriteFailed);
            return;
        }
    }
    MarkDroppedBefore(block);
    std::string failure;
    const int64_t samplesBefore = recording.Samples();
    const bool appended = recording.Append(block, failure);
    const int64_t written = recording.Samples() - samplesBefore;
    ledger->WriteQueued(written);
    if (!appended) {
        ledger->LoseQueued(SinkLossCause::WriteFailed, block.samples - written);
        droppedBefore[static_cast<int>(SinkLossCause::WriteFailed)] += block.samples - written;
        samplesUnwritten += block.samples - written;
        Report(failure);
        CloseRecording();
        return;
    }
    if (now - lastSyncNs >= kArchiveSyncNs) {
        lastSyncNs = now;
        if (!recording.Sync(failure)) Report(failure);
    }
}
