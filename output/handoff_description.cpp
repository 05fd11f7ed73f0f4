/*
 * Turns the record of a handed-off file into a SigMF recording and writes it as metadata. The live
 * clock's answers are first noted in the record, and the description is then built from the record
 * alone, so a recovered file can be described without the clock. Two numberings run through the
 * code: a sample's place in the file, and its number in the stream, which also counts missing
 * samples. Going from one to the other adds or subtracts the gaps' losses up to that point.
 */
#include "output/handoff_description.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/settings.h"
#include "base/velmar_version.h"
#include "dsp/sound_decimating_buffer.h"
#include "sigmf/capture_time.h"
#include "sigmf/sigmf_file.h"

namespace {

// The file-name part of a path, either slash separating.
const char* FileNamePart(const char* path) {
    // The result points into `path`: the whole of it when there is no slash, an empty string when
    // it ends in one.
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\') {
            name = at + 1;
        }
    }
    return name;
}

// Looks the sample up by its stream number; one without a remembered time still gets its capture,
// with the time unknown.
SigmfCapture CaptureAt(int64_t fileSample, int64_t number, const TransferredFile& file) {
    for (const RememberedTime& time : file.times) {
        if (time.number == number) {
            return CaptureOfSample(fileSample, number, SampleTime{true, time.utcNs, time.uncertaintyNs});
        }
    }
    return CaptureOfSample(fileSample, number, SampleTime{});
}

// A place in the file where a new capture segment starts.
struct SegmentStart {
    // Counted over the samples present in the file, from 0.
    int64_t fileSample;
    // The same sample's number in the stream, after whatever was lost before it.
    int64_t number;
    int64_t lostSamples;
    SigmfLossCause cause;
};

// A gap between two samples of the file. One before its first sample is what went missing
// since the file before: it is annotated, but the file's numbers begin after it.
bool InsideFile(const TransferGap& gap) {
    return gap.fileSample > 0;
}

// Samples missing between the file's first and last samples.
int64_t SkippedInFile(const TransferredFile& file) {
    int64_t skipped = 0;
    for (const TransferGap& gap : file.gaps) {
        if (InsideFile(gap)) skipped += gap.lostSamples;
    }
    return skipped;
}

// The stream's breaks inside the file, placed among its samples. A break where the ring also
// overwrote samples already starts a segment there: it adds none.
void AddStreamBreaks(const TransferredFile& file, std::vector<SegmentStart>& starts) {
    // Inclusive: a file from sample 1000 with 500 samples and 20 skipped ends at 1519.
    const int64_t lastNumber = file.firstSample + file.samples + SkippedInFile(file) - 1;
    for (const RememberedBreak& streamBreak : file.breaks) {
        const int64_t number = streamBreak.number;
        // A break at the very first sample adds nothing, because the first capture starts there
        // anyway.
        if (number <= file.firstSample || number > lastNumber) continue;
        int64_t skippedBefore = 0;
        bool atRingGap = false;
        // Finds the losses before the break, relying on the gaps being in file order. With first
        // sample 1000 and 20 lost at file sample 100, the gap spans 1100 to 1120: a break at 1110
        // belongs to it, one at 1050 precedes it, and one at 1200 has 20 skipped before it and
        // lands at file sample 180.
        for (const TransferGap& gap : file.gaps) {
            if (!InsideFile(gap)) continue;
            const int64_t missingFrom = file.firstSample + gap.fileSample + skippedBefore;
            const int64_t resumed = missingFrom + gap.lostSamples;
            if (number <= resumed) {
                atRingGap = number >= missingFrom;
                break;
            }
            skippedBefore += gap.lostSamples;
        }
        if (atRingGap) continue;
        // A loss not yet estimated (-1) is annotated as 0 samples.
        const int64_t lost = streamBreak.lostSamples < 0 ? 0 : streamBreak.lostSamples;
        starts.push_back(SegmentStart{number - file.firstSample - skippedBefore, number, lost,
                                      LossCauseOf(static_cast<ClockBreakCause>(streamBreak.cause))});
    }
}

// Keeps one entry per sample number: a newer known time replaces the older, while an unknown one
// leaves it standing.
void RememberTime(TransferredFile& file, SampleTime (*timeOf)(int64_t), int64_t number) {
    const SampleTime time = timeOf(number);
    if (!time.known) return;
    for (RememberedTime& remembered : file.times) {
        if (remembered.number == number) {
            remembered = RememberedTime{number, time.utcNs, time.uncertaintyNs};
            return;
        }
    }
    file.times.push_back(RememberedTime{number, time.utcNs, time.uncertaintyNs});
}

void RememberBreaks(TransferredFile& file, const HandOffContext& context) {
    OutputBreak found[kClockSegmentHistory];
    // The range is in stream numbers, so the skipped samples are added to reach the file's last
    // one.
    const int count = context.breaksAmong(file.firstSample, file.samples + SkippedInFile(file), found,
                                          kClockSegmentHistory);
    for (int index = 0; index < count; ++index) {
        const RememberedBreak seen{found[index].number, static_cast<int32_t>(found[index].cause),
                                   found[index].lostSamples};
        // Matches by number, so asking again adds no duplicate. A known loss replaces the entry,
        // but -1 does not: a remembered 12 survives a later unknown.
        auto known = std::find_if(file.breaks.begin(), file.breaks.end(),
                                  [&](const RememberedBreak& b) { return b.number == seen.number; });
        if (known == file.breaks.end()) {
            file.breaks.push_back(seen);
        } else if (seen.lostSamples >= 0) {
            *known = seen;
        }
    }
    std::sort(file.breaks.begin(), file.breaks.end(),
              [](const RememberedBreak& a, const RememberedBreak& b) { return a.number < b.number; });
}

}  // namespace

