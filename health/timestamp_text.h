#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/local_time.h"

// Room for any field values, though a real time stamp takes 29 characters.
inline constexpr size_t kTimestampTextSize = 96;

// ISO 8601 local time with milliseconds and the offset from UTC, as every line of the event log
// begins: 2026-12-17T12:34:56.789+01:00 ("+00:00" for UTC itself).
void FormatTimestamp(const LocalTime& time, char (&text)[kTimestampTextSize]);

// UTC with milliseconds (truncated), as sample times are shown: 2026-12-17T20:31:05.123Z, from
// nanoseconds since 1970-01-01T00:00:00Z.
void FormatUtcTimestamp(int64_t utcNs, char (&text)[kTimestampTextSize]);
