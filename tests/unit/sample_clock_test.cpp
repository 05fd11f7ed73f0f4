#include "health/sample_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;
// Monotonic time of the microcontroller's first frame, and UTC - monotonic before any step.
constexpr int64_t kFirstFrameNs = 7 * kSecond + 123'456;
constexpr int64_t kUtcOffsetNs = 1'797'500'000 * kSecond;

struct ClockCase {
    const char* name;
    double framesPerSecond;  // the microcontroller's true rate
    int64_t readEveryMs;
    int64_t latencyMs;  // an adapter holds bytes for 0 to this long
    int64_t stepAtS;    // the system clock steps by stepNs then (0: never)
    int64_t stepNs;
    int64_t awayFromS;  // the port is away over [awayFromS, awayToS) (0: never)
    int64_t awayToS;
    int64_t runS;
    int64_t loseEvery;  // a noisy line spoils frames loseEvery - 1, 2 loseEvery - 1, ... (0: none)
};

const ClockCase kCases[] = {
    {"Reads20msOnePercentFast", 2525.0, 20, 16, 0, 0, 0, 0, 120, 0},
    {"Reads100msOnePercentFast", 2525.0, 100, 16, 0, 0, 0, 0, 120, 0},
    {"Reads100msOnePercentSlow", 2475.0, 100, 16, 0, 0, 0, 0, 90, 0},
    {"ClockStepsForward", 2525.0, 100, 16, 40, 500 * kMs, 0, 0, 120, 0},
    {"ClockStepsBackOnFastReads", 2525.0, 20, 16, 70, -2 * kSecond, 0, 0, 100, 0},
    {"PortAwayAndBack", 2525.0, 20, 16, 0, 0, 70, 76, 150, 0},
    {"PortAwayEarly100msReads", 2525.0, 100, 16, 0, 0, 20, 23, 120, 0},
    {"NoisyLine100msReads", 2525.0, 100, 16, 0, 0, 0, 0, 90, 331},
    {"NoisyLine20msReadsClockStep", 2475.0, 20, 16, 50, 300 * kMs, 0, 0, 70, 97},
};

// The line as a test makes it: frames taken on the microcontroller's schedule, released by an
// adapter in bursts (each burst 2 ms plus 0 to latencyMs after the one before, carrying every
// frame taken by then), read by the host every readEveryMs (up to 1 ms late). While the port is
// away, the frames that arrive are lost; the decoded count goes on from where it was. On a noisy
// line, the decoder tells each spoilt frame before the read's observation.
class SimulatedStation {
public:
    explicit SimulatedStation(const ClockCase& c) : c(c), periodNs(1e9 / c.framesPerSecond), random(11) {}

    // Runs the reads up to `untilNs`, feeding the clock; returns false once the case ends.
    void RunUntil(int64_t untilNs, SampleClock& clock) {
        std::uniform_int_distribution<int64_t> readLate(0, kMs);
        while (nextReadNs <= untilNs) {
            const int64_t readNs = nextReadNs;
            nextReadNs += c.readEveryMs * kMs + readLate(random) - kMs / 2;
            ReleaseBurstsUntil(readNs);
            if (Away(readNs)) {
                wasAway = true;
                continue;
            }
            if (wasAway) {
                // The frames that arrived while away are gone; the program starts a segment.
                wasAway = false;
                lost = released - decoded;
                segmentFirstDecoded = decoded;
                previousLost = lostBeforeSegment;
                lostBeforeSegment = lost;
                clock.BreakSegment();
            }
            if (c.loseEvery > 0) TellSpoiltFrames(clock);
            decoded = released - lost - Spoilt(released);
            const int64_t step = UtcOffsetAt(readNs) - UtcOffsetAt(lastReadNs);
            const int64_t reported =
                clock.Observe(ClockObservation{decoded, readNs, readNs + UtcOffsetAt(readNs)});
            EXPECT_EQ(reported, lastReadNs > 0 ? step : 0) << "at " << readNs / kMs << " ms";
            lastReadNs = readNs;
        }
    }

