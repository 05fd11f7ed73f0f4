/*
 * Writes times as ISO 8601 text, either from ready local fields and an offset, or from UTC
 * nanoseconds split into whole days and milliseconds of the day.
 */
#include "health/timestamp_text.h"

#include <cstdio>

#include "base/civil_date.h"

void FormatTimestamp(const LocalTime& time, char (&text)[kTimestampTextSize]) {
    const int32_t offset = time.utcOffsetMinutes;
    // The sign is printed apart from the digits: -90 minutes gives 90 and so "-01:30", where
    // dividing -90 itself would make both parts negative.
    const int32_t magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<int>(time.year), static_cast<int>(time.month), static_cast<int>(time.day),
                  static_cast<int>(time.hour), static_cast<int>(time.minute), static_cast<int>(time.second),
                  static_cast<int>(time.millisecond), offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
}

void FormatUtcTimestamp(int64_t utcNs, char (&text)[kTimestampTextSize]) {
    constexpr int64_t kMsPerDay = 86400000;
    // Floor division keeps times before 1970 right: -1 ns becomes ms -1, day -1 and 86399999 ms of
    // that day, shown as 1969-12-31T23:59:59.999Z.
    const int64_t ms = FloorDivide(utcNs, 1000000);
    const int64_t days = FloorDivide(ms, kMsPerDay);
    const int64_t msOfDay = ms - days * kMsPerDay;
    const CivilDate date = CivilFromDays(days);
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(msOfDay / 3600000),
                  static_cast<long long>(msOfDay / 60000 % 60), static_cast<long long>(msOfDay / 1000 % 60),
                  static_cast<long long>(msOfDay % 1000));
}
