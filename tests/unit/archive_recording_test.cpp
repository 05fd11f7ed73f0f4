#include "archive/archive_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_recovery.h"
#include "archive/recording_names.h"
#include "output/audio_file_writer.h"
#include "scratch_directory.h"
#include "sigmf/sigmf_file.h"

namespace {

// 2026-12-17T16:00:00Z, in nanoseconds; frames 0.4 ms apart, decimated by 6: a sample every
// 2.4 ms, half a sample 3 frames.
constexpr int64_t kStartNs = int64_t{1797523200} * 1000000000;
constexpr int64_t kFrameNs = 400000;
constexpr int32_t kDecimation = 6;
constexpr int32_t kBlockSamples = 10;

// A noisy line: each block of 10 samples begins after a break. The sample numbers run on; the
// frames lost move the samples after them later in time.
struct BreakCase {
    const char* what;
    int64_t lostSamples;  // as the feed counts them: rounded to whole samples
    int64_t framesLost;   // how far in time the samples after the break moved
    SigmfLossCause cause;
    bool ownCapture;  // a capture and an annotation of its own, or merged into the last capture
};

const BreakCase kBreaks[] = {
    {"a frame lost, a third of half a sample", 0, 1, SigmfLossCause::BytesSkipped, false},
    {"another: two thirds of half a sample since the capture", 0, 1, SigmfLossCause::BytesSkipped, false},
    {"two more: past half a sample since the capture", 0, 2, SigmfLossCause::BytesSkipped, true},
    {"stray bytes, no frame lost", 0, 0, SigmfLossCause::BytesSkipped, false},
    {"a whole sample lost", 1, 7, SigmfLossCause::BytesSkipped, true},
    {"the port away 2 s, its loss not known yet", 0, 5000, SigmfLossCause::PortAway, true},
    {"a frame lost after that", 0, 1, SigmfLossCause::BytesSkipped, false},
    {"stray bytes again", 0, 0, SigmfLossCause::BytesSkipped, false},
};

std::unique_ptr<ArchiveBlock> Block(const std::string& folder, int64_t firstNumber, int64_t framesMoved) {
    auto block = std::make_unique<ArchiveBlock>();
    std::snprintf(block->folder, sizeof block->folder, "%s", folder.c_str());
    block->layout = SampleLayout{FORMAT_INT16, 2, false};
    block->decimation = kDecimation;
    block->measuredSampleRate = 2500.0 / kDecimation;
    block->firstNumber = firstNumber;
    block->firstTime =
        SampleTime{true, kStartNs + (firstNumber * kDecimation + framesMoved) * kFrameNs, 1000000};
    block->samples = kBlockSamples;
    block->byteCount = kBlockSamples * 4;
    return block;
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

SigmfRecording Described(const std::string& metaPath) {
    const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
    EXPECT_TRUE(reading.recording) << reading.problem;
    return reading.recording.value_or(SigmfRecording{});
}

TEST(ArchiveRecording, SmallLossesMergeAndTheMetadataAreRewrittenOnlyAtASync) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    std::filesystem::create_directory(folder);
    const std::string base = folder + "/" + RecordingBaseName(kStartNs);
    std::string failure;
    ArchiveRecording recording;
    ASSERT_TRUE(recording.Open(*Block(folder, 0, 0), failure)) << failure;
    ASSERT_TRUE(recording.Append(*Block(folder, 0, 0), failure)) << failure;
    const std::string opened = Text(SigmfMetaPath(base));

    std::vector<int64_t> expectedStarts;
    std::vector<SigmfAnnotation> expectedLosses;
    int64_t framesMoved = 0;
    for (size_t index = 0; index < std::size(kBreaks); ++index) {
        const BreakCase& c = kBreaks[index];
        SCOPED_TRACE(c.what);
        framesMoved += c.framesLost;
        const int64_t number = kBlockSamples * static_cast<int64_t>(index + 1);
        auto block = Block(folder, number, framesMoved);
        block->segmentCount = 1;
        block->segments[0] = ArchiveSegmentStart{0, number, block->firstTime, c.lostSamples, c.cause};
        ASSERT_TRUE(recording.Append(*block, failure)) << failure;
        if (c.ownCapture) {
            expectedStarts.push_back(number);
            expectedLosses.push_back(SigmfAnnotation{number, c.lostSamples, c.cause});
        }
        EXPECT_EQ(Text(SigmfMetaPath(base)), opened) << "the metadata were rewritten between two syncs";
    }

    ASSERT_TRUE(recording.Sync(failure)) << failure;
    const SigmfRecording synced = Described(SigmfMetaPath(base));
    EXPECT_TRUE(synced.recordingOpen);
    ASSERT_EQ(synced.captures.size(), expectedStarts.size() + 1);
    for (size_t index = 0; index < expectedStarts.size(); ++index) {
        EXPECT_EQ(synced.captures[index + 1].sampleStart, expectedStarts[index]);
        EXPECT_EQ(synced.captures[index + 1].globalIndex, expectedStarts[index]);
    }
    EXPECT_EQ(synced.annotations, expectedLosses);
    EXPECT_TRUE(ReadWholeFile(SegmentLogPath(base)).empty()) << "the log starts afresh at a sync";
    const std::string atSync = Text(SigmfMetaPath(base));
    ASSERT_TRUE(recording.Sync(failure)) << failure;
    EXPECT_EQ(Text(SigmfMetaPath(base)), atSync);

    ASSERT_TRUE(recording.Close(failure)) << failure;
    const SigmfRecording closed = Described(SigmfMetaPath(base));
    EXPECT_FALSE(closed.recordingOpen);
    EXPECT_EQ(closed.annotations, expectedLosses);
    EXPECT_FALSE(std::filesystem::exists(SegmentLogPath(base)));
}

// A restart within the second of the recording before it (a crash and a quick start again)
// names its recording with the next number of that second: the earlier one stays as it was.
TEST(ArchiveRecording, ARecordingOfASecondAlreadyTakenHasTheNextNumber) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    std::filesystem::create_directory(folder);
    std::string failure;
    for (int n = 1; n <= 3; ++n) {
        ArchiveRecording recording;
        ASSERT_TRUE(recording.Open(*Block(folder, 0, 0), failure)) << failure;
        ASSERT_TRUE(recording.Append(*Block(folder, 0, 0), failure)) << failure;
        ASSERT_TRUE(recording.Close(failure)) << failure;
    }
    // A second whose metadata alone stand (the data removed by hand) is taken too.
    std::filesystem::remove(folder + "/" + RecordingBaseName(kStartNs, 3) + ".sigmf-data");
    ArchiveRecording fourth;
    ASSERT_TRUE(fourth.Open(*Block(folder, 0, 0), failure)) << failure;
    ASSERT_TRUE(fourth.Append(*Block(folder, 0, 0), failure)) << failure;
    ASSERT_TRUE(fourth.Close(failure)) << failure;
    for (int n = 1; n <= 4; ++n) {
        const std::string base = folder + "/" + RecordingBaseName(kStartNs, n);
        EXPECT_TRUE(std::filesystem::exists(SigmfMetaPath(base))) << base;
        EXPECT_EQ(std::filesystem::exists(SigmfDataPath(base)), n != 3) << base;
    }
    EXPECT_EQ(std::filesystem::file_size(SigmfDataPath(folder + "/" + RecordingBaseName(kStartNs, 1))),
              uintmax_t{kBlockSamples * 4});
}

