#include "archive/archive_recording.h"

#include <cmath>

#include "archive/recording_names.h"
#include "base/velmar_version.h"
#include "health/input_rate_estimator.h"
#include "platform/durable_file.h"
#include "platform/file_io.h"
#include "platform/system_error.h"
#include "sigmf/capture_time.h"
#include "sigmf/sigmf_file.h"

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

// A name whose data or metadata already stand is another recording's (one a run that ended in
// the same second made): the next number of that second is tried.
bool ArchiveRecording::CreateData(const ArchiveBlock& block, std::string& failure) {
    for (int n = 1; n <= kRecordingNameTries; ++n) {
        baseName = RecordingBaseName(block.firstTime.utcNs, n);
        const std::string base = std::string(block.folder) + "/" + baseName;
        dataPath = SigmfDataPath(base);
        metaPath = SigmfMetaPath(base);
        logPath = SegmentLogPath(base);
        if (PathExists(dataPath.c_str()) || PathExists(metaPath.c_str())) continue;
        data = CreateFileExclusively(dataPath.c_str(), Durability::SurvivesPowerCut);
        if (data != kInvalidFileHandle) return true;
        const int32_t error = LastFileError();
        // Made by another just now: the next number; anything else is a failure.
        if (!PathExists(dataPath.c_str())) return Fail("cannot create", dataPath, error, failure);
    }
    failure = "cannot create \"" + dataPath + "\": every name of that second is taken";
    return false;
}

bool ArchiveRecording::Open(const ArchiveBlock& block, std::string& failure) {
    if (!CreateData(block, failure)) return false;
    samples = 0;
    description = DescribeArchiveShape(block);
    description.recordingOpen = true;
    description.captures.push_back(CaptureOfSample(0, block.firstNumber, block.firstTime));
    // The data were new: a log under their name is none of this recording's (never followed).
    RemoveFile(logPath.c_str());
    log = CreateFileExclusively(logPath.c_str(), Durability::Volatile);
    const bool logged = log != kInvalidFileHandle || Fail("cannot create", logPath, LastFileError(), failure);
    if (!logged || !WriteMetadata(failure)) {
        // No recording without its description: the empty data and log go again.
        CloseLog();
        RemoveFile(logPath.c_str());
        CloseFileHandle(data);
        data = kInvalidFileHandle;
        RemoveFile(dataPath.c_str());
        return false;
    }
    return true;
}

// A loss of less than a sample (frames that the decimation rounds away, bytes skipped without a
// frame lost) leaves the samples where the last capture puts them in time, within half a
// sample: it needs no capture of its own. A noisy line that skips a byte a second would
// otherwise add one every second.
bool ArchiveRecording::WithinLastCapture(const SampleTime& time, int64_t at) const {
    const SigmfCapture& last = description.captures.back();
    if (!time.known || !last.utcMicroseconds) return false;
    const double rate = description.measuredSampleRate.value_or(description.sampleRate);
    const double sinceLastNs = static_cast<double>(time.utcNs - *last.utcMicroseconds * 1000);
    const double expectedNs = static_cast<double>(at - last.sampleStart) * 1e9 / rate;
    return std::abs(sinceLastNs - expectedNs) < 0.5e9 / rate;
}

// The segment goes into the description, and into the log before any of its samples.
bool ArchiveRecording::Describe(const ArchiveSegmentStart& start, int64_t at, std::string& failure) {
    if (start.lostBefore == 0 && WithinLastCapture(start.time, at)) return true;
    SigmfSegment segment;
    segment.loss = SigmfAnnotation{at, start.lostBefore, start.cause};
    // The recording's first sample has its capture already.
    if (at > 0) segment.capture = CaptureOfSample(at, start.number, start.time);
    const std::string line = SigmfSegmentLine(description, segment);
    uint32_t written = 0;
    if (!WriteToFile(log, line.data(), static_cast<uint32_t>(line.size()), written) ||
        written != line.size()) {
        return Fail("cannot write", logPath, LastFileError(), failure);
    }
    if (segment.capture) description.captures.push_back(*segment.capture);
    description.annotations.push_back(segment.loss);
    segmentsLogged = true;
    return true;
}

bool ArchiveRecording::Append(const ArchiveBlock& block, std::string& failure) {
    if (block.measuredSampleRate > 0.0) description.measuredSampleRate = block.measuredSampleRate;
    for (int index = 0; index < block.segmentCount; ++index) {
        const ArchiveSegmentStart& start = block.segments[index];
        if (!Describe(start, samples + start.offset, failure)) return false;
    }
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
    if (!SyncFileData(data)) return Fail("cannot flush", dataPath, LastFileError(), failure);
    return !segmentsLogged || WriteMetadata(failure);
}

bool ArchiveRecording::Close(std::string& failure) {
    bool done = SyncFileData(data) || Fail("cannot flush", dataPath, LastFileError(), failure);
    if (!CloseFileHandle(data) && done) done = Fail("cannot close", dataPath, LastFileError(), failure);
    data = kInvalidFileHandle;
    CloseLog();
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
        RemoveFile(logPath.c_str());
        RemoveFile(dataPath.c_str());
        RemoveFile(metaPath.c_str());
        return done;
    }
    if (!WriteMetadata(failure)) return false;
    // The closed metadata hold every segment.
    RemoveFile(logPath.c_str());
    return done;
}

bool ArchiveRecording::Removed() const {
    return IsOpen() && LookAtEntry(dataPath.c_str()).kind == EntryKind::Missing;
}

void ArchiveRecording::Abandon() {
    CloseFileHandle(data);
    data = kInvalidFileHandle;
    CloseLog();
}

// Whole and durable; the log then starts afresh. Should its cut fail, its lines stay: recovery
// passes over those the metadata hold.
bool ArchiveRecording::WriteMetadata(std::string& failure) {
    int32_t error = 0;
    if (!WriteSigmfMetadataFile(metaPath, description, Durability::SurvivesPowerCut, error)) {
        return Fail("cannot write", metaPath, error, failure);
    }
    segmentsLogged = false;
    if (log != kInvalidFileHandle) CutFileTo(log, 0);
    return true;
}

void ArchiveRecording::CloseLog() {
    if (log == kInvalidFileHandle) return;
    CloseFileHandle(log);
    log = kInvalidFileHandle;
}
