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
