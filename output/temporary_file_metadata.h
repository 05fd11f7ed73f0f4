#pragma once

#include <cstdint>

#include "output/handoff_description.h"
#include "output/transferred_file.h"

// The record beside a temporary file (temporary_file_record.h) as SigMF metadata: what is known
// of the file as it opens (its samples' datatype, the rates, the decimation and the tuning, the
// number and the time of its first sample), with the temporary file as its dataset. A file an
// earlier run left is then described, and handed over with its metadata, as its record tells.

// Notes what `context` says of `file`, and writes its description under `recordName`, whole,
// through a new file renamed over whatever stands there (a record written before, a link:
// replaced, never followed). A crash of the program finds it whole or not at all; it is not
// synced: it is written for every file, and a record lost with the samples beside it by a power
// cut only sends those samples aside.
bool WriteTemporaryFileMetadata(const char* recordName, const char* temporaryName, TransferredFile& file,
                                const HandOffContext& context, int32_t& systemError);

// `file` as the record describes it, marked as recovered. Unreadable: not a plain file (a link is never followed), too long for a record, not SigMF
// metadata Velmar can read (cut short, garbled), or without the number of its first sample.
RecordState ReadTemporaryFileMetadata(const char* recordName, TransferredFile& file);