#ifndef _WIN32
// The program crashes between two syncs: what the system has of its files (copied while the
// recording is open, which Windows allows no other opener) is recovered with every segment
// that came since the last sync.
TEST(ArchiveRecording, ACrashBetweenSyncsLosesNoSegment) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    const std::string crashed = scratch.Path("crashed");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(crashed);
    std::string failure;
    ArchiveRecording recording;
    ASSERT_TRUE(recording.Open(*Block(folder, 0, 0), failure)) << failure;
    ASSERT_TRUE(recording.Append(*Block(folder, 0, 0), failure)) << failure;
    std::vector<SigmfAnnotation> losses;
    for (int64_t number : {10, 20, 30}) {
        auto block = Block(folder, number, number * 10);
        block->segmentCount = 1;
        block->segments[0] =
            ArchiveSegmentStart{0, number, block->firstTime, 2, SigmfLossCause::RingOverwritten};
        ASSERT_TRUE(recording.Append(*block, failure)) << failure;
        losses.push_back(SigmfAnnotation{number, 2, SigmfLossCause::RingOverwritten});
        // The first loss reaches the metadata at a sync; the others only the log.
        if (number == 10) {
            ASSERT_TRUE(recording.Sync(failure)) << failure;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::copy_file(entry.path(), crashed / entry.path().filename());
    }
    const std::string meta = SigmfMetaPath(crashed + "/" + RecordingBaseName(kStartNs));
    EXPECT_EQ(Described(meta).annotations.size(), 1u);

    const RecoveryResult result = RecoverRecording(meta);
    EXPECT_EQ(result.outcome, RecoveryOutcome::Recovered);
    EXPECT_EQ(result.samples, 4 * kBlockSamples);
    const SigmfRecording recovered = Described(meta);
    EXPECT_FALSE(recovered.recordingOpen);
    EXPECT_EQ(recovered.annotations, losses);
    EXPECT_EQ(recovered.captures.size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(SegmentLogPath(meta)));
}
#endif

}  // namespace
