/*
 * Thins out an archive folder by age and then by total size. ApplyRetention lists the recordings
 * from their file names, oldest first, and runs the two passes over that one list, the second
 * seeing what the first left. Both ask ClosedRecordingEnd before removing: a recording without an
 * end is open or unreadable and stays. The end itself comes from RecordingEndNs, which works on
 * the description and a sample count without touching the disk.
 */
#include "archive/archive_retention.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "archive/recording_names.h"
#include "platform/file_io.h"
#include "platform/folder_space.h"
#include "sigmf/sigmf_file.h"

namespace {

// One day is 86,400,000,000,000 ns, more than 32 bits hold, hence the 64-bit first factor.
constexpr int64_t kNsPerDay = int64_t{86400} * 1'000'000'000;

struct StoredRecording {
    std::string name;  // without its extension
    int64_t nameTimeNs = 0;
    int64_t bytes = 0;  // data, metadata and segment log
};

std::string PathIn(const std::string& folder, const std::string& name, const char* extension) {
    return folder + "/" + name + extension;
}

int64_t FileBytes(const std::string& path) {
    return LookAtEntry(path.c_str()).size;
}

// The recordings in the folder, by their names alone (nothing is read), oldest first; with
// `withSizes`, what each takes on the disk (three looks at the folder per recording).
std::vector<StoredRecording> ListRecordings(const std::string& folder, bool withSizes) {
    std::vector<StoredRecording> recordings;
    std::vector<std::string> names;
    if (!ListFolderNames(folder.c_str(), names)) return recordings;
    const std::string metaExtension = kSigmfMetaExtension;
    for (const std::string& name : names) {
        const std::optional<int64_t> nameTime = RecordingNameTime(name);
        // The length is tested first, since the subtraction in the comparison would wrap on a
        // shorter name. Each entry stands for a metadata file; data or a log without metadata are
        // not listed, so they are neither counted nor removed.
        if (!nameTime || name.size() <= metaExtension.size() ||
            name.compare(name.size() - metaExtension.size(), std::string::npos, metaExtension) != 0) {
            continue;
        }
        StoredRecording recording{name.substr(0, name.size() - metaExtension.size()), *nameTime, 0};
        if (withSizes) {
            recording.bytes = FileBytes(PathIn(folder, recording.name, kSigmfDataExtension)) +
                              FileBytes(PathIn(folder, recording.name, kSigmfMetaExtension)) +
                              FileBytes(PathIn(folder, recording.name, kSegmentLogExtension));
        }
        recordings.push_back(recording);
    }
    // A second's later recordings ("-2", "-3") sort after its first.
    std::sort(recordings.begin(), recordings.end(), [](const StoredRecording& a, const StoredRecording& b) {
        // Length before text puts "-10" after "-9"; text alone would put it before "-2".
        return std::make_tuple(a.nameTimeNs, a.name.size(), std::cref(a.name)) <
               std::make_tuple(b.nameTimeNs, b.name.size(), std::cref(b.name));
    });
    return recordings;
}

// When a closed recording ended; nothing for one still open, or one that cannot be read or dated.
std::optional<int64_t> ClosedRecordingEnd(const std::string& folder, const StoredRecording& stored) {
    const std::string metaPath = PathIn(folder, stored.name, kSigmfMetaExtension);
    const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
    if (!reading.recording || reading.recording->recordingOpen) return std::nullopt;
    const DirectoryEntry data = LookAtEntry(SigmfDatasetPath(metaPath, *reading.recording).c_str());
    const int64_t bytesPerSample = SigmfBytesPerSample(*reading.recording);
    const int64_t samples = bytesPerSample > 0 ? data.size / bytesPerSample : 0;
    return RecordingEndNs(*reading.recording, samples, stored.nameTimeNs);
}

// The data go first: metadata without data are a recording still seen, never the reverse.
bool RemoveRecording(const std::string& folder, const StoredRecording& stored) {
    const std::string dataPath = PathIn(folder, stored.name, kSigmfDataExtension);
    // When the data cannot be removed, the log and metadata stay, so the recording is listed again
    // next time. Data already gone do not stop the rest from being cleared away.
    if (LookAtEntry(dataPath.c_str()).kind == EntryKind::RegularFile && !RemoveFile(dataPath.c_str())) return false;
    RemoveFile(PathIn(folder, stored.name, kSegmentLogExtension).c_str());
    RemoveFile(PathIn(folder, stored.name, kSigmfMetaExtension).c_str());
    return true;
}

}  // namespace

