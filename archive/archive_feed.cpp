#include "archive/archive_feed.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "archive/archive_writer.h"
#include "archive/recording_names.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/event_notes.h"
#include "health/sample_times.h"
#include "health/stream_health.h"
#include "output/audio_file_writer.h"
#include "output/output_transfer.h"
#include "output/ring_cursor.h"
#include "output/status_codes.h"
#include "sigmf/capture_time.h"
#include "sigmf/iq_orientation.h"

namespace {

// A block goes to the writer once full, or this many ticks after the one before; after the last
// samples, an empty one once more, so that the writer syncs them even while no sample comes (it
// syncs at a block every kArchiveSyncNs). Idle, the writer sleeps.
constexpr int kBlockTicks = 10;
constexpr int kSyncNudgeTicks = 100;
constexpr int kReadPasses = 9;
// A new segment waits this many ticks for its first sample's time before it goes without one.
constexpr int kSegmentTimeWaitTicks = 5;

ArchiveWriter* writer = nullptr;

bool active = false;
int64_t cursor = 0;
// The archive's reads through its cursor, and what held it: what the ring overwrites while it
// stands still is lost to that cause.
RingCursor archiveCursor{cursor, archiveLedger};
// The recording under way, as the cycle cuts them.
bool recordingStarted = false;
int64_t recordingEndNs = 0;
char recordingFolder[kFileNameLimit + 1] = "";
RetentionLimits recordingRetention;
SampleLayout recordingLayout{0, 0, false};
// Samples that will be missing before the next one taken.
int64_t lossBefore = 0;
SigmfLossCause lossCause = SigmfLossCause::RingOverwritten;
int timeWaitTicks = 0;
int ticksSincePush = 0;
// Samples went to the writer since the last empty block.
bool unsynced = false;

ArchiveBlock pending;
double scratch[kArchiveBlockSamples * kMaxComponentsPerSample];

// Made at first use and kept to the end (a writer stuck in a hung disk outlives the program's
// end); without memory for it, nothing is archived and the samples wait as behind a full queue.
bool Offer(const ArchiveBlock& block) {
    if (writer == nullptr) writer = new (std::nothrow) ArchiveWriter();
    if (writer != nullptr && writer->Offer(block)) return true;
    archiveCursor.HoldBy(SinkLossCause::QueueFull);
    return false;
}

void StartBlock(bool startsRecording) {
    pending.kind = ArchiveBlockKind::Samples;
    pending.startsRecording = startsRecording;
    pending.samples = 0;
    pending.segmentCount = 0;
    pending.byteCount = 0;
}

bool PushPending() {
    std::snprintf(pending.folder, sizeof pending.folder, "%s", recordingFolder);
    pending.retention = recordingRetention;
    pending.layout = recordingLayout;
    const OutputInstant instant = decimatingBuffer.GetOutputInstant();
    pending.decimation = static_cast<int32_t>(instant.decimation);
    pending.centerFrequency = settings.centerFrequency;
    const double frames = CurrentHealthSnapshot().rate.framesPerSecond;
    pending.measuredSampleRate = frames > 0.0 ? frames / pending.decimation : 0.0;
    if (!Offer(pending)) return false;
    ticksSincePush = 0;
    unsynced = pending.samples > 0;
    StartBlock(false);
    return true;
}

// The gain the hand-off applies, I/Q as SigMF readers take them, then the recording's format,
// appended to the pending block.
void ConvertIntoPending(int32_t valueCount) {
    ApplyOutputGain(scratch, valueCount);
    if (recordingLayout.complex) ConjugateIqValues(scratch, valueCount);
    pending.byteCount += StoreValues(recordingLayout.format, scratch, valueCount, pending.bytes + pending.byteCount);
}

// The first of `count` samples from `first` whose time is at or past the recording's end
// (count when none is): times rise with the numbers, so a halving search finds it.
int32_t SamplesBeforeEnd(int64_t first, int32_t count) {
    // Mostly the whole read lies before the end: one look at its last sample says so.
    const SampleTime last = TimeOfOutputSample(first + count - 1);
    if (last.known && last.utcNs < recordingEndNs) return count;
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const SampleTime time = TimeOfOutputSample(first + middle);
        if (time.known && time.utcNs >= recordingEndNs) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The settings a recording keeps to its end.
void TakeRecordingSettings() {
    std::snprintf(recordingFolder, sizeof recordingFolder, "%s", settings.archiveFolder);
    recordingRetention = {settings.archiveKeepDays, settings.archiveKeepBytes};
    recordingLayout = CurrentSampleLayout();
}

void BeginRecording(const SampleTime& firstTime) {
    recordingStarted = true;
    recordingEndNs = NextRotationBoundaryNs(firstTime.utcNs, settings.archiveRotateSeconds);
    TakeRecordingSettings();
    StartBlock(true);
}

// Samples the ring overwrote before the archive took them (its disk did not keep up): said once
// the archive has caught up, in one line for the whole stretch.
int64_t overwrittenUnsaid = 0;

void SayOverwritten() {
    if (overwrittenUnsaid == 0) return;
    char line[kEventNoteSize];
    std::snprintf(line, sizeof line, "archive: %lld samples overwritten in the buffer before the archive took them",
                  static_cast<long long>(overwrittenUnsaid));
    AddEventNote(line);
    overwrittenUnsaid = 0;
}

// One read into the pending block. False when the tick's work ends here.
bool TakeSamples() {
    if (pending.samples == kArchiveBlockSamples || pending.segmentCount == kArchiveBlockSegments) {
        if (!PushPending()) return false;
    }
    const int32_t available = decimatingBuffer.GetSamplesAvailable(cursor);
    if (available <= 0) return false;
    int32_t limit = std::min(available, kArchiveBlockSamples - pending.samples);

    // A break of the stream at the cursor begins a segment here; one later ends this read.
    OutputBreak breaks[kClockSegmentHistory];
    const int found = StreamBreaksAmong(cursor - 1, int64_t{limit} + 1, breaks, kClockSegmentHistory);
    bool breakHere = false;
    for (int index = 0; index < found; ++index) {
        if (breaks[index].number <= cursor) {
            breakHere = true;
        } else {
            limit = std::min<int32_t>(limit, static_cast<int32_t>(breaks[index].number - cursor));
            break;
        }
    }
    const bool segmentStarts = breakHere || lossBefore > 0 || !recordingStarted || pending.startsRecording;
    const SampleTime firstTime = TimeOfOutputSample(cursor);
    if (segmentStarts && !firstTime.known && (!recordingStarted || timeWaitTicks < kSegmentTimeWaitTicks)) {
        ++timeWaitTicks;
        archiveCursor.HoldBy(SinkLossCause::Undated);
        return false;
    }
    timeWaitTicks = 0;

    const RingCursor::Read read = archiveCursor.Take(limit, scratch, pending.samples);
    if (read.samples < 0) {
        // The ring began anew (a new launch): so does the recording. What the cursor had not
        // reached then is lost with the launch before.
        recordingStarted = false;
        return false;
    }
    if (read.samples == 0) return false;
    const int64_t readStart = read.first;
    if (read.passedOver > 0) {
        // Lapped: the samples passed over are lost to what held the cursor, and the plan starts
        // again from here.
        lossBefore += read.passedOver;
        lossCause = LossCauseOf(read.cause);
        overwrittenUnsaid += read.passedOver;
        archiveCursor.Return(read.samples);
        return true;
    }
    SayOverwritten();
    if (!recordingStarted) {
        if (pending.samples > 0 && !PushPending()) {
            archiveCursor.Return(read.samples);
            return false;
        }
        BeginRecording(firstTime);
    }
    const int32_t taken = SamplesBeforeEnd(readStart, read.samples);
    if (taken == 0) {
        // This sample opens the next recording.
        archiveCursor.Return(read.samples);
        if ((pending.samples > 0 || pending.segmentCount > 0) && !PushPending()) return false;
        recordingStarted = false;
        return true;
    }
    archiveCursor.Return(read.samples - taken);
    if (pending.samples == 0) {
        pending.firstNumber = readStart;
        pending.firstTime = firstTime;
    }
    if (breakHere || lossBefore > 0) {
        // A break whose lost samples are not known yet is annotated with none.
        ArchiveSegmentStart& start = pending.segments[pending.segmentCount++];
        start.offset = pending.samples;
        start.number = readStart;
        start.time = firstTime;
        start.lostBefore = lossBefore + (breakHere ? std::max<int64_t>(breaks[0].lostSamples, 0) : 0);
        start.cause = breakHere ? LossCauseOf(breaks[0].cause) : lossCause;
    }
    lossBefore = 0;
    archiveCursor.Taken();
    ConvertIntoPending(taken * decimatingBuffer.GetComponentsPerSample());
    pending.samples += taken;
    return true;
}

void ShowPause() {
    if (writer == nullptr) return;
    if (writer->Paused()) {
        if (lastStatus != ERR_ARCHIVE_PAUSED) SetStatusWithReason(ERR_ARCHIVE_PAUSED, recordingFolder, 0);
    } else if (lastStatus == ERR_ARCHIVE_PAUSED) {
        lastStatus = 0;
    }
}

// The writer's lines go to the event log; a failure shows as the status too.
void PassOnNotes() {
    if (writer == nullptr) return;
    char line[kEventNoteSize];
    bool failure = false;
    while (writer->TakeNote(line, sizeof line, failure)) {
        AddEventNote(line);
        if (failure) SetStatusWithReason(ERR_WRITE_FAILED, line, 0);
    }
}


// While the archive is off its cursor only follows what the ring overwrites: those samples were
// not asked for. Switched on, the archive begins with the oldest sample the ring still holds.
void FollowWhileOff() {
    archiveCursor.SwitchOff(true);
    archiveCursor.FollowOldest();
}

// What held the cursor at the end; the end itself when nothing did.
SinkLossCause EndCause() {
    const SinkLossCause held = archiveCursor.HeldBy();
    return held == SinkLossCause::RingOverwritten ? SinkLossCause::Ended : held;
}

// At the end: what the ring still holds beyond the cursor reaches no recording. Lost to what held
// the cursor (to the end itself when nothing did), or off when the archive is.
void SettleRing() {
    archiveCursor.SwitchOff(!active);
    archiveCursor.SettleRest();
}

void EndArchiveNow() {
    if (pending.samples > 0) PushPending();
    pending.kind = ArchiveBlockKind::EndArchive;
    if (Offer(pending)) {
        active = false;
        StartBlock(false);
    } else {
        pending.kind = ArchiveBlockKind::Samples;
    }
}

}  // namespace

void ServiceArchive() {
    PassOnNotes();
    ShowPause();
    if (settings.archiveFolder[0] == '\0') {
        if (active) EndArchiveNow();
        if (!active) FollowWhileOff();
        return;
    }
    if (!active) {
        // The archive begins with the oldest sample the ring still holds: at start-up the
        // launch's first sample, which may come before the first tick.
        FollowWhileOff();
        active = true;
        recordingStarted = false;
        lossBefore = 0;
        archiveCursor.SwitchOff(false);
        archiveCursor.Taken();
        // Before the first recording too: the writer recovers the folder at its first block.
        TakeRecordingSettings();
        StartBlock(true);
    }
    for (int pass = 0; pass < kReadPasses && TakeSamples(); ++pass) {
    }
    if (ticksSincePush < kSyncNudgeTicks) ++ticksSincePush;
    const bool blockWaited = pending.samples > 0 && ticksSincePush >= kBlockTicks;
    const bool syncDue = pending.samples == 0 && unsynced && ticksSincePush >= kSyncNudgeTicks;
    if (blockWaited || syncDue || pending.startsRecording) PushPending();
}

bool ArchiveCursor(int64_t& next) {
    next = cursor;
    return active;
}

void FinishArchive() {
    if (!active || writer == nullptr) {
        // Without a writer (no memory for it) nothing taken reached a recording.
        if (active) archiveLedger.Lose(EndCause(), pending.samples);
        pending.samples = 0;
        SettleRing();
        PassOnNotes();
        return;
    }
    // What the ring still holds; a writer too slow to take it all loses the rest.
    for (int pass = 0; pass < 64 && TakeSamples(); ++pass) {
    }
    SettleRing();
    pending.kind = ArchiveBlockKind::EndArchive;
    writer->Finish(&pending, std::chrono::milliseconds(kArchiveEndPatienceMs));
    pending.samples = 0;
    active = false;
    PassOnNotes();
}

bool ArchiveBooksBalance() {
    return archiveCursor.Balances(pending.samples);
}
