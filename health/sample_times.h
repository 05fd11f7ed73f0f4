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

struct LatestSample {
    int64_t number = -1;  // -1: no sample yet
    SampleTime time;
};
// The newest decimated sample with its time.
LatestSample LatestSampleTime();

// Forgets the fit and the arrivals' breaks (at start-up, and in tests).
void ResetSampleTimes();
