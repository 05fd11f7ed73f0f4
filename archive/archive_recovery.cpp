/*
 * Takes recordings whose metadata still say open and closes them, or removes them when they hold
 * no whole sample. RecoverArchiveFolder walks the folder's names and hands each metadata path to
 * RecoverRecording, passing on its log line. That function joins the logged segments, measures the
 * data, trims both to whole samples and writes the closed metadata before the segment log goes.
 * The open mark stays until that write, so a recovery broken off halfway is taken up again by the
 * next.
 */
#include "archive/archive_recovery.h"

#include <fstream>
#include <iterator>

#include "archive/recording_names.h"
#include "archive/segment_log.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"
#include "platform/folder_space.h"
#include "platform/system_error.h"
#include "sigmf/sigmf_file.h"

namespace {

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

RecoveryResult Failure(const std::string& metaPath, const std::string& what) {
    RecoveryResult result;
    result.outcome = RecoveryOutcome::Failed;
    result.line = "archive: cannot recover " + metaPath + ": " + what;
    return result;
}

std::string SystemReason(int32_t error) {
    char reason[256];
    DescribeSystemError(error, reason, sizeof reason);
    return reason;
}

// Looks from the back, so it counts on both lists being in order of sampleStart. With 1000 samples
// the last index is 999: a capture at 1000 goes, one at 999 stays. The first capture stays
// whatever its start; the annotations may all go.
void DropPastTheEnd(SigmfRecording& recording, int64_t samples) {
    while (recording.captures.size() > 1 && recording.captures.back().sampleStart >= samples) {
        recording.captures.pop_back();
    }
    while (!recording.annotations.empty() && recording.annotations.back().sampleStart >= samples) {
        recording.annotations.pop_back();
    }
}

// The segment log's text; empty when there is none (a link is not read).
std::string SegmentLogText(const std::string& path) {
    if (LookAtEntry(path.c_str()).kind != EntryKind::RegularFile) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

RecoveryResult RecoverRecording(const std::string& metaPath) {
    const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
    if (!reading.recording) return Failure(metaPath, reading.problem);
    SigmfRecording recording = *reading.recording;
    const std::string logPath = SegmentLogPath(metaPath);
    if (!recording.recordingOpen) {
        // A crash after the closed metadata were written, before the log went.
        RemoveFile(logPath.c_str());
        return {};
    }
    // Joined before the trimming below, so that logged segments whose samples did not reach the
    // disk are dropped too.
    AddLoggedSegments(SegmentLogText(logPath), recording);
    const std::string dataPath = SigmfDatasetPath(metaPath, recording);
    const int64_t bytesPerSample = SigmfBytesPerSample(recording);
    // The divisions below need a size above zero.
    if (bytesPerSample <= 0) return Failure(metaPath, "its samples have no size");

    RecoveryResult result;
    const DirectoryEntry entry = LookAtEntry(dataPath.c_str());
    if (entry.kind == EntryKind::RegularFile) {
        const FileHandle data = OpenExistingForWriting(dataPath.c_str());
        if (data == kInvalidFileHandle) {
            result.outcome = RecoveryOutcome::InUse;
            result.line = "archive: " + FileNamePart(dataPath) + " is open in another velmar; left alone";
            return result;
        }
        // At 4 bytes a sample, 4003 bytes give 1000 samples and 3 bytes to cut, which leaves a
        // file of 4000.
        result.samples = entry.size / bytesPerSample;
        result.cutBytes = entry.size % bytesPerSample;
        // Whole samples need neither cut nor sync; a cut is synced before the metadata that rely
        // on it are written.
        bool cut =
            result.cutBytes == 0 || (CutFileTo(data, result.samples * bytesPerSample) && SyncFileData(data));
        // Taken before the handle is closed, since closing may replace it.
        const int32_t error = LastFileError();
        CloseFileHandle(data);
        if (!cut) return Failure(metaPath, "cannot cut a partial sample off its data: " + SystemReason(error));
    } else if (entry.kind != EntryKind::Missing) {
        return Failure(metaPath, "its data are not a plain file");
    }

    // Missing data leave the count at zero too. The metadata go last: if this stops halfway they
    // still say open, and the next recovery comes here again.
    if (result.samples == 0) {
        RemoveFile(logPath.c_str());
        RemoveFile(dataPath.c_str());
        RemoveFile(metaPath.c_str());
        result.outcome = RecoveryOutcome::Removed;
        result.line = "archive: recording " + FileNamePart(metaPath) + " was left open without a sample; removed";
        return result;
    }
    DropPastTheEnd(recording, result.samples);
    recording.recordingOpen = false;
    int32_t error = 0;
    // On failure the log is still there, so a later recovery has the same segments to join.
    if (!WriteSigmfMetadataFile(metaPath, recording, Durability::SurvivesPowerCut, error)) {
        return Failure(metaPath, SystemReason(error));
    }
    RemoveFile(logPath.c_str());
    result.outcome = RecoveryOutcome::Recovered;
    result.line = "archive: recording " + FileNamePart(metaPath) + " was left open; recovered and closed with " +
                  std::to_string(result.samples) + " samples";
    if (result.cutBytes > 0) {
        result.line += " (" + std::to_string(result.cutBytes) + " bytes of a partial sample cut off)";
    }
    return result;
}

std::vector<std::string> RecoverArchiveFolder(const std::string& folder) {
    std::vector<std::string> lines;
    std::vector<std::string> names;
    if (!ListFolderNames(folder.c_str(), names)) return lines;
    for (const std::string& name : names) {
        if (!RecordingNameTime(name)) continue;
        const std::string path = folder + "/" + name;
        if (SigmfMetaPath(path) == path) {
            RecoveryResult result = RecoverRecording(path);
            if (!result.line.empty()) lines.push_back(result.line);
            continue;
        }
        // Data created by a crash before their first metadata: they hold nothing.
        const DirectoryEntry entry = LookAtEntry(path.c_str());
        // Data that have metadata are left to the metadata's own turn in this loop. The names were
        // listed beforehand, so a file removed on an earlier turn can still come up here; it is
        // then no regular file and is passed over.
        if (entry.kind == EntryKind::RegularFile && entry.size == 0 && !PathExists(SigmfMetaPath(path).c_str())) {
            RemoveFile(path.c_str());
            lines.push_back("archive: " + name + " was left empty without metadata; removed");
        }
    }
    return lines;
}
