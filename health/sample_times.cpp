/*
 * Drains the reader's noted arrivals into one sample clock and answers questions about decimated
 * samples by converting between their numbers and input frames. A tick feeds observations and
 * breaks in the order they arrived, refits once, then adds newly estimated losses to the stream
 * counters. The queries share one mapping, frame = launch's first frame + first input + decimation
 * * number, so a number has meaning only within the latest launch. The state is plain variables
 * without a lock.
 */
#include "health/sample_times.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/stream_counters.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/event_notes.h"
#include "serial/frame_arrivals.h"

namespace {

SampleClock sampleClock;
bool anyArrival = false;
// The latest read, until the rate takes it.
bool readWaiting = false;
int64_t latestReadFrames = 0;
int64_t latestReadNs = 0;
// The arrivals' break count at the last ordinary read; a different count in the next one starts a
// segment.
int64_t lastBreaks = 0;
// The breaks up to this frame have had their lost frames counted.
int64_t countedBreaksUpTo = -1;

void NoteClockStep(int64_t stepNs) {
    char note[kEventNoteSize];
    std::snprintf(note, sizeof note, "System clock stepped by %+.3f s; sample times follow it",
                  static_cast<double>(stepNs) / 1e9);
    AddEventNote(note);
}

// The machine stalled: said in the log and counted; the clock carries its line across.
void NoteStall(const FrameArrival& arrival) {
    streamCounters.stalls.fetch_add(1, std::memory_order_relaxed);
    char note[kEventNoteSize];
    std::snprintf(note, sizeof note, "velmar did not run for %.1f s; the frames of that time are dated on the line's schedule",
                  static_cast<double>(arrival.stalledNs) / 1e9);
    AddEventNote(note);
    sampleClock.NoteStall(arrival.monotonicNs, arrival.settledFrames);
}

// The frames a port away, a silent line or an overrun swallowed, as the clock first estimates
// them once the segment after the break has a line of its own; each break is counted once.
void CountEstimatedFramesLost() {
    ClockBreak breaks[kClockSegmentHistory];
    const int found = sampleClock.BreaksBetween(countedBreaksUpTo, std::numeric_limits<int64_t>::max(), breaks,
                                                kClockSegmentHistory);
    for (int index = 0; index < found; ++index) {
        const ClockBreak& gap = breaks[index];
        // The newest break may still get its estimate, so it stays uncounted and is looked at
        // again next tick. An unestimated break with a later one behind it is passed over for
        // good.
        if (gap.lostFrames < 0 && index == found - 1) return;
        countedBreaksUpTo = gap.firstFrame;
        // Skipped bytes were added to framesLostSkipped when their arrival was taken; counting
        // them here would count them twice.
        if (gap.lostFrames <= 0 || gap.cause == ClockBreakCause::BytesSkipped) continue;
        std::atomic<int64_t>& counter = gap.cause == ClockBreakCause::SilentLine    ? streamCounters.framesLostSilent
                                        : gap.cause == ClockBreakCause::LineOverrun ? streamCounters.framesLostOverrun
                                                                                     : streamCounters.framesLostPortAway;
        counter.fetch_add(gap.lostFrames, std::memory_order_relaxed);
    }
}

}  // namespace

