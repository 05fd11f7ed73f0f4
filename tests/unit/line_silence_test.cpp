#include "health/line_silence.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One tick: its time, the frames decoded by then, whether the port is open.
struct Tick {
    int64_t atMs;
    int64_t frames;
    bool portOpen;
};

struct SilenceCase {
    const char* name;
    std::vector<Tick> ticks;
    bool silent;             // after the last tick
    int64_t currentMs;       // the silence going on
    int64_t lastMs;          // the latest one that ended
    int64_t count;           // silences begun
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

// Frames every 100 ms tick from 0 to `untilMs`, 250 a tick, on an open port.
std::vector<Tick> Flowing(int64_t untilMs) {
    std::vector<Tick> ticks;
    for (int64_t at = 0; at <= untilMs; at += 100) {
        ticks.push_back({at, at / 100 * 250, true});
    }
    return ticks;
}

// The frames stand at their last count from `fromMs` to `untilMs`.
std::vector<Tick> Then(std::vector<Tick> ticks, int64_t untilMs, bool portOpen = true) {
    const Tick last = ticks.back();
    for (int64_t at = last.atMs + 100; at <= untilMs; at += 100) {
        ticks.push_back({at, last.frames, portOpen});
    }
    return ticks;
}

std::vector<Tick> FramesAgainAt(std::vector<Tick> ticks, int64_t atMs) {
    ticks.push_back({atMs, ticks.back().frames + 5, true});
    return ticks;
}

const SilenceCase kCases[] = {
    {"FramesFlowing", Flowing(5000), false, 0, 0, 0},
    {"StillBelowTwoSeconds", Then(Flowing(1000), 2900), false, 0, 0, 0},
    {"SilentAtTwoSeconds", Then(Flowing(1000), 3000), true, 2000, 0, 1},
    {"GoesOnCounting", Then(Flowing(1000), 61000), true, 60000, 0, 1},
    {"EndsWithItsLength", FramesAgainAt(Then(Flowing(1000), 7000), 7100), false, 0, 6100, 1},
    // Bytes without a sync byte make no frame: the count stands, which is silence too.
    {"ShortPauseIsNoSilence", FramesAgainAt(Then(Flowing(1000), 2800), 2900), false, 0, 0, 0},
    // A closed port is told as such, never as a silence; its silence ends with it.
    {"ClosedPortIsNoSilence", Then(Flowing(1000), 9000, false), false, 0, 0, 0},
    {"PortClosingEndsASilence", Then(Then(Flowing(1000), 4000), 4500, false), false, 0, 3100, 1},
    // An opened port that never delivers: counted from the tick that first saw it open.
    {"OpenedButNothingComes", Then(Then({{0, 0, false}}, 1000, false), 3000), true, 2000, 0, 1},
};

class LineSilence : public testing::TestWithParam<SilenceCase> {};

TEST_P(LineSilence, FollowsTheFrames) {
    const SilenceCase& c = GetParam();
    LineSilenceWatch watch;
    for (const Tick& tick : c.ticks) {
        watch.Observe(tick.atMs, tick.frames, tick.portOpen);
    }
    EXPECT_EQ(watch.Silent(), c.silent);
    EXPECT_EQ(watch.CurrentMs(), c.currentMs);
    EXPECT_EQ(watch.LastMs(), c.lastMs);
    EXPECT_EQ(watch.Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Health, LineSilence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

}  // namespace
