/*
 * Open writes the record at once; each later Complete compares the file with what Write last noted
 * and writes again only on a difference, until final ends the checks.
 */
#include "output/open_file_record.h"

#include <cstdio>

#include "output/status_codes.h"
#include "output/temporary_file_metadata.h"

namespace {

// Only a time for the current first sample counts; one noted after a later gap does not.
bool Dated(const TransferredFile& file) {
    for (const RememberedTime& time : file.times) {
        if (time.number == file.firstSample) return true;
    }
    return false;
}

}  // namespace

void OpenFileRecord::Open(const char* temporaryName, TransferredFile& file, const HandOffContext& context) {
    std::snprintf(name, sizeof name, "%s", temporaryName);
    final = false;
    Write(file, context);
}

void OpenFileRecord::Complete(TransferredFile& file, const HandOffContext& context) {
    if (final) return;
    RememberClockOf(file, context);
    // Opened at sample 5000 but first read from 5200, the file no longer matches its record.
    const bool moved = file.samples > 0 && file.firstSample != firstSample;
    if (moved || (!dated && Dated(file))) Write(file, context);
    // Nothing more to learn once its first sample is in and dated.
    final = file.samples > 0 && dated;
}

void OpenFileRecord::Write(TransferredFile& file, const HandOffContext& context) {
    char recordName[kRecordNameSize];
    RecordFileName(name, recordName);
    int32_t systemError = 0;
    if (!WriteTemporaryFileMetadata(recordName, name, file, context, systemError)) {
        SetStatusWithReason(ERR_CREATE_FILE, recordName, systemError);
    }
    // Noted even after a failed write, so the next tick does not repeat it for the same facts.
    dated = Dated(file);
    firstSample = file.firstSample;
}
