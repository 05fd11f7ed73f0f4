#include "output/temporary_file_metadata.h"

#include <cmath>
#include <string>

#include "base/velmar_version.h"
#include "platform/file_io.h"
#include "sigmf/sigmf_file.h"

namespace {

// A record describes a file that has no sample yet: a few hundred bytes. Anything far longer is
// not one.
constexpr int64_t kLongestRecord = 64 * 1024;

}  // namespace

bool WriteTemporaryFileMetadata(const char* recordName, const char* temporaryName, TransferredFile& file,
                                const HandOffContext& context, int32_t& systemError) {
    RememberClockOf(file, context);
    // Not synced: a record lost with the samples beside it by a power cut only sends those
    // samples aside, and it is written for every file.
    return WriteSigmfMetadataFile(recordName, DescribeRememberedFile(file, temporaryName, VELMAR_VERSION),
                                  Durability::Volatile, systemError);
}

RecordState ReadTemporaryFileMetadata(const char* recordName, TransferredFile& file) {
    const DirectoryEntry entry = LookAtEntry(recordName);
    if (entry.kind == EntryKind::Missing) {
        return RecordState::Missing;
    }
    if (entry.kind != EntryKind::RegularFile || entry.size > kLongestRecord) {
        return RecordState::Unreadable;
    }
    const SigmfReading reading = ReadSigmfMetadataFile(recordName);
    if (!reading.recording || reading.recording->captures.empty() ||
        !reading.recording->captures.front().globalIndex) {
        return RecordState::Unreadable;
    }
    const SigmfRecording& recording = *reading.recording;
    const int32_t valuesPerChannel = recording.complexSamples ? 2 : 1;
    file.Start(false, SampleLayout{recording.formatCode, recording.channels * valuesPerChannel,
                                   recording.complexSamples});
    file.recovered = true;
    file.decimation = recording.decimation;
    file.centerFrequency = recording.centerFrequency;
    if (recording.measuredSampleRate) {
        file.measuredInputRate = *recording.measuredSampleRate * recording.decimation;
    }
    const SigmfCapture& first = recording.captures.front();
    file.firstSample = *first.globalIndex;
    if (first.utcMicroseconds) {
        const double uncertainty = first.uncertaintySeconds.value_or(0.0);
        file.times.push_back(RememberedTime{file.firstSample, *first.utcMicroseconds * 1000,
                                            std::llround(uncertainty * 1e9)});
    }
    return RecordState::Read;
}
