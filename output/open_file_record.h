#pragma once

#include <cstdint>

#include "base/settings.h"
#include "output/handoff_description.h"
#include "output/transferred_file.h"

// The record beside the open temporary file (temporary_file_record.h). Written as the file
// opens, before its first sample; written once more when what it says of that sample falls
// short: its time, which the sample clock does not know before the line's first frames (the
// first file of a run) or just after a break, and its number, should the ring overwrite it
// before the first read. A crash then leaves a record that dates the file.
class OpenFileRecord {
public:
    // Writes the record of the file `temporaryName` just opened, with what `context` says of it;
    // a failure sets the status.
    void Open(const char* temporaryName, TransferredFile& file, const HandOffContext& context);
    // Once a tick: writes the record again if it can now say more.
    void Complete(TransferredFile& file, const HandOffContext& context);

private:
    void Write(TransferredFile& file, const HandOffContext& context);

    char name[kFileNameLimit + 1] = "";
    bool final = true;
    bool dated = false;
    int64_t firstSample = 0;
};
