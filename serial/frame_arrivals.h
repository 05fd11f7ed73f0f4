#pragma once

#include <cstdint>

#include "platform/clock_reading.h"

// Handed from the reader thread to the cycle: after each read, the frames decoded so far with
// both clocks read at that moment, for the sample clock (health/sample_clock.h). The reader
// never waits here: a full queue drops the arrival (the fit loses a point, nothing else).

struct FrameArrival {
    int64_t frames = 0;  // streamCounters.framesDecoded after the read's bytes were decoded
    int64_t monotonicNs = 0;
    int64_t utcNs = 0;
    // Changes whenever the frames may not follow on from those before: a launch, a port opened
    // again.
    int64_t breaks = 0;
    // Not 0: no read, but frames the decoder found lost with skipped bytes: this many went
    // missing just before frame number `frames`.
    int64_t framesLost = 0;
};

inline constexpr int kFrameArrivalCapacity = 512;

// Reader thread, after decoding a read's bytes: the frames so far at the clocks' reading now.
void NoteFrameArrival();
// The same at a given reading (tests make their own clocks).
void NoteFrameArrivalAt(const ClockReading& at);
// The decoder, at the end of a search: `count` frames went missing with the skipped bytes just
// before frame number `firstFrameAfter`.
void NoteFramesLost(int64_t firstFrameAfter, int64_t count);
// Reader or launch: the frames that follow start afresh.
void NoteStreamBreak();
// The cycle: the oldest arrival not yet taken; false when none is waiting.
bool TakeFrameArrival(FrameArrival& arrival);

// The frames decoded before the latest launch: the ring's input sample i is the frame
// firstFrameOfLaunch + i. Set at the launch, while no reader runs.
void NoteLaunchFirstFrame(int64_t frames);
int64_t LaunchFirstFrame();