    int64_t Decoded() const { return decoded; }
    int64_t LossesTold() const { return lossesTold; }
    int64_t LossesAfter(int64_t frame) const {
        return c.loseEvery > 0 ? lossesTold - frame / (c.loseEvery - 1) : 0;
    }
    int64_t SegmentFirstDecoded() const { return segmentFirstDecoded; }

    // When decoded frame `frame` was taken, in UTC as the host's clock read at the latest read
    // (after a step, the times of all frames move with it).
    int64_t TrueUtcNs(int64_t frame) const {
        const int64_t lostBefore = frame >= segmentFirstDecoded ? lostBeforeSegment : previousLost;
        const int64_t spoiltBefore = c.loseEvery > 0 ? frame / (c.loseEvery - 1) : 0;
        return kFirstFrameNs + std::llround(static_cast<double>(frame + lostBefore + spoiltBefore) * periodNs) +
               UtcOffsetAt(lastReadNs);
    }

    bool Away(int64_t ns) const {
        return c.awayToS > 0 && ns >= kFirstFrameNs + c.awayFromS * kSecond &&
               ns < kFirstFrameNs + c.awayToS * kSecond;
    }

private:
    // Of the first `frames` taken, those the noisy line spoilt.
    int64_t Spoilt(int64_t frames) const { return c.loseEvery > 0 ? frames / c.loseEvery : 0; }

    // The spoilt frames released since the last read: frame j loseEvery - 1 is missing before
    // decoded frame j (loseEvery - 1).
    void TellSpoiltFrames(SampleClock& clock) {
        for (int64_t j = Spoilt(toldUpTo) + 1; j <= Spoilt(released); ++j) {
            clock.BreakSegmentAt(j * (c.loseEvery - 1), ClockBreakCause::BytesSkipped, 1);
            ++lossesTold;
        }
        toldUpTo = released;
    }

    void ReleaseBurstsUntil(int64_t ns) {
        std::uniform_int_distribution<int64_t> held(0, c.latencyMs * kMs);
        while (nextBurstNs <= ns) {
            released = static_cast<int64_t>(
                           std::floor(static_cast<double>(nextBurstNs - kFirstFrameNs) / periodNs)) +
                       1;
            nextBurstNs += 2 * kMs + held(random);
        }
    }

    int64_t UtcOffsetAt(int64_t ns) const {
        const bool stepped = c.stepAtS > 0 && ns >= kFirstFrameNs + c.stepAtS * kSecond;
        return kUtcOffsetNs + (stepped ? c.stepNs : 0);
    }

    const ClockCase& c;
    double periodNs;
    std::mt19937_64 random;
    int64_t nextBurstNs = kFirstFrameNs;
    int64_t nextReadNs = kFirstFrameNs + 3 * kMs;
    int64_t lastReadNs = 0;
    int64_t released = 0;
    int64_t decoded = 0;
    int64_t lost = 0;
    int64_t lostBeforeSegment = 0;
    int64_t previousLost = 0;
    int64_t segmentFirstDecoded = 0;
    int64_t toldUpTo = 0;
    int64_t lossesTold = 0;
    bool wasAway = false;
};

class SampleClockCase : public testing::TestWithParam<ClockCase> {};

