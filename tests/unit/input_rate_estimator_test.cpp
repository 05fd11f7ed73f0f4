#include "health/input_rate_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

// A line at `rate` frames a second read as a reader does: a read every 20 ms or so (each one
// a little early or late) takes every frame that has arrived, and the ticks, 100 ms apart with
// their own jitter, see the frames of the reads before them. So a tick's count is off by up to a
// read's worth, as it is in the program.
class SimulatedLine {
public:
    SimulatedLine(double rate, uint32_t seed) : rate(rate), random(seed) {}

    // Runs the line up to `seconds` (frames arriving only while `sending`), then one tick.
    void TickAt(InputRateEstimator& estimator, double seconds, bool sending = true) {
        std::uniform_real_distribution<double> readJitter(-0.004, 0.008);
        while (nextRead < seconds) {
            if (sending) {
                // Frames are whole: those that arrived since the previous read.
                const double arrivedUpTo = sentBefore + (nextRead - sendingSince) * rate;
                framesRead = static_cast<int64_t>(std::floor(arrivedUpTo));
            }
            nextRead += 0.020 + readJitter(random);
        }
        if (!sending) {
            // Nothing arrives; when the line comes back it sends on from where it stopped.
            sentBefore = static_cast<double>(framesRead);
            sendingSince = seconds;
        }
        estimator.Observe(seconds, framesRead);
    }

    // Ticks every 100 ms (with a few ms of jitter) from `from` to `to` seconds.
    void Run(InputRateEstimator& estimator, double from, double to, bool sending = true) {
        std::uniform_real_distribution<double> tickJitter(-0.003, 0.003);
        for (double t = from; t < to; t += 0.100) {
            TickAt(estimator, t + tickJitter(random), sending);
        }
    }

private:
    double rate;
    std::mt19937 random;
    double nextRead = 0.0;
    double sentBefore = 0.0;
    double sendingSince = 0.0;
    int64_t framesRead = 0;
};

double RelativeError(double measured, double truth) {
    return std::fabs(measured / truth - 1.0);
}

// A microcontroller 1 % fast, read in 20 ms pieces: within 0.05 % after 30 s, for any phase of
// the reads against the ticks.
TEST(InputRateEstimator, FindsAOnePercentFastClockWithinFiveHundredPpmAtThirtySeconds) {
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        InputRateEstimator estimator;
        SimulatedLine line(2525.0, seed);
        line.Run(estimator, 100.0, 130.05);
        const InputRateReading reading = estimator.Reading();
        EXPECT_EQ(reading.phase, RatePhase::Preliminary) << "seed " << seed;
        EXPECT_LT(RelativeError(reading.framesPerSecond, 2525.0), 0.0005)
            << "seed " << seed << ": " << reading.framesPerSecond;
        EXPECT_NEAR(reading.spanSeconds, 30.0, 0.2);
        EXPECT_NEAR(DeviationPpm(reading.framesPerSecond), 10000.0, 500.0);
    }
}

// Nothing before 10 s of frames, then preliminary, then settled from 60 s; the window never
// spans more than two minutes.
TEST(InputRateEstimator, PhasesFollowTheSpanOfTheWindow) {
    struct Step {
        double until;
        RatePhase phase;
        double span;
    };
    const Step steps[] = {
        {5.0, RatePhase::Measuring, 5.0},   {9.95, RatePhase::Measuring, 9.9},
        {10.5, RatePhase::Preliminary, 10.4}, {59.95, RatePhase::Preliminary, 59.9},
        {60.5, RatePhase::Settled, 60.4},     {200.0, RatePhase::Settled, 120.0},
    };
    InputRateEstimator estimator;
    EXPECT_EQ(estimator.Reading().phase, RatePhase::Measuring);
    EXPECT_EQ(estimator.Reading().framesPerSecond, 0.0);
    double t = 0.0;
    for (const Step& step : steps) {
        // Exact ticks and counts: the fit is exact too.
        for (; t <= step.until + 1e-9; t += 0.1) {
            estimator.Observe(t, static_cast<int64_t>(std::llround(t * 2490.0)));
        }
        const InputRateReading reading = estimator.Reading();
        EXPECT_EQ(reading.phase, step.phase) << "at " << step.until;
        EXPECT_NEAR(reading.spanSeconds, step.span, 0.15) << "at " << step.until;
        if (step.phase != RatePhase::Measuring) {
            EXPECT_NEAR(reading.framesPerSecond, 2490.0, 0.01) << "at " << step.until;
        }
    }
}

// Only the last two minutes count: a clock that changed long ago no longer shows.
TEST(InputRateEstimator, OldObservationsLeaveTheWindow) {
    InputRateEstimator estimator;
    int64_t frames = 0;
    double t = 0.0;
    for (; t < 100.0; t += 0.1) {
        estimator.Observe(t, frames);
        frames += 250;  // 2500 a second
    }
    for (; t < 300.0; t += 0.1) {
        estimator.Observe(t, frames);
        frames += 253;  // 2530 a second
    }
    EXPECT_NEAR(estimator.Reading().framesPerSecond, 2530.0, 0.01);
}

// A port away for five seconds in the middle of a run: the window starts afresh once frames
// come again, so that the flat stretch does not bend the line (through it, the slope would be
// several percent low).
TEST(InputRateEstimator, AStallStartsTheWindowAfresh) {
    InputRateEstimator estimator;
    SimulatedLine line(2525.0, 3);
    line.Run(estimator, 0.0, 40.0);
    line.Run(estimator, 40.0, 45.0, false);
    line.Run(estimator, 45.0, 70.0);
    const InputRateReading reading = estimator.Reading();
    EXPECT_EQ(reading.phase, RatePhase::Preliminary);
    EXPECT_LT(reading.spanSeconds, 25.1);
    EXPECT_LT(RelativeError(reading.framesPerSecond, 2525.0), 0.0005) << reading.framesPerSecond;
}

// Ticks that stop for longer than a second (the program was held up, the machine slept) start
// the window afresh too, as does a frame counter that went back (reset).
TEST(InputRateEstimator, MissingTicksAndACounterResetStartAfresh) {
    InputRateEstimator estimator;
    for (int i = 0; i <= 200; ++i) estimator.Observe(i * 0.1, i * 250);
    EXPECT_NEAR(estimator.Reading().spanSeconds, 20.0, 1e-9);
    // Two seconds without a tick; the frames that came meanwhile arrive all at once.
    for (int i = 0; i <= 50; ++i) estimator.Observe(22.0 + i * 0.1, 200 * 250 + 10000 + i * 250);
    EXPECT_NEAR(estimator.Reading().spanSeconds, 5.0, 1e-9);
    EXPECT_EQ(estimator.Reading().phase, RatePhase::Measuring);
    for (int i = 0; i <= 150; ++i) estimator.Observe(27.1 + i * 0.1, i * 251);
    EXPECT_NEAR(estimator.Reading().spanSeconds, 15.0, 1e-9);
    EXPECT_NEAR(estimator.Reading().framesPerSecond, 2510.0, 0.01);
}

}  // namespace
