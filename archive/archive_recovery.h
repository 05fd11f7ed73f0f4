#pragma once

#include <cstdint>
#include <string>
#include <vector>

// After a crash or a power cut: a recording whose metadata still say velmar:recording_open is
// described as far as its data go and closed. Its data end at the last whole sample (a trailing
// part of a sample is cut off); the segments of its segment log (segment_log.h) join those of
// its metadata, and the samples past them continue the last one (a new segment always had its
// line written before its first sample); captures and annotations past the data's end are
// dropped. The log goes once the closed metadata are written. A recording whose data another
// velmar holds open is left alone.

enum class RecoveryOutcome {
    NotOpen,     // closed already: nothing to do
    Recovered,   // described and closed
    Removed,     // left open without a sample: both files removed
    InUse,       // another velmar writes it
    Failed,      // its metadata cannot be read, or a step failed: left as it was
};

struct RecoveryResult {
    RecoveryOutcome outcome = RecoveryOutcome::NotOpen;
    int64_t samples = 0;      // samples the closed recording holds
    int64_t cutBytes = 0;     // bytes of a partial sample cut off its end
    std::string line;         // for the event log; empty for NotOpen
};

// Recovers the recording whose metadata are at `metaPath`.
RecoveryResult RecoverRecording(const std::string& metaPath);

// Recovers every recording of the archive in `folder` left open; an empty data file whose
// metadata were never written is removed. One line for the log for each.
std::vector<std::string> RecoverArchiveFolder(const std::string& folder);
