#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "archive/archive_block.h"
#include "archive/archive_recording.h"
#include "base/bounded_queue.h"
#include "base/sink_ledger.h"
#include "platform/clock_sync.h"

// Blocks waiting for the disk: at least 1 s of samples each, so the queue rides out a disk
// that stalls for half a minute; the ring behind it holds more.
inline constexpr int kArchiveQueueBlocks = 32;
// Below this much free room on the archive's file system, recording pauses.
inline constexpr int64_t kArchiveFreeFloorBytes = int64_t{100} * 1024 * 1024;
// The data reach the disk and the metadata are rewritten at least this often.
inline constexpr int64_t kArchiveSyncNs = 9'000'000'000;
// How often the retention runs, recording or paused (and at each recording's opening); a
// recording that failed to open is tried again as often.
inline constexpr int64_t kArchiveRetentionNs = 10'000'000'000;

// Lines the writer thread leaves for the event log, taken by the cycle's thread; a failure's
// line is marked, for the status.
class ArchiveNotes {
public:
    void Post(const std::string& line, bool failure = false);
    bool Take(char* out, size_t size, bool& failure);

private:
    static constexpr int kLines = 16;
    std::mutex mutex;
    int first = 0;
    int count = 0;
    char lines[kLines][kFileNameLimit + 256];
    bool failures[kLines] = {};
};

// Writes the archive on a thread of its own: a slow or hung disk holds up this thread only; the
// cycle's blocks meanwhile wait in a bounded queue, and when it is full the cycle leaves the
// samples in the ring (what the ring then overwrites is annotated as lost).
// On its first block for a folder it recovers the recordings a crash left open there. A
// recording opens at a block that starts one (or at the first block while none is open), is
// synced every kArchiveSyncNs, and closes at the next recording, at a pause and at the end.
// The block's retention limits apply whenever a recording opens and every kArchiveRetentionNs,
// paused or not. The free room is looked at before each block: with less than the floor the open
// recording closes, blocks are dropped (counted), and the next recording starts with the first
// block after room has come back (the retention may be what makes it). No recording is removed
// for its age while the system clock is not synchronised, nor one this run wrote.
// Every sample offered is settled in the ledger: queued when offered, then written, or lost
// (paused, write_failed, undated; ended when the end found the writer unfinished). Samples it
// could not write are annotated as lost before the next sample it writes.
class ArchiveWriter {
public:
    ArchiveWriter();
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Never waits. False when the queue is full: the block stays with the caller.
    bool Offer(const ArchiveBlock& block);
    // The last block (if any), then the end: as MetricsWriter::Finish.
    bool Finish(const ArchiveBlock* last, std::chrono::milliseconds patience);

    bool TakeNote(char* text, size_t size, bool& failure) { return notes.Take(text, size, failure); }
    bool Paused() const { return paused.load(std::memory_order_relaxed); }

    // The seams a test replaces.
    SinkLedger* ledger = &archiveLedger;
    bool (*freeBytesAt)(const char* path, int64_t& freeBytes);
    int64_t (*utcNow)();
    int64_t (*monotonicNow)();
    ClockSync (*clockSyncNow)();

private:
    void Run();
    void Handle(ArchiveBlock& block);
    void Write(ArchiveBlock& block);
    void Drop(const ArchiveBlock& block, SinkLossCause cause);
    void MarkDroppedBefore(ArchiveBlock& block);
    void EnterFolder(const ArchiveBlock& block);
    void ApplyRetentionDue(const ArchiveBlock& block, int64_t now);
    bool RoomLacking(const char* folder);
    void OpenRecording(const ArchiveBlock& block);
    void CloseRecording();
    void Report(const std::string& failure);

    BoundedQueue<ArchiveBlock, kArchiveQueueBlocks> queue;
    // The writer thread's own.
    ArchiveBlock taken;
    ArchiveRecording recording;
    std::string folderSeen;
    int64_t lastSyncNs = 0;
    int64_t lastRetentionNs = 0;
    bool retentionApplied = false;
    // The recordings this run opened, and whether the log was told that the age limit waits
    // for the system clock.
    std::set<std::string> recordedThisRun;
    bool ageRetentionWithheld = false;
    // Samples paused or failed since the archive last wrote, for the line that says it writes again.
    int64_t samplesUnwritten = 0;
    // Samples not written since the last that were, by cause: annotated before the next.
    int64_t droppedBefore[kSinkLossCauses] = {};
    // A failure is said once, until a recording is written again; opening is tried again at the
    // next recording's start or after kArchiveRetentionNs.
    bool failureReported = false;
    int64_t lastOpenFailureNs = 0;
    bool openFailed = false;
    // Shared with the cycle's thread.
    std::atomic<bool> paused{false};
    ArchiveNotes notes;
    bool started = false;
    std::thread thread;
};
