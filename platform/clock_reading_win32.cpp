/*
 * Scales the performance counter and the system file time to nanoseconds, and pairs the two by
 * bracketing the UTC read.
 */
#include "platform/clock_reading.h"

#include <windows.h>

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;

}  // namespace

int64_t ReadMonotonicNs() {
    // The counter's frequency is fixed while the system runs, so it is queried once, on the first
    // call.
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // At 10000000 ticks a second, 25000000 ticks are 2 whole seconds and 5000000 ticks over:
    // 2500000000 ns.
    const int64_t ticks = counter.QuadPart;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

int64_t ReadUtcNs() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // The two 32-bit halves are joined before the epoch is subtracted.
    const int64_t intervals =
        (static_cast<int64_t>(now.dwHighDateTime) << 32 | static_cast<int64_t>(now.dwLowDateTime)) -
        kFileTimeAtUnixEpoch;
    return intervals * 100;
}

ClockReading ReadClocks() {
    const int64_t before = ReadMonotonicNs();
    const int64_t utc = ReadUtcNs();
    const int64_t after = ReadMonotonicNs();
    return ClockReading{before + (after - before) / 2, utc};
}
