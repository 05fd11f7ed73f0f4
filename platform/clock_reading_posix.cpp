/*
 * Reads both clocks through clock_gettime, as nanoseconds in 64 bits.
 */
#include "platform/clock_reading.h"

#include <ctime>

namespace {

int64_t Read(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int64_t ReadMonotonicNs() {
    return Read(CLOCK_MONOTONIC);
}

int64_t ReadUtcNs() {
    return Read(CLOCK_REALTIME);
}

ClockReading ReadClocks() {
    const int64_t before = ReadMonotonicNs();
    const int64_t utc = ReadUtcNs();
    const int64_t after = ReadMonotonicNs();
    // Half the difference is added to the first reading: 1000 and 1400 give 1200, without summing
    // two large counts.
    return ClockReading{before + (after - before) / 2, utc};
}
