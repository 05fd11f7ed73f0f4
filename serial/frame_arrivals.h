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
    // Not 0: no read, but the reader found that velmar did not run for this long before
    // monotonicNs (the machine stalled); `frames` were decoded by then, and the first
    // `settledFrames` surely came before anything the line dropped meanwhile.
    int64_t stalledNs = 0;
    int64_t settledFrames = 0;
    // This read emptied the backlog the line held after a stall.
    bool backlogRead = false;
};

inline constexpr int kFrameArrivalCapacity = 512;

// Reader thread, after decoding a read's bytes: the frames so far at the clocks' reading of the
// read; `backlogRead`: the read emptied the line's backlog after a stall.
void NoteFrameArrivalAt(const ClockReading& at, bool backlogRead = false);
// Reader thread: velmar did not run for `stalledNs` up to `resumedAt`; see FrameArrival.
void NoteReaderStall(const ClockReading& resumedAt, int64_t stalledNs, int64_t settledFrames);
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
