#include "archive/handoff_metadata.h"

#include <cstring>

#include "archive/sigmf_file.h"
#include "base/settings.h"
#include "base/velmar_version.h"
#include "dsp/sound_decimating_buffer.h"
#include "health/input_rate_estimator.h"
#include "health/sample_times.h"
#include "health/stream_health.h"

namespace {

// The file-name part of a path, either slash separating.
const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\') {
            name = at + 1;
        }
    }
    return name;
}

SigmfCapture CaptureAt(int64_t fileSample, int64_t number, const HandOffContext& context) {
    SigmfCapture capture;
    capture.sampleStart = fileSample;
    capture.globalIndex = number;
    const SampleTime time = context.timeOf != nullptr ? context.timeOf(number) : SampleTime{};
    if (time.known) {
        // Rounded to the nearest microsecond, also before 1970 (a clock far off).
        const int64_t half = time.utcNs >= 0 ? 500 : -500;
        capture.utcMicroseconds = (time.utcNs + half) / 1000;
        capture.uncertaintySeconds = static_cast<double>(time.uncertaintyNs) / 1e9;
    }
    return capture;
}

}  // namespace

SigmfRecording DescribeTransferredFile(const TransferredFile& file, const char* outputName,
                                       const HandOffContext& context) {
    SigmfRecording recording;
    recording.formatCode = file.layout.format;
    recording.complexSamples = file.layout.complex;
    const int32_t valuesPerChannel = file.layout.complex ? 2 : 1;
    recording.channels = file.layout.components / valuesPerChannel;
    const int32_t decimation = context.decimation > 0 ? context.decimation : 1;
    recording.decimation = decimation;
    recording.sampleRate = kNominalFrameRate / decimation;
    if (context.measuredInputRate > 0.0) {
        recording.measuredSampleRate = context.measuredInputRate / decimation;
    }
    recording.centerFrequency = context.centerFrequency;
    recording.recorderVersion = context.recorderVersion;
    recording.dataset = FileNamePart(outputName);

    recording.captures.push_back(CaptureAt(0, file.firstSample, context));
    int64_t skipped = 0;
    for (const TransferGap& gap : file.gaps) {
        skipped += gap.lostSamples;
        recording.captures.push_back(CaptureAt(gap.fileSample, file.firstSample + gap.fileSample + skipped, context));
        recording.annotations.push_back(SigmfAnnotation{gap.fileSample, gap.lostSamples, SigmfLossCause::RingOverwritten});
    }
    return recording;
}

bool WriteHandOffMetadata(const char* metaName, const char* outputName, const TransferredFile& file,
                          int32_t& systemError) {
    HandOffContext context;
    context.decimation = static_cast<int32_t>(decimatingBuffer.GetOutputInstant().decimation);
    context.centerFrequency = settings.centerFrequency;
    context.measuredInputRate = CurrentHealthSnapshot().rate.framesPerSecond;
    context.recorderVersion = VELMAR_VERSION;
    context.timeOf = TimeOfOutputSample;
    return WriteSigmfMetadataFile(metaName, DescribeTransferredFile(file, outputName, context), systemError);
}
