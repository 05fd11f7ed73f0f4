#include "base/run_state.h"
#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/handoff_description.h"
#include "output/output_transfer.h"
#include "output/transferred_file.h"
#include "platform/file_io.h"
#include "sigmf/sigmf_file.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 2026-12-17T16:00:00Z (1797523200 s since 1970), in nanoseconds.
constexpr int64_t kDecember17At16Ns = int64_t{1797523200} * 1000000000;
constexpr int64_t kDecember17At16Us = kDecember17At16Ns / 1000;
constexpr int64_t kFramePeriodNs = 400000;  // 2500 frames a second

// A microcontroller exactly on time whose frame 0 was taken at 16:00:00, dated to within 1 ms.
// Undecimated, sample n stands for frame n.
SampleTime TimeUndecimated(int64_t n) {
    return SampleTime{true, kDecember17At16Ns + n * kFramePeriodNs, 1000000};
}

// Decimated by 6, sample n stands for frame 17 + 6 n: the filters' instant, as the ring states it.
constexpr int64_t kFilterFirstInput = 17;
SampleTime TimeDecimatedBySix(int64_t n) {
    return SampleTime{true, kDecember17At16Ns + (kFilterFirstInput + 6 * n) * kFramePeriodNs, 250000};
}

// Undecimated, the port away for 2 s (5000 frames) before sample 2500.
SampleTime TimeWithPortAway(int64_t n) {
    return SampleTime{true, kDecember17At16Ns + (n < 2500 ? n : n + 5000) * kFramePeriodNs, 1000000};
}

// The stream's breaks, as the clock would list them; each case's file sees those among its
// samples (after its first, up to its last).
constexpr OutputBreak kStreamBreaks[] = {
    {40, ClockBreakCause::BytesSkipped, 2},  {100, ClockBreakCause::SilentLine, 7},
    {300, ClockBreakCause::PortAway, 80},    {380, ClockBreakCause::PortAway, -1},
    {2500, ClockBreakCause::PortAway, 5000}, {7000, ClockBreakCause::PortAway, 9},
    {7100, ClockBreakCause::SilentLine, 9},
};

int BreaksAmong(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity) {
    int found = 0;
    for (const OutputBreak& streamBreak : kStreamBreaks) {
        if (streamBreak.number > firstNumber && streamBreak.number < firstNumber + count &&
            found < capacity) {
            out[found++] = streamBreak;
        }
    }
    return found;
}

SampleTime TimeNotKnown(int64_t) {
    return SampleTime{};
}

// One write of the transfer: samples `first` .. `first + count - 1` of the ring into the file.
struct Write {
    int64_t first;
    int64_t count;
};

struct DescriptionCase {
    const char* name;
    SampleLayout layout;
    HandOffContext context;
    std::vector<Write> writes;
    // Expected, worked out by hand.
    const char* datatype;
    int32_t channels;
    double sampleRate;
    std::optional<double> measuredSampleRate;
    std::vector<SigmfCapture> captures;
    std::vector<SigmfAnnotation> annotations;
};

HandOffContext Context(int32_t decimation, double centerFrequency, double measuredInputRate,
                       SampleTime (*timeOf)(int64_t),
                       int (*breaksAmong)(int64_t, int64_t, OutputBreak*, int) = nullptr) {
    HandOffContext context;
    context.decimation = decimation;
    context.centerFrequency = centerFrequency;
    context.measuredInputRate = measuredInputRate;
    context.recorderVersion = "1.2.3";
    context.timeOf = timeOf;
    context.breaksAmong = breaksAmong;
    return context;
}

