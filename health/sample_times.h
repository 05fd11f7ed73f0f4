#pragma once

#include <cstdint>

#include "health/sample_clock.h"

// The program's one sample clock, fed at every tick (the cycle's thread) from the arrivals the
// reader noted, and what it says of the decimated samples. Everything here runs on the cycle's
// thread.

// Takes the arrivals waiting, starts a segment where the stream broke, hands a step of the
// system clock to the event log, and fits again.
void ObserveSampleTimes();

// The UTC time of decimated sample `outputSampleNumber`, counted as the ring counts its samples
// since the latest launch (GetTotalSampleCount): the time of the input frame it stands for
// through the filters (GetOutputInstant). Samples the ring overwrote, and the port's absence,
// shift no later sample: the numbers count every sample made, and the frames every frame.
SampleTime TimeOfOutputSample(int64_t outputSampleNumber);

// The breaks after sample firstNumber up to sample firstNumber + count - 1, oldest first, at
// most `capacity`; returns how many were written.
int StreamBreaksAmong(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity);

// The latest read of the port the reader noted: the frames decoded by then and its monotonic
// time. False before the first, and when no read has come since the last call: a tick's own
// time would lag the read by up to a reader's pass, and the lag drifts.
bool TakeLatestRead(int64_t& frames, int64_t& monotonicNs);

// Decimated samples whose place in the timeline is settled: a sink takes no sample at or past
// this number (the latest launch's count), so that a loss found once a stall has settled is
// never behind it.
int64_t SettledOutputSamples();
// True while a stall of the machine settles (the rate measured meanwhile is no rate).
bool SampleTimesSettling();

struct LatestSample {
    int64_t number = -1;  // -1: no sample yet
    SampleTime time;
};
// The newest decimated sample with its time.
LatestSample LatestSampleTime();

// Forgets the fit and the arrivals' breaks (at start-up, and in tests).
void ResetSampleTimes();
