#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How the archive names and cuts its recordings: each is named by the UTC second of its first
// sample, "velmar-20261217T160000Z" (+ ".sigmf-data" / ".sigmf-meta"), and ends at the next
// multiple of the rotation since 1970-01-01T00:00:00Z, so that recordings of any station line
// up on the same boundaries. Two recordings that begin in the same second (a restart within
// it) are told apart by a number: "velmar-20261217T160000Z-2", "-3", ...

inline constexpr const char* kRecordingNamePrefix = "velmar-";
// Names tried for one second before a recording gives up: "-2" to "-99".
inline constexpr int kRecordingNameTries = 99;

// The base name for a recording whose first sample was taken at `utcNs` (its second, rounded
// down), the `n`th of that second.
std::string RecordingBaseName(int64_t utcNs, int n = 1);

// The UTC time (nanoseconds, at the second) a file name of a recording stands for: the base
// name (with its number, if any) with ".sigmf-data" or ".sigmf-meta"; nothing for any other
// name.
std::optional<int64_t> RecordingNameTime(const std::string& fileName);

// The first rotation boundary after `utcNs`: the smallest multiple of `rotateSeconds` seconds
// since 1970 that is later than it.
int64_t NextRotationBoundaryNs(int64_t utcNs, int32_t rotateSeconds);
