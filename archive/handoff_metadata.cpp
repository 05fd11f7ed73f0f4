/*
 * Describes a transferred file as a SigMF recording and writes that as its metadata.
 * WriteHandOffMetadata gathers live settings, health figures and clock callbacks into a context;
 * DescribeTransferredFile works from that context and the file's own layout and gaps. Two
 * numberings run side by side: a sample's place in the file and its number in the stream, which
 * runs ahead by the samples lost in ring gaps. Ring gaps and stream breaks are merged into one
 * list, and each entry becomes a capture with an annotation.
 */
#include "archive/handoff_metadata.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/capture_time.h"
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

// Needs both numberings: the file sample places the segment, the stream number dates it. Without a
// clock callback the time counts as unknown.
SigmfCapture CaptureAt(int64_t fileSample, int64_t number, const HandOffContext& context) {
    return CaptureOfSample(fileSample, number, context.timeOf != nullptr ? context.timeOf(number) : SampleTime{});
}

// A place in the file where a new capture segment starts.
struct SegmentStart {
    int64_t fileSample;
    int64_t number;
    int64_t lostSamples;
    SigmfLossCause cause;
};

// The stream's breaks inside the file, placed among its samples. A break where the ring also
// overwrote samples already starts a segment there: it adds none.
void AddStreamBreaks(const TransferredFile& file, int64_t skippedInFile, const HandOffContext& context,
                     std::vector<SegmentStart>& starts) {
    if (context.breaksAmong == nullptr) return;
    OutputBreak breaks[kClockSegmentHistory];
    // The range is counted in stream numbers, so it spans the samples the ring lost as well as
    // those in the file.
    const int found =
        context.breaksAmong(file.firstSample, file.samples + skippedInFile, breaks, kClockSegmentHistory);
    for (int index = 0; index < found; ++index) {
        const int64_t number = breaks[index].number;
        int64_t skippedBefore = 0;
        bool atRingGap = false;
        // Relies on the gaps being in file order, since skippedBefore sums the losses of those
        // already passed. With firstSample 1000 and 20 samples lost at file sample 50, the gap
        // covers 1050 to 1070: a break at 1060 is dropped, while one at 1100 lands at file sample
        // 1100 - 1000 - 20 = 80.
        for (const TransferGap& gap : file.gaps) {
            const int64_t missingFrom = file.firstSample + gap.fileSample + skippedBefore;
            const int64_t resumed = missingFrom + gap.lostSamples;
            // Equality counts as inside: `resumed` is the first sample after the gap, where the
            // ring gap's own segment starts.
            if (number <= resumed) {
                atRingGap = number >= missingFrom;
                break;
            }
            skippedBefore += gap.lostSamples;
        }
        if (atRingGap) continue;
        // An unknown loss (-1) is written as 0.
        const int64_t lost = breaks[index].lostSamples < 0 ? 0 : breaks[index].lostSamples;
        starts.push_back(SegmentStart{number - file.firstSample - skippedBefore, number, lost,
                                      LossCauseOf(breaks[index].cause)});
    }
}

}  // namespace

SigmfRecording DescribeTransferredFile(const TransferredFile& file, const char* outputName,
                                       const HandOffContext& context) {
    SigmfRecording recording;
    recording.formatCode = file.layout.format;
    recording.complexSamples = file.layout.complex;
    // A complex value takes two components, so 4 components make 2 complex channels.
    const int32_t valuesPerChannel = file.layout.complex ? 2 : 1;
    recording.channels = file.layout.components / valuesPerChannel;
    // Keeps the divisions below from a zero or negative divisor.
    const int32_t decimation = context.decimation > 0 ? context.decimation : 1;
    recording.decimation = decimation;
    recording.sampleRate = kNominalFrameRate / decimation;
    if (context.measuredInputRate > 0.0) {
        recording.measuredSampleRate = context.measuredInputRate / decimation;
    }
    recording.centerFrequency = context.centerFrequency;
    recording.recorderVersion = context.recorderVersion;
    recording.dataset = FileNamePart(outputName);

    // The file's first sample opens a capture without an annotation; only the later starts stand
    // for a loss.
    recording.captures.push_back(CaptureAt(0, file.firstSample, context));
    std::vector<SegmentStart> starts;
    int64_t skipped = 0;
    for (const TransferGap& gap : file.gaps) {
        // Added before use, so that the number is that of the first sample after this gap.
        skipped += gap.lostSamples;
        starts.push_back(SegmentStart{gap.fileSample, file.firstSample + gap.fileSample + skipped,
                                      gap.lostSamples, SigmfLossCause::RingOverwritten});
    }
    AddStreamBreaks(file, skipped, context, starts);
    // SigMF wants captures and annotations in order of their start sample, but the breaks were
    // appended after all the gaps.
    std::stable_sort(starts.begin(), starts.end(), [](const SegmentStart& a, const SegmentStart& b) {
        return a.fileSample < b.fileSample;
    });
    for (const SegmentStart& start : starts) {
        recording.captures.push_back(CaptureAt(start.fileSample, start.number, context));
        recording.annotations.push_back(SigmfAnnotation{start.fileSample, start.lostSamples, start.cause});
    }
    return recording;
}

bool WriteHandOffMetadata(const char* metaName, const char* outputName, const TransferredFile& file,
                          int32_t& systemError) {
    HandOffContext context;
    // These values are read at the time of the call, not kept with the file.
    context.decimation = static_cast<int32_t>(decimatingBuffer.GetOutputInstant().decimation);
    context.centerFrequency = settings.centerFrequency;
    context.measuredInputRate = CurrentHealthSnapshot().rate.framesPerSecond;
    context.recorderVersion = VELMAR_VERSION;
    context.timeOf = TimeOfOutputSample;
    context.breaksAmong = StreamBreaksAmong;
    return WriteSigmfMetadataFile(metaName, DescribeTransferredFile(file, outputName, context), systemError);
}
