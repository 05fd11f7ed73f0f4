#include "health/sample_times.h"

#include <cstdio>

#include "dsp/sound_decimating_buffer.h"
#include "health/event_notes.h"
#include "serial/frame_arrivals.h"

namespace {

SampleClock sampleClock;
bool anyArrival = false;
int64_t lastBreaks = 0;

void NoteClockStep(int64_t stepNs) {
    char note[kEventNoteSize];
    std::snprintf(note, sizeof note, "System clock stepped by %+.3f s; sample times follow it",
                  static_cast<double>(stepNs) / 1e9);
    AddEventNote(note);
}

}  // namespace

void ObserveSampleTimes() {
    FrameArrival arrival;
    while (TakeFrameArrival(arrival)) {
        if (!anyArrival || arrival.breaks != lastBreaks) sampleClock.BreakSegment();
        anyArrival = true;
        lastBreaks = arrival.breaks;
        const int64_t step =
            sampleClock.Observe(ClockObservation{arrival.frames, arrival.monotonicNs, arrival.utcNs});
        if (step != 0) NoteClockStep(step);
    }
    sampleClock.Refit();
}

SampleTime TimeOfOutputSample(int64_t outputSampleNumber) {
    const OutputInstant instant = decimatingBuffer.GetOutputInstant();
    const int64_t frame = LaunchFirstFrame() + instant.firstInput + instant.decimation * outputSampleNumber;
    return sampleClock.TimeOfFrame(static_cast<double>(frame));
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
    anyArrival = false;
    lastBreaks = 0;
}
