#include "output/leftover_recovery.h"

#include "base/file_name_suffix.h"
#include "output/output_names.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "output/temporary_file_metadata.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Recovered names tried before giving up: "-2" to "-99" after the time.
constexpr int kRecoveredNameTries = 99;

constexpr size_t kReportTextSize = sizeof LeftoverReport::text;

// Room for a recovered name: the temporary name, "-recovered-", the time and a counter.
constexpr size_t kRecoveredNameSize = kFileNameLimit + 40;

// The record found beside a leftover: the SigMF record, or an earlier version's text record.
struct FoundRecord {
    RecordState state = RecordState::Missing;
    char name[kRecordNameSize] = "";
    bool sigmf = true;
    TransferredFile described;  // what it says (a text record: the layout only)
};

FoundRecord FindRecord(const char* temporaryName) {
    FoundRecord record;
    RecordFileName(temporaryName, record.name);
    if (LookAtEntry(record.name).kind != EntryKind::Missing) {
        record.state = ReadTemporaryFileMetadata(record.name, record.described);
        return record;
    }
    TextRecordFileName(temporaryName, record.name);
    record.sigmf = false;
    record.state = ReadTextRecord(record.name, record.described.layout);
    return record;
}

void RemoveWithRecords(const char* temporaryName) {
    RemoveFile(temporaryName);
    char recordName[kRecordNameSize];
    RecordFileName(temporaryName, recordName);
    RemoveFile(recordName);
    TextRecordFileName(temporaryName, recordName);
    RemoveFile(recordName);
}

// The record goes beside the file set aside as `keptAs`: a SigMF record rewritten to describe it
// under its new name, with the samples it holds; any other moved as it is.
void SetRecordAside(FoundRecord& record, const char* keptAs, int64_t samples) {
    char keptRecord[kRecoveredNameSize + sizeof ".sigmf-meta"];
    std::snprintf(keptRecord, sizeof keptRecord, "%s%s", keptAs,
                  record.sigmf ? kRecordExtension : kTextRecordExtension);
    int32_t systemError = 0;
    record.described.samples = samples;
    // A recovered file is described from its record alone: the running clock knows nothing of it.
    if (record.state == RecordState::Read && record.sigmf &&
        WriteHandOffMetadata(keptRecord, keptAs, record.described, HandOffContext{}, systemError)) {
        RemoveFile(record.name);
        return;
    }
    RenameWithoutReplacing(record.name, keptRecord);
}

// Renames the file to the first free recovered name, and its record (if any) beside it.
// False with the system's reason when no name could be had.
bool SetAside(const char* temporaryName, FoundRecord& record, int64_t samples,
              std::chrono::system_clock::time_point now, char (&keptAs)[kRecoveredNameSize],
              int32_t& systemError) {
    for (int n = 1; n <= kRecoveredNameTries; ++n) {
        RecoveredFileName(temporaryName, now, n, keptAs, sizeof keptAs);
        if (RenameWithoutReplacing(temporaryName, keptAs)) {
            if (record.state != RecordState::Missing) {
                SetRecordAside(record, keptAs, samples);
            }
            return true;
        }
        systemError = LastFileError();
        // Only a taken name is worth another try.
        if (!PathExists(keptAs)) {
            return false;
        }
    }
    return false;
}

// The report, shown in the status with the system's reason when there is one.
LeftoverReport Shown(LeftoverOutcome outcome, const char* text, int32_t systemError) {
    LeftoverReport report;
    report.outcome = outcome;
    std::snprintf(report.text, sizeof report.text, "%s", text);
    SetStatusWithReason(STATUS_LEFTOVER_RECOVERED, report.text, systemError);
    return report;
}

// Why a file that holds samples cannot go to the consumer as it is.
void MismatchReason(RecordState record, const SampleLayout& recorded, const SampleLayout& layout, char* text,
                    size_t size) {
    if (record == RecordState::Missing) {
        std::snprintf(text, size, "no record of its format");
        return;
    }
    if (record == RecordState::Unreadable) {
        std::snprintf(text, size, "its record of the format is unreadable");
        return;
    }
    char was[64];
    char now[64];
    DescribeSampleLayout(recorded, was, sizeof was);
    DescribeSampleLayout(layout, now, sizeof now);
    std::snprintf(text, size, "recorded as %s, now %s", was, now);
}

}  // namespace

void RecoveredFileName(const char* temporaryName, std::chrono::system_clock::time_point now, int n,
                       char* name, size_t size) {
    using namespace std::chrono;
    const auto second = floor<seconds>(now);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char counter[16] = "";
    if (n > 1) {
        std::snprintf(counter, sizeof counter, "-%d", n);
    }
    const char* suffix = FileNameSuffix(temporaryName);
    const int stemLength =
        static_cast<int>(suffix != nullptr ? suffix - temporaryName : std::strlen(temporaryName));
    std::snprintf(name, size, "%.*s-recovered-%04d%02u%02uT%02d%02d%02dZ%s%s", stemLength, temporaryName,
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()), counter,
                  suffix != nullptr ? suffix : "");
}