// Counts from the last dated capture, so a gap before it is already in its date. At 2,000,000
// samples a second the period is 500 ns: with that capture at sample 1,000,000 of 5,000,000, the
// end is its date plus 4,000,000 periods, or 2 s.
std::optional<int64_t> RecordingEndNs(const SigmfRecording& recording, int64_t dataSamples,
                                      std::optional<int64_t> nameTimeNs) {
    const double period = 1e9 / recording.sampleRate;
    for (auto capture = recording.captures.rbegin(); capture != recording.captures.rend(); ++capture) {
        if (capture->utcMicroseconds) {
            const int64_t after = dataSamples - capture->sampleStart;
            return *capture->utcMicroseconds * 1000 + static_cast<int64_t>(static_cast<double>(after) * period);
        }
    }
    if (!nameTimeNs) return std::nullopt;
    return *nameTimeNs + static_cast<int64_t>(static_cast<double>(dataSamples) * period);
}

std::vector<std::string> ApplyRetention(const std::string& folder, const RetentionLimits& limits, int64_t nowUtcNs,
                                        const RetentionGuard& guard) {
    std::vector<std::string> lines;
    if (limits.keepDays <= 0 && limits.keepBytes <= 0) return lines;
    std::vector<StoredRecording> recordings = ListRecordings(folder, limits.keepBytes > 0);
    if (limits.keepDays > 0 && guard.datesTrusted) {
        const int64_t oldestKept = nowUtcNs - limits.keepDays * kNsPerDay;
        // Kept recordings move forward over the removed ones in the same list, and the erase after
        // the loop cuts off the leftover tail.
        auto kept = recordings.begin();
        for (const StoredRecording& stored : recordings) {
            // Recordings start before they end: one that started after the limit is kept unread.
            const bool writtenNow = guard.writtenThisRun != nullptr && guard.writtenThisRun->count(stored.name) != 0;
            const std::optional<int64_t> end =
                stored.nameTimeNs < oldestKept && !writtenNow ? ClosedRecordingEnd(folder, stored) : std::nullopt;
            // A recording that began before the limit but ended at or after it stays. One whose
            // data could not be removed stays in the list too, and counts towards the total below.
            if (end && *end < oldestKept && RemoveRecording(folder, stored)) {
                lines.push_back("archive: removed " + stored.name + ", older than " +
                                std::to_string(limits.keepDays) + " days");
                continue;
            }
            *kept++ = stored;
        }
        recordings.erase(kept, recordings.end());
    }
    if (limits.keepBytes <= 0) return lines;
    int64_t total = 0;
    // Open and unreadable recordings count as well, though they cannot be removed, so closed ones
    // make room for them.
    for (const StoredRecording& stored : recordings) total += stored.bytes;
    // The guard plays no part here: the order of the names decides, so even a closed recording of
    // this run can go.
    for (const StoredRecording& stored : recordings) {
        // With 100 bytes allowed and three recordings of 40, the total of 120 falls to 80 once the
        // oldest is gone, and the other two stay.
        if (total <= limits.keepBytes) break;
        if (!ClosedRecordingEnd(folder, stored) || !RemoveRecording(folder, stored)) continue;
        total -= stored.bytes;
        lines.push_back("archive: removed " + stored.name + ", the archive is kept within " +
                        std::to_string(limits.keepBytes) + " bytes");
    }
    return lines;
}
