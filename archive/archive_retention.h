#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sigmf/sigmf_metadata.h"

// What the archive keeps: recordings that ended within keepDays days (0: of any age), and no
// more than keepBytes bytes of recordings in all (0: of any size), the oldest going first. Data,
// metadata and segment log go together; a recording still open, or whose metadata cannot be
// read, is never removed.
struct RetentionLimits {
    int32_t keepDays = 0;
    int64_t keepBytes = 0;
};

// When a recording's last sample was taken: its last capture's time plus the samples after it at
// the nominal rate; without a dated capture, the time its name gives plus all of its samples.
// Nothing when neither is known.
std::optional<int64_t> RecordingEndNs(const SigmfRecording& recording, int64_t dataSamples,
                                      std::optional<int64_t> nameTimeNs);

// What removing a recording for its age must not trust: the system clock while it is not
// synchronised (it may be days behind, and step), and its dates for a recording written during
// this run (the monotonic clock knows that one ended minutes ago, whatever the dates say).
struct RetentionGuard {
    bool datesTrusted = true;
    const std::set<std::string>* writtenThisRun = nullptr;  // base names ("velmar-...Z")
};

// Removes the closed recordings of the archive in `folder` that the limits do not keep, at
// nowUtcNs. One line for the log for each.
std::vector<std::string> ApplyRetention(const std::string& folder, const RetentionLimits& limits, int64_t nowUtcNs,
                                        const RetentionGuard& guard = {});
