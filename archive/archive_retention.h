#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sigmf/sigmf_metadata.h"

// Recordings are kept for /keep days after their end, then removed, data and metadata both.

// When a recording's last sample was taken: its last capture's time plus the samples after it at
// the nominal rate; without a dated capture, the time its name gives plus all of its samples.
// Nothing when neither is known.
std::optional<int64_t> RecordingEndNs(const SigmfRecording& recording, int64_t dataSamples,
                                      std::optional<int64_t> nameTimeNs);

// Removes the closed recordings of the archive in `folder` that ended before
// nowUtcNs - keepDays days (none for keepDays 0). One line for the log for each.
std::vector<std::string> RemoveExpiredRecordings(const std::string& folder, int32_t keepDays, int64_t nowUtcNs);
