#pragma once

#include <cstdint>

// Whether the system clock is synchronised to a time source (NTP, PTP, GPS), by the kernel's own
// flag (Linux: adjtimex, read only). A computer without a clock that runs while it is off (a
// Raspberry Pi) boots at the last time it saved and steps when its time source answers: until
// then its dates are not to be acted on.
enum class ClockSync : int8_t {
    Unknown = -1,  // the system does not say (Win32; a sandbox that refuses the call)
    Unsynchronized = 0,
    Synchronized = 1,
};

ClockSync ReadClockSync();
