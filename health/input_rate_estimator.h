#pragma once

#include <cstdint>

#include "base/sample_time.h"

// The rate at which frames really arrive, measured against a monotonic clock: the
// microcontroller's own clock may run a percent or more off its nominal 2500 frames a second.
//
// Every tick adds one observation (seconds on a monotonic clock, frames decoded so far). The
// estimate is the slope of the least-squares line through the observations of the last
// kRateWindowSeconds: the frames counted at a tick are off by up to one read's worth, and a
// fit over a long window averages that away, where the frames of the last read alone would not.
// A stretch without frames (a port away, a silent line) or without ticks starts the window
// afresh after it, so that the stall does not bend the line. The estimate only reports: nothing
// in the processing uses it.

// Observations older than this (counted back from the newest) leave the window.
inline constexpr double kRateWindowSeconds = 120.0;
// Below this span no estimate is given; below kSettledSeconds it is preliminary.
inline constexpr double kFirstEstimateSeconds = 10.0;
inline constexpr double kSettledSeconds = 60.0;
// Frames standing still, or ticks missing, for longer than this are a gap.
inline constexpr double kRateGapSeconds = 1.0;
// Room for the window's ticks (ten a second) with a margin; should ticks come faster, the
// oldest leave first and the window is shorter.
inline constexpr int kRateObservationCapacity = 1536;

enum class RatePhase {
    Measuring,    // less than kFirstEstimateSeconds of frames since the start or a gap
    Preliminary,  // a fit over less than kSettledSeconds
    Settled,      // a fit over at least kSettledSeconds (up to the whole window)
};

struct InputRateReading {
    RatePhase phase = RatePhase::Measuring;
    double framesPerSecond = 0.0;  // 0 while measuring
    double spanSeconds = 0.0;      // the time the fit covers
};

// Parts per million from the nominal rate, and the percent it makes.
double DeviationPpm(double framesPerSecond);

class InputRateEstimator {
public:
    void Observe(double seconds, int64_t frames);
    // The frames counted now do not follow the line's pace (a backlog read after a stall of the
    // machine): the window starts afresh at the next observation.
    void Interrupt();
    InputRateReading Reading() const;

private:
    struct Observation {
        double seconds;
        int64_t frames;
    };
    void Restart(double seconds, int64_t frames);
    bool interrupted = false;
    const Observation& At(int index) const { return kept[(first + index) % kRateObservationCapacity]; }

    Observation kept[kRateObservationCapacity]{};
    int first = 0;
    int count = 0;
    // The newest observation, kept or not: frames standing still are not kept, so that a gap
    // can be seen from the time since the frames last moved.
    bool anySeen = false;
    Observation latest{};
    double framesLastMovedAt = 0.0;
};
