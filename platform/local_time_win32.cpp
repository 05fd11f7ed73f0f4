/*
 * Reads UTC once, converts that reading to local time and takes the offset from the difference of
 * the two.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace {

constexpr int64_t kFileTimeUnitsPerMinute = 60LL * 10 * 1000 * 1000;  // 100 ns units

int64_t FileTimeUnits(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

LocalTime ReadLocalTime() {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    // Starting from UTC, a failed conversion yields UTC with offset 0.
    SYSTEMTIME local = utc;
    // The zone's rules for this very instant, daylight saving included.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    const int64_t difference = FileTimeUnits(local) - FileTimeUnits(utc);
    // Half a minute is added away from zero because the division truncates: -299.8 minutes becomes
    // -300.3 and then -300, not -299.
    const int64_t offsetMinutes =
        (difference + (difference < 0 ? -1 : 1) * kFileTimeUnitsPerMinute / 2) / kFileTimeUnitsPerMinute;
    return LocalTime{local.wYear,   local.wMonth,  local.wDay,          local.wHour,
                     local.wMinute, local.wSecond, local.wMilliseconds, static_cast<int32_t>(offsetMinutes)};
}