// Ticks every 100 ms. At each, the times of frames across the stream (the newest, one a
// second back, the first of the segment, one 50 s back, the very first) must be known, their
// stated uncertainty must cover the true error, and the error of frames of the current segment
// must stay within the limits users are promised: 20 ms in the first minute (from 1 s, once a
// few reads are in) and again 10 s after the port came back; 2 ms once a minute has passed.
TEST_P(SampleClockCase, DatesEveryFrameWithinItsStatedUncertainty) {
    const ClockCase& c = GetParam();
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    SimulatedStation station(c);
    double worstLate = 0.0;
    double worstEarly = 0.0;
    double worstUnsettled = 0.0;
    for (int64_t tick = 1; tick <= c.runS * 10; ++tick) {
        const int64_t nowNs = kFirstFrameNs + tick * 100 * kMs;
        station.RunUntil(nowNs, clock);
        clock.Refit();
        if (station.Decoded() == 0 || station.Away(nowNs)) continue;
        const int64_t newest = station.Decoded() - 1;
        const int64_t sinceStartNs = nowNs - kFirstFrameNs;
        const bool gapBehind = c.awayToS > 0 && sinceStartNs >= c.awayToS * kSecond;
        const int64_t sinceSegmentNs = gapBehind ? sinceStartNs - c.awayToS * kSecond : sinceStartNs;
        const int64_t frames[] = {newest, newest - 2500, station.SegmentFirstDecoded(), newest - 125000, 0};
        for (const int64_t frame : frames) {
            if (frame < 0 || frame > newest) continue;
            const SampleTime time = clock.TimeOfFrame(static_cast<double>(frame));
            // On a noisy line, only the latest segments are kept: a frame older than them is not
            // dated any more.
            if (!time.known && station.LossesAfter(frame) >= kClockSegmentHistory - 1) continue;
            ASSERT_TRUE(time.known) << "frame " << frame << " at " << sinceStartNs / kMs << " ms";
            const int64_t error = time.utcNs - station.TrueUtcNs(frame);
            EXPECT_LE(std::llabs(error), time.uncertaintyNs)
                << "frame " << frame << " at " << sinceStartNs / kMs << " ms, error " << error / 1e6 << " ms";
            if (frame < station.SegmentFirstDecoded()) continue;
            int64_t limit = 0;
            if (sinceStartNs >= 60 * kSecond && sinceSegmentNs >= 10 * kSecond) {
                limit = 2 * kMs;
            } else if (sinceSegmentNs >= (gapBehind ? 10 : 1) * kSecond) {
                limit = 20 * kMs;
            }
            if (limit == 0) continue;
            if (frame + 125000 > newest) {
                EXPECT_LE(std::llabs(error), limit) << "frame " << frame << " at " << sinceStartNs / kMs
                                                    << " ms, error " << error / 1e6 << " ms";
                if (limit != 2 * kMs)
                    worstUnsettled = std::fmax(worstUnsettled, std::fabs(static_cast<double>(error)));
                if (limit == 2 * kMs) {
                    worstLate = std::fmax(worstLate, static_cast<double>(error));
                    worstEarly = std::fmin(worstEarly, static_cast<double>(error));
                }
            }
        }
    }
    std::printf(
        "%s: error within %.3f ms before settling, from %+.3f to %+.3f ms after; segments %lld, steps %lld\n",
        c.name, worstUnsettled / 1e6, worstEarly / 1e6, worstLate / 1e6,
        static_cast<long long>(clock.Segments()), static_cast<long long>(clock.ClockSteps()));
    EXPECT_EQ(clock.Segments(), (c.awayToS > 0 ? 2 : 1) + station.LossesTold());
    EXPECT_EQ(clock.ClockSteps(), c.stepAtS > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, SampleClockCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ClockCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SampleClock, KnowsNothingBeforeTheFirstFrames) {
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    clock.Observe(ClockObservation{0, kSecond, kSecond + kUtcOffsetNs});
    clock.Refit();
    EXPECT_FALSE(clock.TimeOfFrame(0.0).known);
}

// With one read, all that is known is that the newest frame had arrived by then: the estimate is
// the read's time, and its uncertainty spans how long the frame could have waited.
TEST(SampleClock, FirstReadStatesHowLongItsFrameCouldHaveWaited) {
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    clock.Observe(ClockObservation{50, 3 * kSecond, 3 * kSecond + kUtcOffsetNs});
    clock.Refit();
    const SampleTime time = clock.TimeOfFrame(49.0);
    ASSERT_TRUE(time.known);
    EXPECT_EQ(time.utcNs, 3 * kSecond + kUtcOffsetNs);
    EXPECT_GE(time.uncertaintyNs, kArrivalGapNs);
    // Forty frames back at the nominal rate, give or take its tolerance.
    const SampleTime earlier = clock.TimeOfFrame(9.0);
    EXPECT_EQ(earlier.utcNs, 3 * kSecond + kUtcOffsetNs - 16 * kMs);
    EXPECT_GT(earlier.uncertaintyNs, time.uncertaintyNs);
}

// A silent line (no frame for more than kArrivalGapNs) starts a segment by itself.
TEST(SampleClock, SilentLineStartsASegment) {
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    for (int64_t read = 1; read <= 20; ++read) {
        clock.Observe(ClockObservation{read * 250, read * 100 * kMs, read * 100 * kMs + kUtcOffsetNs});
    }
    clock.Observe(ClockObservation{5250, 5 * kSecond, 5 * kSecond + kUtcOffsetNs});
    clock.Refit();
    EXPECT_EQ(clock.Segments(), 2);
    // The frames of the new segment are dated from its own reads, not the old line.
    EXPECT_EQ(clock.TimeOfFrame(5249.0).utcNs, 5 * kSecond + kUtcOffsetNs);
    EXPECT_EQ(clock.TimeOfFrame(4999.0).utcNs, 2 * kSecond + kUtcOffsetNs);
}

// Frames after a break are not dated by the line before it, which would put them where the
// frames of a connection that went away would have been.
TEST(SampleClock, FramesAfterABreakWaitForTheirOwnReads) {
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    for (int64_t read = 1; read <= 20; ++read) {
        clock.Observe(ClockObservation{read * 250, read * 100 * kMs, read * 100 * kMs + kUtcOffsetNs});
    }
    clock.Refit();
    clock.BreakSegment();
    EXPECT_TRUE(clock.TimeOfFrame(4999.0).known);
    EXPECT_FALSE(clock.TimeOfFrame(5000.0).known);
    clock.Reset();
    EXPECT_FALSE(clock.TimeOfFrame(4999.0).known);
    EXPECT_EQ(clock.Segments(), 0);
}

// Frames lost with skipped bytes start a segment at the frame after them, wherever the reads
// fall: two losses inside one read, and one inside the launch's first read, each keep their
// place and count.
TEST(SampleClock, LossesInsideOneReadEachStartTheirSegment) {
    // Its room is large: off the stack.
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    clock.BreakSegment();  // the launch
    clock.BreakSegmentAt(120, ClockBreakCause::BytesSkipped, 1);
    for (int64_t read = 1; read <= 20; ++read) {
        clock.Observe(ClockObservation{read * 250, read * 100 * kMs, read * 100 * kMs + kUtcOffsetNs});
        if (read == 10) {
            clock.BreakSegmentAt(2600, ClockBreakCause::BytesSkipped, 1);
            clock.BreakSegmentAt(2700, ClockBreakCause::BytesSkipped, 2);
        }
    }
    clock.Refit();
    ClockBreak breaks[4];
    ASSERT_EQ(clock.BreaksBetween(0, 5000, breaks, 4), 3);
    const int64_t firstFrames[] = {120, 2600, 2700};
    const int64_t lost[] = {1, 1, 2};
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(breaks[index].firstFrame, firstFrames[index]) << index;
        EXPECT_EQ(breaks[index].cause, ClockBreakCause::BytesSkipped) << index;
        EXPECT_EQ(breaks[index].lostFrames, lost[index]) << index;
    }
    EXPECT_TRUE(clock.TimeOfFrame(2650.0).known);
}

}  // namespace