void ObserveSampleTimes() {
    FrameArrival arrival;
    while (TakeFrameArrival(arrival)) {
        // Stall and loss arrivals end here: they leave anyArrival, lastBreaks and the waiting read
        // untouched.
        if (arrival.stalledNs != 0) {
            NoteStall(arrival);
            continue;
        }
        if (arrival.framesLost != 0) {
            streamCounters.framesLostSkipped.fetch_add(arrival.framesLost, std::memory_order_relaxed);
            sampleClock.BreakSegmentAt(arrival.frames, ClockBreakCause::BytesSkipped, arrival.framesLost);
            continue;
        }
        // The first read after a reset starts a segment even though its break count may equal the
        // initial 0.
        if (!anyArrival || arrival.breaks != lastBreaks) sampleClock.BreakSegment(ClockBreakCause::PortAway);
        anyArrival = true;
        lastBreaks = arrival.breaks;
        const ClockObservation observation{arrival.frames, arrival.monotonicNs, arrival.utcNs};
        // Later reads in the same drain overwrite this one, so the rate gets just the newest.
        readWaiting = true;
        latestReadFrames = arrival.frames;
        latestReadNs = arrival.monotonicNs;
        const int64_t step = arrival.backlogRead ? sampleClock.ObserveBacklogRead(observation)
                                                 : sampleClock.Observe(observation);
        if (step != 0) NoteClockStep(step);
    }
    // One fit serves the whole drain, and it comes before the count, which reads the clock's loss
    // estimates.
    sampleClock.Refit();
    CountEstimatedFramesLost();
}

SampleTime TimeOfOutputSample(int64_t outputSampleNumber) {
    const OutputInstant instant = decimatingBuffer.GetOutputInstant();
    // With first frame 1000, first input 50 and decimation 10, sample 3 stands for frame 1080.
    const int64_t frame = LaunchFirstFrame() + instant.firstInput + instant.decimation * outputSampleNumber;
    return sampleClock.TimeOfFrame(static_cast<double>(frame));
}

int StreamBreaksAmong(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity) {
    const OutputInstant instant = decimatingBuffer.GetOutputInstant();
    const int64_t base = LaunchFirstFrame() + instant.firstInput;
    const int64_t lastNumber = firstNumber + count - 1;
    ClockBreak breaks[kClockSegmentHistory];
    const int found = sampleClock.BreaksBetween(base + instant.decimation * firstNumber,
                                                base + instant.decimation * lastNumber, breaks,
                                                std::min(capacity, kClockSegmentHistory));
    for (int index = 0; index < found; ++index) {
        // The first sample standing for a frame at or after the segment's first frame.
        const int64_t fromBase = breaks[index].firstFrame - base;
        // Rounded up: at decimation 10, a break 95 frames past the base falls on sample 10 (frame
        // 100), since sample 9 (frame 90) precedes it.
        out[index].number = (fromBase + instant.decimation - 1) / instant.decimation;
        out[index].cause = breaks[index].cause;
        // An unknown loss stays -1; a known one is rounded to the nearest sample, so at decimation
        // 10, 24 frames give 2 and 25 give 3.
        out[index].lostSamples =
            breaks[index].lostFrames < 0
                ? -1
                : (breaks[index].lostFrames + instant.decimation / 2) / instant.decimation;
    }
    return found;
}

bool TakeLatestRead(int64_t& frames, int64_t& monotonicNs) {
    if (!readWaiting) return false;
    readWaiting = false;
    frames = latestReadFrames;
    monotonicNs = latestReadNs;
    return true;
}

int64_t SettledOutputSamples() {
    const int64_t settled = sampleClock.SettledFrames();
    // The maximum means no limit and is passed on as it is; the conversion below would turn it
    // into an ordinary number.
    if (settled == std::numeric_limits<int64_t>::max()) return settled;
    const OutputInstant instant = decimatingBuffer.GetOutputInstant();
    const int64_t fromBase = settled - LaunchFirstFrame() - instant.firstInput;
    // Rounded down: 95 settled frames past the base at decimation 10 give 9, so samples 0 to 8 may
    // be taken.
    return fromBase <= 0 ? 0 : fromBase / instant.decimation;
}

bool SampleTimesSettling() {
    return sampleClock.Settling();
}

LatestSample LatestSampleTime() {
    LatestSample latest;
    const int64_t made = decimatingBuffer.GetTotalSampleCount();
    if (made == 0) return latest;
    latest.number = made - 1;
    latest.time = TimeOfOutputSample(latest.number);
    return latest;
}

void ResetSampleTimes() {
    sampleClock.Reset();
    readWaiting = false;
    anyArrival = false;
    lastBreaks = 0;
    // Below frame 0, so that a break there still lies after it.
    countedBreaksUpTo = -1;
}
