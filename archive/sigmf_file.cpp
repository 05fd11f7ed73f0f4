/*
 * Maps between the paths of a recording's two files and reads and writes its metadata. Writing
 * goes through a ".new" file that takes the real name only once its contents are on the disk.
 */
#include "archive/sigmf_file.h"

#include <fstream>
#include <iterator>

#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A path with neither extension is taken as the base itself, so the path functions accept all
// three forms.
std::string RecordingBase(const std::string& path) {
    for (const char* extension : {kSigmfMetaExtension, kSigmfDataExtension}) {
        if (EndsWith(path, extension)) return path.substr(0, path.size() - std::string(extension).size());
    }
    return path;
}

}  // namespace

bool WriteWholeText(FileHandle file, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        uint32_t written = 0;
        // One write may take only part of the text, so the loop goes on from where it stopped. A
        // write that succeeds with nothing taken counts as failure, or the loop could run forever.
        if (!WriteToFile(file, text.data() + at, static_cast<uint32_t>(text.size() - at), written) ||
            written == 0) {
            return false;
        }
        at += written;
    }
    return true;
}

std::string SigmfMetaPath(const std::string& path) {
    return RecordingBase(path) + kSigmfMetaExtension;
}

std::string SigmfDataPath(const std::string& path) {
    return RecordingBase(path) + kSigmfDataExtension;
}

std::string SigmfDatasetPath(const std::string& metaPath, const SigmfRecording& recording) {
    if (recording.dataset.empty()) return SigmfDataPath(metaPath);
    const size_t slash = metaPath.find_last_of("/\\");
    // Keeps the slash: "rec/a.sigmf-meta" with dataset "b.dat" gives "rec/b.dat".
    return (slash == std::string::npos ? std::string() : metaPath.substr(0, slash + 1)) + recording.dataset;
}

bool WriteSigmfMetadataFile(const std::string& path, const SigmfRecording& recording, int32_t& systemError) {
    const std::string text = SigmfMetadataText(recording);
    const std::string fresh = path + ".new";
    // A file left there by a crash (or a link planted there) goes; the new one is created
    // without following anything.
    RemoveFile(fresh.c_str());
    const FileHandle file = CreateNewFileForWriting(fresh.c_str());
    if (file == kInvalidFileHandle) {
        systemError = LastFileError();
        return false;
    }
    // The sync has to precede the rename, or a crash could leave the final name on contents that
    // never reached the disk.
    bool done = WriteWholeText(file, text) && SyncFileToDisk(file);
    if (!done) systemError = LastFileError();
    // The file is closed even after a failure, but a close error is reported only if nothing
    // failed earlier, so that the first error is kept.
    if (!CloseFileHandle(file) && done) {
        systemError = LastFileError();
        done = false;
    }
    if (done && !RenameReplacing(fresh.c_str(), path.c_str())) {
        systemError = LastFileError();
        done = false;
    }
    // systemError is already stored, so this clean-up cannot change what the caller sees.
    if (!done) RemoveFile(fresh.c_str());
    return done;
}

SigmfReading ReadSigmfMetadataFile(const std::string& path) {
    // Binary mode hands the parser the bytes as they are, without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, "cannot be opened"};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {std::nullopt, "cannot be read"};
    return ParseSigmfMetadata(text);
}
