#include "archive/archive_retention.h"

#include "archive/recording_names.h"
#include "platform/file_io.h"
#include "platform/folder_space.h"
#include "sigmf/sigmf_file.h"

namespace {

constexpr int64_t kNsPerDay = int64_t{86400} * 1'000'000'000;

}  // namespace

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

std::vector<std::string> RemoveExpiredRecordings(const std::string& folder, int32_t keepDays, int64_t nowUtcNs) {
    std::vector<std::string> lines;
    std::vector<std::string> names;
    if (keepDays <= 0 || !ListFolderNames(folder.c_str(), names)) return lines;
    const int64_t oldestKept = nowUtcNs - keepDays * kNsPerDay;
    for (const std::string& name : names) {
        const std::optional<int64_t> nameTime = RecordingNameTime(name);
        const std::string metaPath = folder + "/" + name;
        // Recordings start before they end: one that started after the limit is kept unread.
        if (!nameTime || *nameTime >= oldestKept || SigmfMetaPath(metaPath) != metaPath) continue;
        const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
        if (!reading.recording || reading.recording->recordingOpen) continue;
        const std::string dataPath = SigmfDatasetPath(metaPath, *reading.recording);
        const DirectoryEntry data = LookAtEntry(dataPath.c_str());
        const int64_t bytesPerSample = SigmfBytesPerSample(*reading.recording);
        const int64_t samples = bytesPerSample > 0 ? data.size / bytesPerSample : 0;
        const std::optional<int64_t> end = RecordingEndNs(*reading.recording, samples, nameTime);
        if (!end || *end >= oldestKept) continue;
        // The data go first: metadata without data are a recording still seen, never the reverse.
        if (data.kind == EntryKind::RegularFile && !RemoveFile(dataPath.c_str())) continue;
        RemoveFile(metaPath.c_str());
        lines.push_back("archive: removed " + name.substr(0, name.size() - std::string(kSigmfMetaExtension).size()) +
                        ", older than " + std::to_string(keepDays) + " days");
    }
    return lines;
}
