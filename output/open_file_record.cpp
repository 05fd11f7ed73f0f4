#include "output/open_file_record.h"

#include <cstdio>

#include "output/status_codes.h"

namespace {

bool Dated(const TransferredFile& file) {
    for (const RememberedTime& time : file.times) {
        if (time.number == file.firstSample) return true;
    }
    return false;
}

}  // namespace

void OpenFileRecord::Open(const char* temporaryName, TransferredFile& file) {
    std::snprintf(name, sizeof name, "%s", temporaryName);
    final = false;
    Write(file);
}

void OpenFileRecord::Complete(TransferredFile& file) {
    if (final) return;
    if (rememberSampleClock != nullptr) rememberSampleClock(file);
    const bool moved = file.samples > 0 && file.firstSample != firstSample;
    if (moved || (!dated && Dated(file))) Write(file);
    // Nothing more to learn once its first sample is in and dated.
    final = file.samples > 0 && dated;
}

void OpenFileRecord::Write(TransferredFile& file) {
    if (writeTemporaryFileRecord == nullptr) {
        final = true;
        return;
    }
    char recordName[kRecordNameSize];
    RecordFileName(name, recordName);
    int32_t systemError = 0;
    if (!writeTemporaryFileRecord(recordName, name, file, systemError)) {
        SetStatusWithReason(ERR_CREATE_FILE, recordName, systemError);
    }
    dated = Dated(file);
    firstSample = file.firstSample;
}
