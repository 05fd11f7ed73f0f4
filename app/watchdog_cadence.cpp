/*
 * Converts a watchdog interval into whole ticks, clamped to 1 through 10.
 */
#include "app/watchdog_cadence.h"

namespace {

constexpr uint64_t kTickMicroseconds = 100 * 1000;
constexpr int32_t kMostTicksBetweenPings = 10;
// Pings within one watchdog interval.
constexpr uint64_t kPingsPerInterval = 3;

}  // namespace

int32_t TicksBetweenWatchdogPings(uint64_t watchdogMicroseconds) {
    if (watchdogMicroseconds == 0) {
        return 0;
    }
    const uint64_t ticks = watchdogMicroseconds / kPingsPerInterval / kTickMicroseconds;
    // Below 300 ms the quotient is 0, which would read as no watchdog; 2 s gives 6 ticks.
    if (ticks < 1) {
        return 1;
    }
    return ticks > static_cast<uint64_t>(kMostTicksBetweenPings) ? kMostTicksBetweenPings
                                                                 : static_cast<int32_t>(ticks);
}
