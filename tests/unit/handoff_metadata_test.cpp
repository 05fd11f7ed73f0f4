/*
 * Checks how a record of ring-to-file writes becomes SigMF metadata. Each table case starts a
 * TransferredFile, replays its writes in order and passes the result, with a context holding rates
 * and a time function, to DescribeTransferredFile. The recording is compared with hand-worked
 * values, then written to a scratch directory and read back. Further tests cover restarting the
 * same TransferredFile and deriving the metadata file's name from the output name.
 */
#include "archive/handoff_metadata.h"
#include "archive/sigmf_file.h"
#include "output/transferred_file.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 2026-12-17T16:00:00Z (1797523200 s since 1970), in nanoseconds.
constexpr int64_t kDecember17At16Ns = int64_t{1797523200} * 1000000000;
// Captures are compared in microseconds while SampleTime carries nanoseconds, so expected times
// are built from this constant.
constexpr int64_t kDecember17At16Us = kDecember17At16Ns / 1000;
constexpr int64_t kFramePeriodNs = 400000;  // 2500 frames a second

// A microcontroller exactly on time whose frame 0 was taken at 16:00:00, dated to within 1 ms.
// Undecimated, sample n stands for frame n.
SampleTime TimeUndecimated(int64_t n) {
    // The last member is the uncertainty in nanoseconds; 1000000 appears as 0.001 s in the
    // expected captures.
    return SampleTime{true, kDecember17At16Ns + n * kFramePeriodNs, 1000000};
}

// Decimated by 6, sample n stands for frame 17 + 6 n: the filters' instant, as the ring states it.
constexpr int64_t kFilterFirstInput = 17;
SampleTime TimeDecimatedBySix(int64_t n) {
    // Sample 200 gives frame 17 + 1200 = 1217, which at 400 us a frame is 486.8 ms after 16:00.
    return SampleTime{true, kDecember17At16Ns + (kFilterFirstInput + 6 * n) * kFramePeriodNs, 250000};
}

// A default SampleTime stands for an unknown time: the capture is still expected, but with neither
// time nor uncertainty. The unused parameter keeps the signature that timeOf requires.
SampleTime TimeNotKnown(int64_t) {
    return SampleTime{};
}

// One write of the transfer: samples `first` .. `first + count - 1` of the ring into the file.
struct Write {
    int64_t first;
    // Zero stands for a write that took nothing; it must neither open a gap nor move the expected
    // next number.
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
    // The rate after decimation, so 2500 frames/s decimated by 6 is expected as 2500.0 / 6.
    double sampleRate;
    // Empty when the context's measured input rate is 0.0; otherwise that rate divided by the
    // decimation.
    std::optional<double> measuredSampleRate;
    // Each entry holds the start within the file, the ring's sample number, the time in
    // microseconds and the uncertainty in seconds. A new entry is expected after each gap.
    std::vector<SigmfCapture> captures;
    // Each entry holds the file sample at which the loss falls, the number of samples lost and the
    // cause. Lost samples take no room in the file, so later positions do not shift.
    std::vector<SigmfAnnotation> annotations;
};

HandOffContext Context(int32_t decimation, double centerFrequency, double measuredInputRate,
                       SampleTime (*timeOf)(int64_t)) {
    HandOffContext context;
    context.decimation = decimation;
    context.centerFrequency = centerFrequency;
    context.measuredInputRate = measuredInputRate;
    context.recorderVersion = "1.2.3";
    context.timeOf = timeOf;
    return context;
}

// In the overwrite case the first write ends before 5100 and the next begins at 5300, so 200 are
// lost at file sample 100. The writes of 150 and 50 join up and end before 5500; the empty one
// changes nothing, and 5950 - 5500 gives the 450 lost at file sample 300.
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
    // No loss is reported separately here: NoteWritten has to notice a gap from a first number
    // beyond the end of the previous write, so the order of the writes matters.
    for (const Write& write : c.writes) {
        file.NoteWritten(write.first, write.count);
    }
    const SigmfRecording recording = DescribeTransferredFile(file, "run.d/audio.dat", c.context);

    EXPECT_EQ(SigmfDatatype(recording.formatCode, recording.complexSamples), c.datatype);
    EXPECT_EQ(recording.channels, c.channels);
    EXPECT_DOUBLE_EQ(recording.sampleRate, c.sampleRate);
    // Stops the test on a mismatch, so the dereferences below never touch an empty optional.
    ASSERT_EQ(recording.measuredSampleRate.has_value(), c.measuredSampleRate.has_value());
    if (c.measuredSampleRate) {
        EXPECT_DOUBLE_EQ(*recording.measuredSampleRate, *c.measuredSampleRate);
    }
    EXPECT_EQ(recording.decimation, c.context.decimation);
    EXPECT_EQ(recording.centerFrequency, c.context.centerFrequency);
    EXPECT_EQ(recording.recorder, "velmar");
    EXPECT_EQ(recording.recorderVersion, "1.2.3");
    // The directory part of the path given above is dropped, leaving a name relative to the
    // metadata's own place.
    EXPECT_EQ(recording.dataset, "audio.dat");
    EXPECT_EQ(recording.captures, c.captures);
    EXPECT_EQ(recording.annotations, c.annotations);

    // Written and read back whole, and valid SigMF.
    ScratchDirectory directory;
    const std::string path = directory.Path("audio.sigmf-meta");
    int32_t systemError = 0;
    ASSERT_TRUE(WriteSigmfMetadataFile(path, recording, systemError)) << systemError;
    const SigmfReading reading = ReadSigmfMetadataFile(path);
    ASSERT_TRUE(reading.recording.has_value()) << reading.problem;
    // Cases without a measured rate or time make this round trip too, so absent values must come
    // back absent rather than as zero.
    EXPECT_EQ(*reading.recording, recording);
#ifdef VELMAR_SIGMF_VALIDATOR
    // The macros must expand to string literals, since they are joined with their neighbours at
    // compile time. The inner quotes keep paths containing spaces in one piece.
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
    // The previous write ended before 10, so samples 10 to 19 form a gap.
    file.NoteWritten(20, 10);
    // Makes sure there is a gap to forget; otherwise the final check would prove nothing.
    ASSERT_EQ(file.gaps.size(), 1u);
    file.Start(false, {2, 2, false});
    // The new file's first sample comes from this write, not from zero or from the earlier file.
    file.NoteWritten(30, 5);
    EXPECT_FALSE(file.describe);
    EXPECT_EQ(file.firstSample, 30);
    EXPECT_EQ(file.samples, 5);
    EXPECT_TRUE(file.gaps.empty());
}

struct MetaNameCase {
    const char* outputName;
    const char* metaName;
};

// Only the last extension is replaced, so a.b.dat keeps its a.b, and the dot in run.d is left
// alone because it belongs to a directory. A name already ending in .sigmf-meta gets a second one,
// since an identical name would put the metadata over the data.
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