const DescriptionCase kDescriptionCases[] = {
    {"NoLossInTwoReads",
     {2, 2, false},
     Context(1, 0.0, 0.0, TimeUndecimated),
     {{1000, 2048}, {3048, 500}},
     "ri16_le",
     2,
     2500.0,
     std::nullopt,
     // Sample 1000 is frame 1000: 0.4 s after 16:00.
     {{0, 1000, kDecember17At16Us + 400000, 0.001}},
     {}},
    {"OverwritesInsideStartNewSegments",
     {1, 2, false},
     Context(1, 0.0, 2525.0, TimeUndecimated),
     // 200 samples overwritten after the first 100, a failed write that took none, then 450 more
     // lost after the next 200.
     {{5000, 100}, {5300, 150}, {5450, 50}, {5900, 0}, {5950, 10}},
     "ru8",
     2,
     2500.0,
     2525.0,
     {{0, 5000, kDecember17At16Us + 2000000, 0.001},
      {100, 5300, kDecember17At16Us + 2120000, 0.001},
      {300, 5950, kDecember17At16Us + 2380000, 0.001}},
     {{100, 200, SigmfLossCause::RingOverwritten}, {300, 450, SigmfLossCause::RingOverwritten}}},
    {"DecimatedBySixComplexWithTheFilterInstant",
     {5, 4, true},
     Context(6, 100.0, 2500.25, TimeDecimatedBySix),
     {{200, 64}, {364, 36}},
     "cf32_le",
     2,
     2500.0 / 6,
     2500.25 / 6,
     // Sample 200 stands for frame 17 + 1200; sample 364 (after 100 lost) for frame 17 + 2184.
     {{0, 200, kDecember17At16Us + 1217 * 400, 0.00025}, {64, 364, kDecember17At16Us + 2201 * 400, 0.00025}},
     {{64, 100, SigmfLossCause::RingOverwritten}}},
    {"PortAwayInsideUndecimated",
     {2, 2, false},
     Context(1, 0.0, 0.0, TimeWithPortAway, BreaksAmong),
     {{1000, 3000}},
     "ri16_le",
     2,
     2500.0,
     std::nullopt,
     // Sample 2500 (file sample 1500) was taken 2 s after frame 2500's place: 3 s after 16:00.
     {{0, 1000, kDecember17At16Us + 400000, 0.001}, {1500, 2500, kDecember17At16Us + 3000000, 0.001}},
     {{1500, 5000, SigmfLossCause::PortAway}}},
    {"PortAwayInsideDecimatedBySixBesideAnOverwrite",
     {2, 2, false},
     Context(6, 0.0, 0.0, TimeDecimatedBySix, BreaksAmong),
     {{200, 64}, {364, 36}},
     "ri16_le",
     2,
     2500.0 / 6,
     std::nullopt,
     // The break at 300 lies among the overwritten 264 .. 363: the overwrite's segment stands
     // for both. The one at 380 is file sample 64 + 16, its loss not measured yet.
     {{0, 200, kDecember17At16Us + 1217 * 400, 0.00025},
      {64, 364, kDecember17At16Us + 2201 * 400, 0.00025},
      {80, 380, kDecember17At16Us + 2297 * 400, 0.00025}},
     {{64, 100, SigmfLossCause::RingOverwritten}, {80, 0, SigmfLossCause::PortAway}}},
    {"BytesSkippedAndASilenceAtTheLastSample",
     {2, 2, false},
     Context(1, 0.0, 0.0, TimeUndecimated, BreaksAmong),
     {{0, 101}},
     "ri16_le",
     2,
     2500.0,
     std::nullopt,
     {{0, 0, kDecember17At16Us, 0.001},
      {40, 40, kDecember17At16Us + 16000, 0.001},
      {100, 100, kDecember17At16Us + 40000, 0.001}},
     {{40, 2, SigmfLossCause::BytesSkipped}, {100, 7, SigmfLossCause::SilentLine}}},
    {"BreaksAtTheFirstSampleAndJustAfterTheFileAddNothing",
     {2, 2, false},
     Context(1, 0.0, 0.0, TimeUndecimated, BreaksAmong),
     {{7000, 100}},
     "ri16_le",
     2,
     2500.0,
     std::nullopt,
     {{0, 7000, kDecember17At16Us + 2800000, 0.001}},
     {}},
    {"TimeNotKnownYet",
     {6, 2, false},
     Context(1, 0.0, 0.0, TimeNotKnown),
     {{0, 10}},
     "rf64_le",
     2,
     2500.0,
     std::nullopt,
     {{0, 0, std::nullopt, std::nullopt}},
     {}},
};

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, DescribesTheFileFromItsWrites) {
    const DescriptionCase& c = GetParam();
    TransferredFile file;
    file.Start(true, c.layout);
    // As the transfer notes them: a write that does not follow the one before lost the samples
    // between them (the ring overwrote them).
    for (const Write& write : c.writes) {
        if (file.samples > 0 && write.count > 0) {
            file.NoteLost(write.first - file.nextNumber, SinkLossCause::RingOverwritten, false);
        }
        file.NoteWritten(write.first, write.count);
    }
    const SigmfRecording recording = DescribeTransferredFile(file, "run.d/audio.dat", c.context);

    EXPECT_EQ(SigmfDatatype(recording.formatCode, recording.complexSamples), c.datatype);
    // The hand-off's I/Q keep the mixer's orientation, and say so.
    EXPECT_EQ(recording.spectrumInverted, recording.complexSamples);
    EXPECT_EQ(recording.channels, c.channels);
    EXPECT_DOUBLE_EQ(recording.sampleRate, c.sampleRate);
    ASSERT_EQ(recording.measuredSampleRate.has_value(), c.measuredSampleRate.has_value());
    if (c.measuredSampleRate) {
        EXPECT_DOUBLE_EQ(*recording.measuredSampleRate, *c.measuredSampleRate);
    }
    EXPECT_EQ(recording.decimation, c.context.decimation);
    EXPECT_EQ(recording.centerFrequency, c.context.centerFrequency);
    EXPECT_EQ(recording.recorder, "velmar");
    EXPECT_EQ(recording.recorderVersion, "1.2.3");
    EXPECT_EQ(recording.dataset, "audio.dat");
    EXPECT_EQ(recording.captures, c.captures);
    EXPECT_EQ(recording.annotations, c.annotations);

    // Written and read back whole, and valid SigMF.
    ScratchDirectory directory;
    const std::string path = directory.Path("audio.sigmf-meta");
    int32_t systemError = 0;
    ASSERT_TRUE(WriteSigmfMetadataFile(path, recording, Durability::Volatile, systemError)) << systemError;
    const SigmfReading reading = ReadSigmfMetadataFile(path);
    ASSERT_TRUE(reading.recording.has_value()) << reading.problem;
    EXPECT_EQ(*reading.recording, recording);
#ifdef VELMAR_SIGMF_VALIDATOR
    const std::string command =
        "\"" VELMAR_PYTHON "\" \"" VELMAR_SIGMF_VALIDATOR "\" \"" VELMAR_SIGMF_SCHEMA "\" \"" + path + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << "metadata that does not validate against the SigMF schema";
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, DescriptionTest, ::testing::ValuesIn(kDescriptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferredFileTest, ANewFileForgetsTheGapsOfTheOneBefore) {
    TransferredFile file;
    file.Start(true, {2, 2, false});
    file.NoteWritten(0, 10);
    file.NoteLost(10, SinkLossCause::NotConsumed, false);
    file.NoteWritten(20, 10);
    ASSERT_EQ(file.gaps.size(), 1u);
    file.Start(false, {2, 2, false});
    file.NoteWritten(30, 5);
    EXPECT_FALSE(file.describe);
    EXPECT_EQ(file.firstSample, 30);
    EXPECT_EQ(file.samples, 5);
    EXPECT_TRUE(file.gaps.empty());
}

// A loss before the file's first sample (since the file before) is annotated there and moves no
// number; losses of two causes at one place inside start one segment, each annotated.
TEST(TransferredFileTest, EachLossIsAnnotatedWithItsCauseWhereItHappened) {
    TransferredFile file;
    file.Start(true, {2, 2, false});
    file.NoteLost(40, SinkLossCause::Stopped, false);
    file.NoteWritten(140, 10);
    file.NoteLost(30, SinkLossCause::NotConsumed, false);
    file.NoteLost(5, SinkLossCause::Stopped, true);
    file.NoteWritten(185, 20);
    const SigmfRecording recording =
        DescribeTransferredFile(file, "audio.dat", Context(1, 0.0, 0.0, TimeNotKnown));
    EXPECT_EQ(recording.annotations, (std::vector<SigmfAnnotation>{{0, 40, SigmfLossCause::Stopped},
                                                                   {10, 30, SigmfLossCause::NotConsumed},
                                                                   {10, 5, SigmfLossCause::SwitchedOff}}));
    ASSERT_EQ(recording.captures.size(), 2u);
    EXPECT_EQ(*recording.captures[0].globalIndex, 140);
    EXPECT_EQ(recording.captures[1].sampleStart, 10);
    EXPECT_EQ(*recording.captures[1].globalIndex, 185);
}

// The sample clock keeps its latest 16 segments only. A clock that has seen the line break
// `breaksSeen` times: break k (1, 2, ...) came before sample 100 k, with the port away for 1 s
// (2500 samples undecimated); sample n of segment k was taken at 16:00 + n periods + k seconds.
int breaksSeen = 0;
constexpr int kManyBreaks = 20;

int64_t SegmentOf(int64_t n) {
    return std::min<int64_t>(n / 100, breaksSeen);
}

SampleTime TimeOnForgetfulClock(int64_t n) {
    const int64_t segment = SegmentOf(n);
    if (segment < breaksSeen - (kClockSegmentHistory - 1)) return SampleTime{};  // forgotten
    return SampleTime{true, kDecember17At16Ns + n * kFramePeriodNs + segment * 1000000000, 1000000};
}

int BreaksOnForgetfulClock(int64_t firstNumber, int64_t count, OutputBreak* out, int capacity) {
    int found = 0;
    // The oldest kept segment's start is no break whose both sides are known.
    for (int k = std::max(1, breaksSeen - (kClockSegmentHistory - 2)); k <= breaksSeen; ++k) {
        const int64_t number = 100 * k;
        if (number > firstNumber && number < firstNumber + count && found < capacity) {
            out[found++] = OutputBreak{number, ClockBreakCause::PortAway, 2500};
        }
    }
    return found;
}

// The consumer stopped while the line broke 20 times: the file stays open all along and is
// described only when it goes over, long after the clock forgot its first 5 segments. Every
// break and every time is in its metadata all the same.
TEST(ForgetfulClockTest, AFileThatWaitsThroughMoreBreaksThanTheClockKeepsKeepsThemAll) {
    ScratchDirectory directory;
    settings = CaptureSettings{};
    const std::string outputPath = directory.Path("audio.dat");
    const std::string metaPath = directory.Path("audio.sigmf-meta");
    std::snprintf(settings.outputFileName, sizeof settings.outputFileName, "%s", outputPath.c_str());
    std::snprintf(settings.tempFileName, sizeof settings.tempFileName, "%s",
                  directory.Path("audio.tmp").c_str());
    settings.handOffMetadata = 1;
    settings.minFileSize = 0;
    ASSERT_TRUE(decimatingBuffer.Init(4096, 2500.0, 1, 0.0, false, 2));
    outputCursor = 0;
    handOffPending = false;
    isRunning = 1;
    breaksSeen = 0;
    const SampleClockView forgetfulClock{0.0, TimeOnForgetfulClock, BreaksOnForgetfulClock};

    WriteWholeFile(outputPath, {1});  // the consumer has not taken the previous file
    const std::vector<double> values(200, 1.0);
    for (int segment = 0; segment <= kManyBreaks; ++segment) {
        breaksSeen = segment;
        ASSERT_EQ(decimatingBuffer.EnterSamples(values.data(), 100), 1);
        ServiceOutputFile(forgetfulClock);
    }
    RemoveFile(outputPath.c_str());
    ServiceOutputFile(forgetfulClock);
    const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
    fileWriter.CloseFile();
    settings = CaptureSettings{};

    ASSERT_TRUE(reading.recording.has_value()) << reading.problem;
    EXPECT_EQ(ReadWholeFile(outputPath).size(), size_t{4 * 100 * (kManyBreaks + 1)});
    std::vector<SigmfCapture> captures;
    std::vector<SigmfAnnotation> annotations;
    for (int64_t k = 0; k <= kManyBreaks; ++k) {
        captures.push_back(
            SigmfCapture{100 * k, 100 * k, kDecember17At16Us + 100 * k * 400 + k * 1000000, 0.001});
        if (k > 0) annotations.push_back(SigmfAnnotation{100 * k, 2500, SigmfLossCause::PortAway});
    }
    EXPECT_EQ(reading.recording->captures, captures);
    EXPECT_EQ(reading.recording->annotations, annotations);
}

struct MetaNameCase {
    const char* outputName;
    const char* metaName;
};

TEST(HandOffMetaNameTest, ReplacesTheExtensionOfTheFileNamePart) {
    const MetaNameCase cases[] = {
        {"audio.dat", "audio.sigmf-meta"},
        {"run.d/capture", "run.d/capture.sigmf-meta"},
        {"C:\\data\\a.b.dat", "C:\\data\\a.b.sigmf-meta"},
        {"x", "x.sigmf-meta"},
        // Never the data's own name.
        {"x.sigmf-meta", "x.sigmf-meta.sigmf-meta"},
    };
    for (const MetaNameCase& c : cases) {
        char metaName[kMetaNameSize];
        HandOffMetaName(c.outputName, metaName);
        EXPECT_STREQ(metaName, c.metaName) << c.outputName;
    }
}

}  // namespace
