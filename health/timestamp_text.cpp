#include "health/timestamp_text.h"

#include <cstdio>

void FormatTimestamp(const LocalTime& time, char (&text)[kTimestampTextSize]) {
    const int32_t offset = time.utcOffsetMinutes;
    const int32_t magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<int>(time.year), static_cast<int>(time.month), static_cast<int>(time.day),
                  static_cast<int>(time.hour), static_cast<int>(time.minute), static_cast<int>(time.second),
                  static_cast<int>(time.millisecond), offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
}

void FormatUtcTimestamp(int64_t utcNs, char (&text)[kTimestampTextSize]) {
    constexpr int64_t kMsPerDay = 86400000;
    int64_t ms = utcNs / 1000000 - (utcNs % 1000000 < 0 ? 1 : 0);
    int64_t days = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
    ms -= days * kMsPerDay;
    // The civil date of a day number, by 400-year eras that begin on March 1st.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
}
