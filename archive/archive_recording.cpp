#include "archive/archive_recording.h"

#include "archive/capture_time.h"
#include "archive/recording_names.h"
#include "archive/sigmf_file.h"
#include "base/velmar_version.h"
#include "health/input_rate_estimator.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"

SigmfRecording DescribeArchiveShape(const ArchiveBlock& block) {
    SigmfRecording recording;
    recording.formatCode = block.layout.format;
    recording.complexSamples = block.layout.complex;
    recording.channels = block.layout.components / (block.layout.complex ? 2 : 1);
    const int32_t decimation = block.decimation > 0 ? block.decimation : 1;
    recording.decimation = decimation;
    recording.sampleRate = kNominalFrameRate / decimation;
    if (block.measuredSampleRate > 0.0) recording.measuredSampleRate = block.measuredSampleRate;
    recording.centerFrequency = block.centerFrequency;
    recording.recorderVersion = VELMAR_VERSION;
    return recording;
}

ArchiveRecording::~ArchiveRecording() {
    std::string ignored;
    if (IsOpen()) Close(ignored);
}

bool ArchiveRecording::Fail(const char* step, const std::string& path, int32_t error, std::string& failure) {
    char reason[256];
    DescribeSystemError(error, reason, sizeof reason);
    failure = std::string(step) + " \"" + path + "\": " + reason;
    return false;
}

bool ArchiveRecording::Open(const ArchiveBlock& block, std::string& failure) {
    baseName = RecordingBaseName(block.firstTime.utcNs);
    const std::string base = std::string(block.folder) + "/" + baseName;
    dataPath = SigmfDataPath(base);
    metaPath = SigmfMetaPath(base);
    data = CreateNewFileForWriting(dataPath.c_str());
    if (data == kInvalidFileHandle) return Fail("cannot create", dataPath, LastFileError(), failure);
    samples = 0;
    description = DescribeArchiveShape(block);
    description.recordingOpen = true;
    description.captures.push_back(CaptureOfSample(0, block.firstNumber, block.firstTime));
    if (!WriteMetadata(failure)) {
        // No recording without its description: the empty data go again.
        CloseFileHandle(data);
        data = kInvalidFileHandle;
        RemoveFile(dataPath.c_str());
        return false;
    }
    return true;
}

bool ArchiveRecording::Append(const ArchiveBlock& block, std::string& failure) {
    const bool described = block.segmentCount > 0;
    for (int index = 0; index < block.segmentCount; ++index) {
        const ArchiveSegmentStart& start = block.segments[index];
        const int64_t at = samples + start.offset;
        // The recording's first sample has its capture already.
        if (at > 0) description.captures.push_back(CaptureOfSample(at, start.number, start.time));
        description.annotations.push_back(SigmfAnnotation{at, start.lostBefore, start.cause});
    }
    if (block.measuredSampleRate > 0.0) description.measuredSampleRate = block.measuredSampleRate;
    if (described && !WriteMetadata(failure)) return false;
    const uint8_t* bytes = block.bytes;
    int32_t left = block.byteCount;
    while (left > 0) {
        uint32_t written = 0;
        if (!WriteToFile(data, bytes, static_cast<uint32_t>(left), written) || written == 0) {
            const int32_t error = LastFileError();
            // No part of a sample stays: the recording ends at its last whole sample.
            const int64_t bytesPerSample = SigmfBytesPerSample(description);
            const int64_t whole = (block.byteCount - left + written) / bytesPerSample;
            CutFileTo(data, (samples + whole) * bytesPerSample);
            samples += whole;
            return Fail("cannot write", dataPath, error, failure);
        }
        bytes += written;
        left -= static_cast<int32_t>(written);
    }
    samples += block.samples;
    return true;
}

bool ArchiveRecording::Sync(std::string& failure) {
    if (!SyncFileToDisk(data)) return Fail("cannot flush", dataPath, LastFileError(), failure);
    return WriteMetadata(failure);
}

bool ArchiveRecording::Close(std::string& failure) {
    bool done = SyncFileToDisk(data) || Fail("cannot flush", dataPath, LastFileError(), failure);
    if (!CloseFileHandle(data) && done) done = Fail("cannot close", dataPath, LastFileError(), failure);
    data = kInvalidFileHandle;
    description.recordingOpen = false;
    // Captures and annotations past the last sample describe nothing.
    while (description.captures.size() > 1 && description.captures.back().sampleStart >= samples) {
        description.captures.pop_back();
    }
    while (!description.annotations.empty() && description.annotations.back().sampleStart >= samples) {
        description.annotations.pop_back();
    }
    if (samples == 0) {
        // A recording that never got a sample is not kept.
        RemoveFile(dataPath.c_str());
        RemoveFile(metaPath.c_str());
        return done;
    }
    return WriteMetadata(failure) && done;
}

bool ArchiveRecording::WriteMetadata(std::string& failure) {
    int32_t error = 0;
    if (!WriteSigmfMetadataFile(metaPath, description, error)) return Fail("cannot write", metaPath, error, failure);
    return true;
}
