#include "output/output_transfer.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/handoff_description.h"
#include "output/open_file_record.h"
#include "output/output_names.h"
#include "output/ring_cursor.h"
#include "output/status_codes.h"
#include "output/temporary_file_record.h"
#include "output/transferred_file.h"
#include "platform/file_io.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

int64_t outputCursor = 0;
int32_t pendingSamples = 0;
double latestComponents[kMaxComponentsPerSample] = {};
double transferBuffer[kTransferReadSamples * kMaxComponentsPerSample] = {};
bool handOffPending = false;

namespace {

int64_t SteadyClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int64_t (*transferClockMs)() = SteadyClockMs;

bool FileExists(const char* path) {
    return IsPlainVisibleFile(path);
}

namespace {

// A call reads at most this many times, whatever the backlog.
constexpr int kReadPasses = 9;

// The transfer's cursor, and what held it: what the ring overwrites while it stands still is
// lost to that cause. A stop (or the hand-off switched off) lasts until the next read.
RingCursor handOffCursor{outputCursor, handOffLedger};

// The consumer's side of the health counters: whether the output name stood taken at the
// previous tick and since when, and that tick's time.
bool nameTaken = false;
int64_t takenSinceMs = 0;
bool tickSeen = false;
int64_t previousTickMs = 0;
// When the ring last overwrote samples the transfer had not taken.
int64_t lastLossMs = 0;

void NoteNameTaken(int64_t sinceMs) {
    nameTaken = true;
    takenSinceMs = sinceMs;
}

// Set while the tick's look found the output name free and nothing has been renamed to it
// since: the hand-off of the same tick needs no second look.
bool outputNameLookedFree = false;

// Once per tick, running or stopped, and the one place where the consumer's waits are
// measured: the time the output name has stood taken counts as "not consumed", a wait still
// going on counts for the longest, and a name found free ends the wait. Returns whether the
// name stood taken.
bool TimeConsumer(int64_t now) {
    const bool taken = FileExists(settings.outputFileName);
    if (tickSeen && nameTaken) {
        streamCounters.notConsumedMs.fetch_add(now - std::max(previousTickMs, takenSinceMs),
                                               std::memory_order_relaxed);
    }
    tickSeen = true;
    previousTickMs = now;
    if (!taken && !nameTaken) {
        return false;
    }
    if (!nameTaken) {
        NoteNameTaken(now);
    }
    const int64_t waited = now - takenSinceMs;
    if (waited > streamCounters.longestConsumerWaitMs.load(std::memory_order_relaxed)) {
        streamCounters.longestConsumerWaitMs.store(waited, std::memory_order_relaxed);
    }
    if (taken) {
        streamCounters.currentConsumerWaitMs.store(waited, std::memory_order_relaxed);
        return true;
    }
    nameTaken = false;
    streamCounters.lastConsumerWaitMs.store(waited, std::memory_order_relaxed);
    streamCounters.currentConsumerWaitMs.store(0, std::memory_order_relaxed);
    streamCounters.consumerWaitsEnded.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// A loss is news while it goes on; once the ring has overwritten nothing for a while, the
// status no longer says so (the counters keep it).
void EndQuietOverflow(int64_t now) {
    if (lastStatus == ERR_INPUT_OVERFLOW && now - lastLossMs >= kLossQuietMs) {
        lastStatus = 0;
    }
}

// Returns whether the output name stood taken. With the hand-off switched off there is no
// consumer to time: the output name is not looked at.
bool RunConsumerTick() {
    const int64_t now = transferClockMs();
    const bool taken = settings.handOff != 0 && TimeConsumer(now);
    EndQuietOverflow(now);
    return taken;
}

// The statuses whose cause a successful write ends: the file had no room, a write or the
// create of the file failed, memory for a write was missing.
void ClearEndedByAWrite() {
    if (lastStatus == ERR_OUTPUT_NOT_CONSUMED || lastStatus == ERR_WRITE_FAILED || lastStatus == ERR_CREATE_FILE ||
        lastStatus == ERR_MEMORY) {
        lastStatus = 0;
    }
}

// The closed file that waits for its hand-off, under the name it was created with (the
// settings may name another temporary file by now).
char closedName[kFileNameLimit + 1] = "";

// What the open temporary file holds, and the closed one that waits for its hand-off.
TransferredFile openFile;
TransferredFile closedFile;
OpenFileRecord openRecord;

// What the sample clock said at the start of the current call, for the files' descriptions.
SampleClockView clockView;

// The output name is free, and with the file's metadata asked for, the metadata's name too:
// a description the consumer has not taken yet is never written over.
bool HandOffNamesFree(const TransferredFile& file) {
    if (!outputNameLookedFree && FileExists(settings.outputFileName)) {
        return false;
    }
    if (!file.describe) {
        return true;
    }
    char metaName[kMetaNameSize];
    HandOffMetaName(settings.outputFileName, metaName);
    return !PathExists(metaName);
}

// The metadata go over just before the file: one write, renamed into place. Should it fail,
// the file still goes over (the samples matter more), and the status names the metadata.
bool HandOverMetadata(const char* metaName) {
    if (!closedFile.describe) {
        return false;
    }
    int32_t systemError = 0;
    if (!WriteHandOffMetadata(metaName, settings.outputFileName, closedFile, LiveHandOffContext(clockView),
                              systemError)) {
        SetStatusWithReason(ERR_CREATE_FILE, metaName, systemError);
        return false;
    }
    return true;
}

// The file's record goes with it: nothing is left to describe. A file an earlier version left
// may have its text record instead.
void RemoveRecordOf(const char* fileName) {
    char recordName[kRecordNameSize];
    RecordFileName(fileName, recordName);
    RemoveFile(recordName);
    if (closedFile.recovered) {
        TextRecordFileName(fileName, recordName);
        RemoveFile(recordName);
    }
}

void NoteGap(int64_t samples, SinkLossCause cause, bool off);

// The closed file is gone from its name, or something else stands there, by another hand: it
// has nothing left to hand over, and waiting for it would stall the output for good. Its
// samples (this run's) are lost after all, missing before the next file's first sample.
void GiveUpVanishedClosedFile() {
    handOffPending = false;
    RemoveRecordOf(closedName);
    if (!closedFile.recovered) {
        handOffLedger.Unwrite(SinkLossCause::WriteFailed, closedFile.samples);
        NoteGap(closedFile.samples, SinkLossCause::WriteFailed, false);
    }
}

// Renames the closed file to the current output name; only a regular file is handed over.
void RenameClosedFile() {
    // Whatever comes of the rename, the name must be looked at again.
    outputNameLookedFree = false;
    if (LookAtEntry(closedName).kind != EntryKind::RegularFile) {
        SetStatusWithReason(ERR_RENAME_FAILED, closedName, 0);
        GiveUpVanishedClosedFile();
        return;
    }
    char metaName[kMetaNameSize];
    HandOffMetaName(settings.outputFileName, metaName);
    const bool metadataWritten = HandOverMetadata(metaName);
    if (RenameWithoutReplacing(closedName, settings.outputFileName)) {
        handOffPending = false;
        RemoveRecordOf(closedName);
        streamCounters.filesHandedOver.fetch_add(1, std::memory_order_relaxed);
        NoteNameTaken(transferClockMs());
        if (lastStatus == ERR_RENAME_FAILED) {
            lastStatus = 0;
        }
        return;
    }
    SetStatusWithReason(ERR_RENAME_FAILED, settings.outputFileName, LastFileError());
    // No description stays behind for a file that was not handed over.
    if (metadataWritten) {
        RemoveFile(metaName);
    }
    if (LookAtEntry(closedName).kind != EntryKind::RegularFile) {
        GiveUpVanishedClosedFile();
    }
}

void RetryPendingHandOff() {
    if (!HandOffNamesFree(closedFile)) {
        handOffCursor.HoldBy(SinkLossCause::NotConsumed);
        return;
    }
    RenameClosedFile();
    if (handOffPending) {
        handOffCursor.HoldBy(SinkLossCause::WriteFailed);
    }
}

// Losses found while no temporary file is open: the next file notes them before its first
// sample (between two files, that is where they are missing).
int64_t carriedLoss[kSinkLossCauses] = {};
int64_t carriedOff = 0;

void NoteGap(int64_t samples, SinkLossCause cause, bool off) {
    if (fileWriter.IsOpen()) {
        openFile.NoteLost(samples, cause, off);
    } else if (off) {
        carriedOff += samples;
    } else {
        carriedLoss[static_cast<int>(cause)] += samples;
    }
}

void NoteCarriedGaps() {
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        openFile.NoteLost(carriedLoss[cause], static_cast<SinkLossCause>(cause), false);
        carriedLoss[cause] = 0;
    }
    openFile.NoteLost(carriedOff, SinkLossCause::Stopped, true);
    carriedOff = 0;
}

// A failed create, write or rename holds the transfer until it is mended: it stays the status.
bool StatusNamesAFailure() {
    return lastStatus == ERR_CREATE_FILE || lastStatus == ERR_WRITE_FAILED || lastStatus == ERR_RENAME_FAILED ||
           lastStatus == ERR_NAME_IN_USE;
}

// Samples the cursor passed over (and settled): a gap before the file's next sample, lost to
// `cause` or passed while the hand-off was switched off. What the ring overwrote while the
// transfer ran is news (a stop tells itself); where a failure held the transfer, the status
// keeps naming the failure, and the loss is counted and logged as any other.
void NotePassedOver(int64_t samples, SinkLossCause cause, bool off, bool overwritten) {
    if (samples <= 0) {
        return;
    }
    NoteGap(samples, cause, off);
    if (!off && overwritten && cause != SinkLossCause::Stopped) {
        if (cause != SinkLossCause::WriteFailed || !StatusNamesAFailure()) {
            lastStatus = ERR_INPUT_OVERFLOW;
        }
        lastLossMs = transferClockMs();
        streamCounters.lossEvents.fetch_add(1, std::memory_order_relaxed);
    }
}

// A link planted under the temporary name would send the samples into whatever it points at:
// it is removed, never followed. A file found there is left alone (it may be another
// velmar's open temporary file), and the create fails on it with the system's reason.
void OpenTemporaryFileOnDemand() {
    if (fileWriter.IsOpen()) {
        return;
    }
    const char* name = settings.tempFileName;
    const SampleLayout layout = CurrentSampleLayout();
    // Only a create that failed looks at what stands there: one system call less per file.
    bool created = fileWriter.CreateNewFile(name, layout.format);
    if (!created && LookAtEntry(name).kind == EntryKind::Other) {
        RemoveFile(name);
        created = fileWriter.CreateNewFile(name, layout.format);
    }
    if (!created) {
        SetStatusWithReason(ERR_CREATE_FILE, name, fileWriter.GetSystemError());
        handOffCursor.HoldBy(SinkLossCause::WriteFailed);
        return;
    }
    openFile.Start(settings.handOffMetadata == 1, layout);
    NoteCarriedGaps();
    // Its first sample, unless the ring overwrites it before the first read.
    openFile.firstSample = outputCursor;
    // Before the first sample: a file found after a crash can then be told apart from one of
    // another format. Without it the samples still flow; such a file is only set aside then.
    openRecord.Open(name, openFile, LiveHandOffContext(clockView));
}

// The sample clock forgets its oldest segments: what it says of the files that will be
// described is noted while it still knows.
void RememberSampleClock() {
    const HandOffContext context = LiveHandOffContext(clockView);
    if (fileWriter.IsOpen()) {
        openRecord.Complete(openFile, context);
    }
    if (openFile.describe && openFile.samples > 0) {
        RememberClockOf(openFile, context);
    }
    if (handOffPending && closedFile.describe && !closedFile.recovered) {
        RememberClockOf(closedFile, context);
    }
}

// The open temporary file removed or replaced by another hand: what it still holds is put under
// its name again. Where that cannot be (a folder stands there, the folder is gone), its samples
// are lost after all and, with the losses it carried, missing before the next file's first
// sample; its record goes.
void KeepOpenFileNamed() {
    if (fileWriter.StillNamed()) {
        return;
    }
    const char* name = fileWriter.GetFileName();
    if (fileWriter.WriteAgainUnderName()) {
        openRecord.Open(name, openFile, LiveHandOffContext(clockView));
        return;
    }
    SetStatusWithReason(ERR_CREATE_FILE, name, fileWriter.GetSystemError());
    fileWriter.CloseFile();
    handOffLedger.Unwrite(SinkLossCause::WriteFailed, openFile.samples);
    for (const TransferGap& gap : openFile.gaps) {
        NoteGap(gap.lostSamples, gap.cause, gap.off);
    }
    NoteGap(openFile.samples, SinkLossCause::WriteFailed, false);
    char recordName[kRecordNameSize];
    RecordFileName(name, recordName);
    RemoveFile(recordName);
}

// A write to a closed writer fails because its create failed, whose status already stands.
void ReportWriteFailure() {
    if (!fileWriter.IsOpen()) {
        return;
    }
    const StatusCode code = fileWriter.GetErrorCode();
    if (code == ERR_WRITE_FAILED) {
        SetStatusWithReason(code, fileWriter.GetFileName(), fileWriter.GetSystemError());
    } else {
        lastStatus = code;
    }
}


// Samples of `read` that fit under the maximum file size (all of them when it is 0 or less).
int64_t SamplesWithRoom(int32_t read, int64_t bytesPerSample) {
    if (settings.maxFileSize <= 0) {
        return read;
    }
    const int64_t room = (settings.maxFileSize - fileWriter.GetBytesWritten()) / bytesPerSample;
    return std::min<int64_t>(room, read);
}

void NoteWritten(int64_t firstNumber, int64_t count) {
    openFile.NoteWritten(firstNumber, count);
    handOffLedger.Write(count);
}

// The read loop. Returns false when the buffer refused the cursor (the call then ends).
bool MoveSamplesIntoFile() {
    const int32_t components = decimatingBuffer.GetComponentsPerSample();
    const int32_t valueWidth = std::max(BytesPerValue(fileWriter.GetSampleFormat()), 1);
    const int64_t bytesPerSample = int64_t{components} * valueWidth;

    for (int pass = 0; pass < kReadPasses; ++pass) {
        const RingCursor::Read read = handOffCursor.Take(kTransferReadSamples, transferBuffer);
        // A new launch began: what the cursor had not reached (the end of the launch before, the
        // start of this one) reached no file.
        NotePassedOver(read.passedOver, read.cause, read.off, read.samples >= 0);
        if (read.samples < 0) {
            return false;
        }
        handOffCursor.SwitchOff(false);
        if (read.samples == 0) {
            continue;
        }
        std::copy_n(transferBuffer, std::min(components, kMaxComponentsPerSample), latestComponents);
        ApplyOutputGain(transferBuffer, components * read.samples);

        const int64_t allowed = SamplesWithRoom(read.samples, bytesPerSample);
        if (allowed <= 0) {
            handOffCursor.Return(read.samples);
            handOffCursor.HoldBy(SinkLossCause::NotConsumed);
            // A full file is what loses samples once the ring overflows: the loss is the news.
            if (lastStatus != ERR_INPUT_OVERFLOW) {
                lastStatus = ERR_OUTPUT_NOT_CONSUMED;
            }
            continue;
        }
        int32_t valuesWritten = 0;
        if (!fileWriter.WriteSamples(transferBuffer, components * static_cast<int32_t>(allowed), components,
                                     valuesWritten)) {
            // Whole samples that reached the file are taken; the others wait in the buffer.
            const int32_t samplesWritten = valuesWritten / components;
            handOffCursor.Return(read.samples - samplesWritten);
            NoteWritten(read.first, samplesWritten);
            handOffCursor.HoldBy(SinkLossCause::WriteFailed);
            ReportWriteFailure();
            continue;
        }
        // Samples that did not fit stay in the buffer for the next file.
        handOffCursor.Return(read.samples - allowed);
        NoteWritten(read.first, allowed);
        handOffCursor.Taken();
        ClearEndedByAWrite();
    }
    return true;
}

void HandOffWhenConsumed() {
    const int64_t fileSize = fileWriter.GetBytesWritten();
    if (fileSize <= 4) {
        return;
    }
    if (!HandOffNamesFree(openFile)) {
        return;
    }
    if (settings.minFileSize > 3 && fileSize < settings.minFileSize) {
        return;
    }
    if (!fileWriter.CloseFile()) {
        lastStatus = fileWriter.GetErrorCode();
    }
    QueueHandOff(fileWriter.GetFileName());
    std::swap(closedFile, openFile);
    RenameClosedFile();
}

void ServiceTransfer() {
    RememberSampleClock();
    if (!OutputNamesClaimed(transferClockMs())) {
        // Another velmar's names: nothing is written or handed over under them.
        handOffCursor.HoldBy(SinkLossCause::WriteFailed);
        pendingSamples = decimatingBuffer.GetSamplesAvailable(outputCursor);
        return;
    }
    if (handOffPending) {
        RetryPendingHandOff();
    }
    if (!handOffPending) {
        KeepOpenFileNamed();
        OpenTemporaryFileOnDemand();
    }
    pendingSamples = decimatingBuffer.GetSamplesAvailable(outputCursor);
    if (handOffPending) {
        // The closed file still waits: the samples wait in the buffer, as behind a slow consumer.
        return;
    }
    if (MoveSamplesIntoFile()) {
        HandOffWhenConsumed();
    }
}

// Stopped by the Run button, or the hand-off switched off (/handoff=0).
void HoldForStop() {
    handOffCursor.HoldBy(SinkLossCause::Stopped);
    handOffCursor.SwitchOff(settings.handOff == 0);
}

}  // namespace

void QueueHandOff(const char* closedFileName) {
    std::snprintf(closedName, sizeof closedName, "%s", closedFileName);
    handOffPending = true;
}

void QueueLeftoverHandOff(const char* fileName, const TransferredFile& leftover) {
    QueueHandOff(fileName);
    closedFile = leftover;
    closedFile.recovered = true;
}

void ServiceOutputFile(const SampleClockView& clock) {
    clockView = clock;
    outputNameLookedFree = !RunConsumerTick();
    ServiceTransfer();
    outputNameLookedFree = false;
}

void FinishOutputFile(const SampleClockView& clock) {
    clockView = clock;
    if (settings.handOff != 0 && OutputNamesRefused()) {
        // Another velmar's names: what waits is lost to the refusal.
        handOffCursor.HoldBy(SinkLossCause::WriteFailed);
        const int64_t rest = handOffCursor.SettleRest();
        NotePassedOver(rest, SinkLossCause::WriteFailed, false, false);
        ReleaseOutputNames();
        return;
    }
    if (handOffPending) {
        RetryPendingHandOff();
    }
    if (!handOffPending) {
        KeepOpenFileNamed();
    }
    const bool takeWaiting = isRunning != 0 && settings.handOff != 0;
    if (!takeWaiting) {
        HoldForStop();
    }
    // Each round that hands a file over has written samples, and nothing new arrives: the
    // rounds end.
    while (!handOffPending) {
        const bool waiting = takeWaiting && decimatingBuffer.GetSamplesAvailable(outputCursor) > 0;
        if (waiting) {
            OpenTemporaryFileOnDemand();
        }
        if (!fileWriter.IsOpen() || (waiting && !MoveSamplesIntoFile())) {
            break;
        }
        HandOffWhenConsumed();
        if (fileWriter.IsOpen()) {
            break;
        }
    }
    fileWriter.CloseFile();
    // What is still in memory reaches no file now: lost to what held it, or, with nothing
    // holding it, to the end itself.
    const bool off = handOffCursor.Off();
    const int64_t rest = handOffCursor.SettleRest();
    NotePassedOver(rest, handOffCursor.HeldBy(), off, false);
    ReleaseOutputNames();
}

void ForgetTransferLosses() {
    handOffCursor.Taken();
    handOffCursor.SwitchOff(false);
    std::fill(std::begin(carriedLoss), std::end(carriedLoss), 0);
    carriedOff = 0;
}

bool HandOffBooksBalance() {
    return handOffCursor.Balances(0);
}

void ApplyOutputGain(double* values, int32_t count) {
    const double gain = settings.outputGain;
    if (gain == 1.0 || std::isnan(gain)) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        values[i] *= gain;
    }
}

void NoteTransferStopped() {
    RunConsumerTick();
    HoldForStop();
    // Counted as it happens rather than at the next run: the cursor follows the oldest sample
    // the ring still holds, so the run begins there as before.
    const bool off = handOffCursor.Off();
    const SinkLossCause cause = handOffCursor.HeldBy();
    NotePassedOver(handOffCursor.FollowOldest(), cause, off, true);
}
