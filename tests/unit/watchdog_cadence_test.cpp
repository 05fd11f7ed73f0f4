#include "app/watchdog_cadence.h"

#include <gtest/gtest.h>

namespace {

struct CadenceCase {
    uint64_t watchdogMicroseconds;
    int32_t ticks;
};

// Hand-worked: a third of the interval in 100 ms ticks, at least one tick, at most ten.
constexpr CadenceCase kCases[] = {
    {0, 0},               // no watchdog: never
    {30'000'000, 10},     // WatchdogSec=30: once a second
    {3'000'000, 10},      // 3 s: a third is exactly one second
    {2'000'000, 6},       // 2 s: every 0.6 s (666 ms cut to whole ticks)
    {1'000'000, 3},       // 1 s: every 0.3 s
    {299'999, 1},         // shorter than three ticks: every tick
    {1, 1},
    {UINT64_MAX, 10},     // "infinity" as a number: still once a second
};

TEST(WatchdogCadence, PingsSeveralTimesAnIntervalAndAtMostOnceASecond) {
    for (const CadenceCase& c : kCases) {
        EXPECT_EQ(TicksBetweenWatchdogPings(c.watchdogMicroseconds), c.ticks) << c.watchdogMicroseconds << " us";
    }
}

}  // namespace
