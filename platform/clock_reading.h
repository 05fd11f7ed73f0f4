#pragma once

#include <cstdint>

// Thin clock seam: the two clocks a sample's time is worked out from, in nanoseconds.
// The monotonic clock never steps (CLOCK_MONOTONIC; the performance counter on Win32); UTC
// is the system's wall clock (CLOCK_REALTIME; the precise system time on Win32), which NTP
// may slew or step, counted from 1970-01-01T00:00:00Z.
int64_t ReadMonotonicNs();
int64_t ReadUtcNs();

// Both clocks at one moment: UTC read between two monotonic reads, paired with their middle,
// so that a preemption between the reads costs at most half of it.
struct ClockReading {
    int64_t monotonicNs;
    int64_t utcNs;
};
ClockReading ReadClocks();
