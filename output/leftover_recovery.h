#pragma once

#include <chrono>
#include <cstddef>

#include "base/settings.h"
#include "output/temporary_file_record.h"

// A temporary file that an earlier run left (it crashed, was killed, lost its power, or ended
// before the consumer took its last file) holds samples nobody else has. At start it is never
// thrown away: a file in the format now configured goes to the consumer first; any other is
// kept under a name that says it was recovered, where no consumer takes it by mistake.

enum class LeftoverOutcome {
    None,          // nothing was left, or only an empty file
    HandOff,       // in the format now configured: handed over before anything new
    SetAside,      // renamed to a recovered name in the same folder
    Removed,       // held bytes, but not one whole sample
    NotRecovered,  // could not be looked at or renamed: it stays where it is
};

struct LeftoverReport {
    LeftoverOutcome outcome = LeftoverOutcome::None;
    // What became of it, as the status and the event log say it.
    char text[3 * kFileNameLimit] = "";
};

// Looks at what stands under the temporary name (never following a link there) and its record
// (its SigMF record, or else an earlier version's text record):
// - a file whose record gives `layout` is cut back to whole samples and waits for its hand-off
//   (QueueLeftoverHandOff), its record going with it; with /meta=1 and a SigMF record, its
//   metadata go over before it, as the record describes it;
// - a file without a record, with an unreadable one or with another layout is renamed to
//   "<stem>-recovered-<UTC time>.<suffix>" (with "-2", "-3", ... when that name is taken; never
//   replacing a file), and its record beside it under that name with the record's extension
//   added; a SigMF record is rewritten there to describe the file under its new name;
// - a file with no whole sample in it is removed, and so is a record whose file has gone;
// - a file another velmar holds open is left alone.
// Every outcome but None also sets the status STATUS_LEFTOVER_RECOVERED with the report's text.
LeftoverReport RecoverLeftoverTemporaryFile(const char* temporaryName, const SampleLayout& layout,
                                            std::chrono::system_clock::time_point now);

// The same for the configured temporary file, in the layout of the next one, at this moment,
// once the hand-off's names are this velmar's (output_names.h); nothing while another holds them.
LeftoverReport RecoverLeftoverTemporaryFile();

// "<stem>-recovered-20261217T172301Z<suffix>", or with "-<n>" after the time when n > 1, in the
// folder of `temporaryName`; its suffix is the last dot of the file-name part on.
void RecoveredFileName(const char* temporaryName, std::chrono::system_clock::time_point now, int n,
                       char* name, size_t size);
