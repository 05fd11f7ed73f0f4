#pragma once

#include <string>

#include "sigmf/sigmf_metadata.h"

// While a recording is written, each capture segment it begins is appended as a line
// (SigmfSegmentLine) to its log BASE.sigmf-segments before the segment's first sample; the
// metadata are rewritten whole only at the next sync, which empties the log. A break of the
// stream then costs a line rather than a rewrite, and a crash of the program loses no segment:
// the lines are with the system, and recovery adds them to the metadata.

// Adds to `recording` the captures and losses of the log text that its metadata do not hold
// yet; the first line that cannot be read (cut short by a crash) ends the log.
void AddLoggedSegments(const std::string& logText, SigmfRecording& recording);