// Velmar stops running for a while (the machine stalls) while the line goes on: the kernel holds
// up to `heldFrames` of what comes meanwhile and drops the rest. At the resume the reader tells
// the clock, reads the backlog at once (the last read of it marked), and reads every 100 ms
// after. The frames are dated on the microcontroller's schedule throughout, a drop is found with
// its size and placed where the backlog ended, and a line that dropped nothing gets no break.
struct StallCase {
    const char* name;
    int64_t stallAtS;
    int64_t stallMs;
    int64_t heldFrames;
};

const StallCase kStallCases[] = {
    {"EightSecondsAllHeld", 40, 8000, 1'000'000},
    {"TwentySecondsOverflowed", 40, 20000, 17000},
    {"TwoSecondsNearlyAllHeld", 70, 2000, 4900},
    {"EarlyStallAllHeld", 6, 8000, 1'000'000},
};

class SampleClockStall : public testing::TestWithParam<StallCase> {};

// Frames an adapter holds at most (16 ms of the line).
constexpr int64_t kAdapterFrames = 41;

TEST_P(SampleClockStall, DatesTheBurstOnTheScheduleAndPlacesWhatTheLineDropped) {
    const StallCase& c = GetParam();
    auto owned = std::make_unique<SampleClock>();
    SampleClock& clock = *owned;
    const double periodNs = 1e9 / 2525.0;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int64_t> held(0, 16 * kMs);
    int64_t nextBurstNs = kFirstFrameNs;
    int64_t released = 0;
    const auto releaseUntil = [&](int64_t ns) {
        while (nextBurstNs <= ns) {
            released = static_cast<int64_t>(std::floor(static_cast<double>(nextBurstNs - kFirstFrameNs) / periodNs)) + 1;
            nextBurstNs += 2 * kMs + held(random);
        }
    };
    const int64_t stallFromNs = kFirstFrameNs + c.stallAtS * kSecond;
    const int64_t resumeNs = stallFromNs + c.stallMs * kMs;
    const int64_t endNs = resumeNs + 20 * kSecond;
    int64_t decodedBefore = -1;
    int64_t dropped = 0;
    int64_t readNs = kFirstFrameNs + 3 * kMs;
    while (readNs < endNs) {
        releaseUntil(readNs);
        if (readNs >= stallFromNs && decodedBefore < 0) {
            // The reads stop here, and start again at the resume.
            decodedBefore = released;
            readNs = resumeNs;
            releaseUntil(readNs);
            const int64_t backlog = std::min(released - decodedBefore, c.heldFrames);
            dropped = released - decodedBefore - backlog;
            clock.NoteStall(readNs, decodedBefore + backlog - 50);
            readNs += kMs;
            releaseUntil(readNs);
            clock.ObserveBacklogRead(ClockObservation{released - dropped, readNs, readNs + kUtcOffsetNs});
        } else {
            clock.Observe(ClockObservation{released - dropped, readNs, readNs + kUtcOffsetNs});
        }
        readNs += 100 * kMs;
        clock.Refit();
    }
    EXPECT_FALSE(clock.Settling());
    const int64_t dropAt = decodedBefore + c.heldFrames;
    // The line's schedule: decoded frame `frame` was taken then.
    const auto trueUtc = [&](int64_t frame) {
        const int64_t taken = dropped > 0 && frame >= dropAt ? frame + dropped : frame;
        return kFirstFrameNs + std::llround(static_cast<double>(taken) * periodNs) + kUtcOffsetNs;
    };
    ClockBreak breaks[4];
    const int found = clock.BreaksBetween(0, released, breaks, 4);
    if (dropped == 0) {
        EXPECT_EQ(found, 0) << "a break where the line dropped nothing";
        EXPECT_EQ(clock.OverrunFrames(), 0);
    } else {
        ASSERT_EQ(found, 1);
        EXPECT_EQ(breaks[0].cause, ClockBreakCause::LineOverrun);
        // The count is good to the reads' own scatter; the place to the frames the adapter still
        // held at the resume, which came after the drop (up to its latency).
        EXPECT_LE(std::llabs(breaks[0].lostFrames - dropped), 5) << breaks[0].lostFrames << " for " << dropped;
        EXPECT_LE(std::llabs(breaks[0].firstFrame - dropAt), kAdapterFrames) << breaks[0].firstFrame << " for " << dropAt;
        EXPECT_EQ(clock.OverrunFrames(), breaks[0].lostFrames);
    }
    const int64_t newest = released - dropped - 1;
    const int64_t frames[] = {decodedBefore - 2500, decodedBefore, decodedBefore + 1000, dropAt - kAdapterFrames,
                              dropAt + kAdapterFrames, newest - 25000, newest};
    for (const int64_t frame : frames) {
        if (frame < 0 || frame > newest) continue;
        const SampleTime time = clock.TimeOfFrame(static_cast<double>(frame));
        ASSERT_TRUE(time.known) << "frame " << frame;
        const int64_t error = time.utcNs - trueUtc(frame);
        EXPECT_LE(std::llabs(error), time.uncertaintyNs)
            << "frame " << frame << ": error " << error / 1e6 << " ms, stated " << time.uncertaintyNs / 1e6 << " ms";
        EXPECT_LE(std::llabs(error), 5 * kMs) << "frame " << frame << ": error " << error / 1e6 << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, SampleClockStall, testing::ValuesIn(kStallCases),
                         [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });
