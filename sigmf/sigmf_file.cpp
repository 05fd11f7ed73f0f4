/*
 * Derives the names of a recording's files from any one of its paths and moves its metadata
 * between disk and memory. Each name is made by stripping a metadata or data extension, if there
 * is one, and appending the wanted one. Writing forms the whole text before the file is replaced,
 * and reading takes in the whole file before it is parsed; failures come back as values.
 */
#include "sigmf/sigmf_file.h"

#include <fstream>
#include <iterator>

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string RecordingBase(const std::string& path) {
    for (const char* extension : {kSigmfMetaExtension, kSigmfDataExtension}) {
        if (EndsWith(path, extension)) return path.substr(0, path.size() - std::string(extension).size());
    }
    return path;
}

}  // namespace

std::string SigmfMetaPath(const std::string& path) {
    return RecordingBase(path) + kSigmfMetaExtension;
}

std::string SigmfDataPath(const std::string& path) {
    return RecordingBase(path) + kSigmfDataExtension;
}

std::string SegmentLogPath(const std::string& path) {
    return RecordingBase(path) + kSegmentLogExtension;
}

std::string SigmfDatasetPath(const std::string& metaPath, const SigmfRecording& recording) {
    if (recording.dataset.empty()) return SigmfDataPath(metaPath);
    // Either kind of slash ends the folder: "rec/a.sigmf-meta" with dataset "b.raw" gives
    // "rec/b.raw", and a path without a folder gives "b.raw".
    const size_t slash = metaPath.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : metaPath.substr(0, slash + 1)) + recording.dataset;
}

bool WriteSigmfMetadataFile(const std::string& path, const SigmfRecording& recording, Durability durability,
                            int32_t& systemError) {
    const std::string text = SigmfMetadataText(recording);
    const ReplaceOutcome outcome = ReplaceFileWhole(path.c_str(), text.data(), text.size(), durability);
    systemError = outcome.error;
    return static_cast<bool>(outcome);
}

SigmfReading ReadSigmfMetadataFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, "cannot be opened"};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {std::nullopt, "cannot be read"};
    return ParseSigmfMetadata(text);
}