// Can be repeated on the same record: a missing rate, time or break leaves what was noted before,
// while decimation and center frequency are overwritten each time.
void RememberClockOf(TransferredFile& file, const HandOffContext& context) {
    file.decimation = context.decimation > 0 ? context.decimation : 1;
    file.centerFrequency = context.centerFrequency;
    if (context.measuredInputRate > 0.0) file.measuredInputRate = context.measuredInputRate;
    // Must come before the times, since the last loop dates the breaks remembered here.
    if (context.breaksAmong != nullptr) RememberBreaks(file, context);
    if (context.timeOf == nullptr) return;
    RememberTime(file, context.timeOf, file.firstSample);
    int64_t skipped = 0;
    for (const TransferGap& gap : file.gaps) {
        if (!InsideFile(gap)) continue;
        skipped += gap.lostSamples;
        // The first sample present after the gap: 1000 + 100 + 20 = 1120 for 20 lost at file
        // sample 100. DescribeRememberedFile looks its time up under this same number.
        RememberTime(file, context.timeOf, file.firstSample + gap.fileSample + skipped);
    }
    for (const RememberedBreak& streamBreak : file.breaks) {
        RememberTime(file, context.timeOf, streamBreak.number);
    }
}

SigmfRecording DescribeRememberedFile(const TransferredFile& file, const char* outputName,
                                      const char* recorderVersion) {
    SigmfRecording recording;
    recording.formatCode = file.layout.format;
    recording.complexSamples = file.layout.complex;
    // The hand-off's files keep the mixer's own I/Q: said, so that a reader can conjugate them.
    recording.spectrumInverted = file.layout.complex;
    // A complex sample takes two components, so 4 components make 2 complex channels or 4 real
    // ones.
    const int32_t valuesPerChannel = file.layout.complex ? 2 : 1;
    recording.channels = file.layout.components / valuesPerChannel;
    // Checked again because a recovered file's record comes here without passing through
    // RememberClockOf; zero would be a divisor below.
    const int32_t decimation = file.decimation > 0 ? file.decimation : 1;
    recording.decimation = decimation;
    recording.sampleRate = kNominalFrameRate / decimation;
    if (file.measuredInputRate > 0.0) {
        recording.measuredSampleRate = file.measuredInputRate / decimation;
    }
    recording.centerFrequency = file.centerFrequency;
    recording.recorderVersion = recorderVersion;
    recording.dataset = FileNamePart(outputName);

    // The file's beginning always has a capture, which also lets the loop below call back() on a
    // list that is never empty.
    recording.captures.push_back(CaptureAt(0, file.firstSample, file));
    std::vector<SegmentStart> starts;
    int64_t skipped = 0;
    for (const TransferGap& gap : file.gaps) {
        const SigmfLossCause cause = LossCauseOf(gap.cause, gap.off);
        if (!InsideFile(gap)) {
            recording.annotations.push_back(SigmfAnnotation{0, gap.lostSamples, cause});
            continue;
        }
        // Added before the number is formed, so that the segment is numbered from the sample that
        // follows the loss.
        skipped += gap.lostSamples;
        starts.push_back(
            SegmentStart{gap.fileSample, file.firstSample + gap.fileSample + skipped, gap.lostSamples, cause});
    }
    AddStreamBreaks(file, starts);
    // Breaks were appended after the gaps, so a merge by place is needed. Stability keeps gaps at
    // the same place in their order, with rising numbers, and the loop below relies on the last
    // being the right one.
    std::stable_sort(starts.begin(), starts.end(), [](const SegmentStart& a, const SegmentStart& b) {
        return a.fileSample < b.fileSample;
    });
    for (const SegmentStart& start : starts) {
        // Losses of two causes at one place start one segment, numbered after both.
        if (recording.captures.back().sampleStart == start.fileSample) {
            // If 20 and then 5 samples are lost at file sample 100 of a file from 1000, the
            // capture numbered 1120 is replaced by one numbered 1125, and both losses keep their
            // annotations.
            recording.captures.back() = CaptureAt(start.fileSample, start.number, file);
        } else {
            recording.captures.push_back(CaptureAt(start.fileSample, start.number, file));
        }
        recording.annotations.push_back(SigmfAnnotation{start.fileSample, start.lostSamples, start.cause});
    }
    return recording;
}

SigmfRecording DescribeTransferredFile(const TransferredFile& file, const char* outputName,
                                       const HandOffContext& context) {
    // The clock's answers go into a copy, so the caller's record gains nothing from this call.
    TransferredFile noted = file;
    RememberClockOf(noted, context);
    return DescribeRememberedFile(noted, outputName, context.recorderVersion);
}

HandOffContext LiveHandOffContext(const SampleClockView& clock) {
    HandOffContext context;
    context.decimation = static_cast<int32_t>(decimatingBuffer.GetOutputInstant().decimation);
    context.centerFrequency = settings.centerFrequency;
    context.measuredInputRate = clock.measuredInputRate;
    context.recorderVersion = VELMAR_VERSION;
    context.timeOf = clock.timeOf;
    context.breaksAmong = clock.breaksAmong;
    return context;
}

bool WriteHandOffMetadata(const char* metaName, const char* outputName, const TransferredFile& file,
                          const HandOffContext& context, int32_t& systemError) {
    // The context goes unused for a recovered file: the live clock numbers samples from the latest
    // launch, so its answers could belong to other samples.
    const SigmfRecording recording = file.recovered
                                         ? DescribeRememberedFile(file, outputName, VELMAR_VERSION)
                                         : DescribeTransferredFile(file, outputName, context);
    return WriteSigmfMetadataFile(metaName, recording, Durability::Volatile, systemError);
}
