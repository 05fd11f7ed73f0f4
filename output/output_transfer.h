#pragma once

#include <cstdint>

#include "output/handoff_description.h"
#include "output/transferred_file.h"

// Samples one read takes from the decimated buffer, and the most components a sample has.
inline constexpr int32_t kTransferReadSamples = 2048;
inline constexpr int32_t kMaxComponentsPerSample = 4;

// Read cursor of the transfer into `decimatingBuffer`.
extern int64_t outputCursor;
// Samples the cursor could read at the start of the latest call (for the buffer-usage bar).
extern int32_t pendingSamples;
// Components of the first sample of the latest non-empty read, before the gain.
extern double latestComponents[kMaxComponentsPerSample];
// Scratch for one read.
extern double transferBuffer[kTransferReadSamples * kMaxComponentsPerSample];
// Set while a closed temporary file waits under the writer's file name for its rename:
// no new temporary file is opened until it has gone, so its samples are never lost.
extern bool handOffPending;

// Makes the closed file `closedFileName` wait for its hand-off as a full temporary file does
// (set at every hand-off): each call renames it to the output name once that is free, and
// opens no new temporary file before.
void QueueHandOff(const char* closedFileName);

// The same at start for the temporary file `fileName` an earlier run left, as its record
// describes it in `leftover` (with its metadata when leftover.describe is set).
void QueueLeftoverHandOff(const char* fileName, const TransferredFile& leftover);

// The status "input buffers overflowed" clears once the ring has overwritten nothing for this
// long.
inline constexpr int64_t kLossQuietMs = 10000;

// The monotonic clock, in milliseconds, that times the consumer's waits for the health
// counters; a test sets its own.
extern int64_t (*transferClockMs)();

// True when `path` names an existing file that is neither a directory nor hidden.
bool FileExists(const char* path);

// One timer tick of the output side: moves waiting samples into the temporary file and
// hands the file over under the output name once the consumer has taken the previous one.
// Samples the ring overwrote before the transfer took them set ERR_INPUT_OVERFLOW and are
// counted as lost (handOffLedger), to what held the cursor back: a full or waiting file
// (not_consumed), a failed create, write or rename (write_failed), else ring_overwritten. That
// status clears once nothing has been lost for kLossQuietMs, and the statuses of a failed
// create, write or rename clear once one succeeds again. The files' descriptions (/meta=1, and
// the record beside the open temporary file) carry what `clock` says of their samples.
void ServiceOutputFile(const SampleClockView& clock = SampleClockView{});

// At the end of a capture, once nothing enters the buffer any more: moves what the transfer
// has not taken into the temporary file (not while the user has stopped the transfer) and
// hands the file over when the output name is free, under the usual size rules; a file that
// cannot be handed over is closed and keeps its temporary name. Should the maximum size cut
// a file short, it is handed over and the rest goes into a new temporary file, and so on
// while the output name is free; the samples that fit nowhere are not written, and are lost
// to what held them (not_consumed, write_failed, stopped; ended when nothing did).
void FinishOutputFile(const SampleClockView& clock = SampleClockView{});

// Called on every tick while the user has stopped the transfer, or the hand-off is switched
// off: the samples the ring overwrites meanwhile are given up as asked (lost as "stopped", or
// off), never reported as an overflow.
void NoteTransferStopped();

// The hand-off's books: every sample made is written, lost, off, or waits ahead of the cursor.
bool HandOffBooksBalance();

// Forgets what held the cursor and the losses the next file would note (tests).
void ForgetTransferLosses();

// Multiplies the values by the output gain (/gain; nothing changes at 1 or not a number), as
// every sample written gets it.
void ApplyOutputGain(double* values, int32_t count);
