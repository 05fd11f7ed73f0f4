#pragma once

#include <cstdint>

// The wall clock read in the user's time zone, with that zone's offset from UTC at the moment.
struct LocalTime {
    int32_t year;
    int32_t month;  // 1 to 12
    int32_t day;    // 1 to 31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t utcOffsetMinutes;  // local time minus UTC: 60 in Central Europe in winter, -300 in New York
};

// Thin clock seam: the current local time (localtime_r and its tm_gmtoff on POSIX; the system
// time converted by the time zone's rules on Win32, the offset being the difference).
LocalTime ReadLocalTime();