LeftoverReport RecoverLeftoverTemporaryFile(const char* temporaryName, const SampleLayout& layout,
                                            std::chrono::system_clock::time_point now) {
    // A crash in the middle of replacing the record leaves its new copy, whole or not: the
    // record itself still stands, and speaks for the file.
    char recordName[kRecordNameSize];
    RecordFileName(temporaryName, recordName);
    char recordCopy[kRecordNameSize + sizeof kReplacementSuffix];
    std::snprintf(recordCopy, sizeof recordCopy, "%s%s", recordName, kReplacementSuffix);
    if (LookAtEntry(recordCopy).kind != EntryKind::Missing) {
        RemoveFile(recordCopy);
    }
    const DirectoryEntry entry = LookAtEntry(temporaryName);
    if (entry.kind != EntryKind::RegularFile) {
        // A record whose file has gone (the crash came between the hand-off's rename and the
        // record's removal) describes nothing. A link or a folder under the temporary name is
        // none of an earlier run's samples: the create of the next file deals with it.
        if (entry.kind == EntryKind::Missing) {
            RemoveWithRecords(temporaryName);
        }
        return LeftoverReport{};
    }
    // Opened (never through a link) before anything else: another velmar's open temporary file
    // cannot be, and is left alone.
    const FileHandle file = OpenExistingForWriting(temporaryName);
    if (file == kInvalidFileHandle) {
        const int32_t systemError = LastFileError();
        char text[kReportTextSize];
        std::snprintf(text, sizeof text, "%s could not be opened; left as it is", temporaryName);
        return Shown(LeftoverOutcome::NotRecovered, text, systemError);
    }
    FoundRecord record = FindRecord(temporaryName);
    const SampleLayout recorded = record.described.layout;
    const int64_t bytesPerSample = record.state == RecordState::Read ? BytesPerSample(recorded) : 0;
    const int64_t wholeSize = bytesPerSample > 0 ? entry.size - entry.size % bytesPerSample : entry.size;
    const int64_t samples = bytesPerSample > 0 ? wholeSize / bytesPerSample : 0;

    if (wholeSize == 0) {
        CloseFileHandle(file);
        RemoveWithRecords(temporaryName);
        if (entry.size == 0) {
            return LeftoverReport{};  // it held nothing at all
        }
        char text[kReportTextSize];
        std::snprintf(text, sizeof text, "%s held no whole sample (%" PRId64 " bytes); removed",
                      temporaryName, entry.size);
        return Shown(LeftoverOutcome::Removed, text, 0);
    }
    // A crash in the middle of a write may have left part of a sample at the end; the consumer
    // must get whole samples only.
    const bool sameLayout = record.state == RecordState::Read && recorded == layout && bytesPerSample > 0;
    const bool whole = wholeSize == entry.size || (sameLayout && CutFileTo(file, wholeSize));
    CloseFileHandle(file);

    if (sameLayout && whole) {
        // Its metadata go with it when asked for and its record can tell them.
        record.described.describe = settings.handOffMetadata == 1 && record.sigmf;
        record.described.samples = samples;
        QueueLeftoverHandOff(temporaryName, record.described);
        char text[kReportTextSize];
        std::snprintf(text, sizeof text, "%s (%" PRId64 " bytes) goes to the consumer first, as %s%s",
                      temporaryName, wholeSize, settings.outputFileName,
                      record.described.describe ? ", with its metadata" : "");
        return Shown(LeftoverOutcome::HandOff, text, 0);
    }
    char reason[160];
    if (sameLayout) {
        std::snprintf(reason, sizeof reason, "its partial last sample could not be cut off");
    } else {
        MismatchReason(record.state, recorded, layout, reason, sizeof reason);
    }
    char keptAs[kRecoveredNameSize];
    int32_t systemError = 0;
    if (!SetAside(temporaryName, record, samples, now, keptAs, systemError)) {
        char text[kReportTextSize];
        std::snprintf(text, sizeof text, "%s (%s) could not be renamed; left as it is", temporaryName,
                      reason);
        return Shown(LeftoverOutcome::NotRecovered, text, systemError);
    }
    char text[kReportTextSize];
    std::snprintf(text, sizeof text, "%s kept as %s (%s)", temporaryName, keptAs, reason);
    return Shown(LeftoverOutcome::SetAside, text, 0);
}

LeftoverReport RecoverLeftoverTemporaryFile() {
    // A file under names another velmar holds is that velmar's.
    if (settings.handOff != 0 && !OutputNamesClaimed(transferClockMs())) {
        return {};
    }
    return RecoverLeftoverTemporaryFile(settings.tempFileName, CurrentSampleLayout(),
                                        std::chrono::system_clock::now());
}
