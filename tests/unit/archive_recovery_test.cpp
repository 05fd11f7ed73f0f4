/*
 * Writes recordings into a scratch folder as a crash could leave them, runs the recovery over
 * them, and reads the files back to see what it kept. The length of the data file decides the
 * outcome: whole samples stay, a torn one is cut, and captures or losses that start at or past the
 * end are dropped. Segments found only in the log are merged into the metadata. Metadata, data and
 * log must be on disk before the recovery is called, since it is given only a path.
 */
#include "archive/archive_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "sigmf/sigmf_file.h"

namespace {

// Two channels of 16-bit values: 4 bytes a sample.
SigmfRecording OpenRecording(const std::vector<int64_t>& captureStarts, const std::vector<int64_t>& lossStarts) {
    SigmfRecording recording;
    recording.recordingOpen = true;
    for (int64_t start : captureStarts) {
        SigmfCapture capture;
        capture.sampleStart = start;
        // The offset keeps the global index distinct from the sample start: a capture at 40 has
        // index 1040, so a mix-up of the two fields cannot pass unnoticed where they are compared.
        capture.globalIndex = 1000 + start;
        recording.captures.push_back(capture);
    }
    // Each loss has the same count and cause, so expected lists built by this helper differ only
    // in their start numbers.
    for (int64_t start : lossStarts) recording.annotations.push_back(SigmfAnnotation{start, 7, SigmfLossCause::PortAway});
    return recording;
}

TEST(ArchiveRecovery, ALeftOpenRecordingIsDescribedAsFarAsItsDataGo) {
    struct Case {
        const char* name;
        bool open;
        int64_t dataBytes;  // -1: no data file
        std::vector<int64_t> captures;
        std::vector<int64_t> losses;
        RecoveryOutcome outcome;
        // For an open recording this is the data length divided by 4, and cutBytes is the
        // remainder: 403 bytes give 100 samples and 3 bytes cut. The closed case expects 0 for
        // both although its data hold 403 bytes, because nothing is recovered there.
        int64_t samples;
        int64_t cutBytes;
        // Counts the starts that lie below the sample count. With 200 bytes, so 50 samples,
        // captures 0, 40, 50 and 90 leave 0 and 40, and losses 40, 50 and 90 leave only 40. Both
        // counts go unchecked for removed recordings, which have no metadata left to read.
        size_t capturesKept;
        size_t lossesKept;
    };
    const Case cases[] = {
        {"WholeSamples", true, 400, {0}, {}, RecoveryOutcome::Recovered, 100, 0, 1, 0},
        {"ATornSampleIsCut", true, 403, {0}, {}, RecoveryOutcome::Recovered, 100, 3, 1, 0},
        {"OneByteOfASample", true, 401, {0}, {}, RecoveryOutcome::Recovered, 100, 1, 1, 0},
        // The metadata had described a segment whose samples never reached the data.
        {"SegmentsPastTheDataDropped", true, 200, {0, 40, 50, 90}, {40, 50, 90}, RecoveryOutcome::Recovered, 50, 0,
         2, 1},
        {"ALossRightAtTheEndDescribesNothing", true, 202, {0, 50}, {50}, RecoveryOutcome::Recovered, 50, 2, 1, 0},
        {"SamplesPastTheLastMetadataKept", true, 4000, {0, 40}, {40}, RecoveryOutcome::Recovered, 1000, 0, 2, 1},
        {"LessThanASampleIsRemoved", true, 3, {0}, {}, RecoveryOutcome::Removed, 0, 3, 0, 0},
        {"EmptyIsRemoved", true, 0, {0}, {}, RecoveryOutcome::Removed, 0, 0, 0, 0},
        {"NoDataIsRemoved", true, -1, {0}, {}, RecoveryOutcome::Removed, 0, 0, 0, 0},
        {"ClosedIsLeftAlone", false, 403, {0, 90}, {90}, RecoveryOutcome::NotOpen, 0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        const std::string meta = scratch.Path("velmar-20261217T160000Z.sigmf-meta");
        const std::string data = scratch.Path("velmar-20261217T160000Z.sigmf-data");
        SigmfRecording recording = OpenRecording(c.captures, c.losses);
        // The helper marks every recording open, so the closed case has to be set here, before the
        // metadata are written.
        recording.recordingOpen = c.open;
        int32_t error = 0;
        ASSERT_TRUE(WriteSigmfMetadataFile(meta, recording, Durability::Volatile, error));
        std::vector<uint8_t> bytes;
        // The bytes count up and wrap after 255, so kept data that had moved by a few bytes would
        // fail the comparison with this vector below.
        for (int64_t i = 0; i < c.dataBytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
        // A length of 0 creates an empty file while -1 creates none; the two are separate cases
        // that must both end in removal.
        if (c.dataBytes >= 0) WriteWholeFile(data, bytes);

        const RecoveryResult result = RecoverRecording(meta);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.samples, c.samples);
        EXPECT_EQ(result.cutBytes, c.cutBytes);
        if (c.outcome == RecoveryOutcome::Removed) {
            EXPECT_FALSE(std::filesystem::exists(meta));
            EXPECT_FALSE(std::filesystem::exists(data));
            continue;
        }
        // Reached by recovered and closed recordings alike: in both the metadata must still parse
        // and say that the recording is not open.
        const SigmfReading reading = ReadSigmfMetadataFile(meta);
        ASSERT_TRUE(reading.recording) << reading.problem;
        EXPECT_FALSE(reading.recording->recordingOpen);
        EXPECT_EQ(reading.recording->captures.size(), c.capturesKept);
        EXPECT_EQ(reading.recording->annotations.size(), c.lossesKept);
        if (c.outcome == RecoveryOutcome::Recovered) {
            // The samples that were whole are kept as they were.
            const std::vector<uint8_t> kept = ReadWholeFile(data);
            ASSERT_EQ(kept.size(), static_cast<size_t>(c.samples * 4));
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));
            EXPECT_NE(result.line.find("recovered and closed with " + std::to_string(c.samples) + " samples"),
                      std::string::npos)
                << result.line;
        }
    }
}

// A crash between two syncs leaves the segments since the last one in the log: they join the
// metadata's, up to a line cut short. Those the metadata hold already (the crash came between
// their rewrite and the log's cut) are passed over.
TEST(ArchiveRecovery, TheSegmentLogAddsTheSegmentsTheMetadataLack) {
    // The 400 bytes of data make 100 samples, so the starts 40, 60, 80 and 90 all lie inside them.
    // A segment absent from the result was therefore refused because of the log, not dropped for
    // lying past the end of the data.
    ScratchDirectory scratch;
    const std::string meta = scratch.Path("velmar-20261217T160000Z.sigmf-meta");
    const SigmfRecording synced = OpenRecording({0, 40}, {40});
    int32_t error = 0;
    ASSERT_TRUE(WriteSigmfMetadataFile(meta, synced, Durability::Volatile, error));
    WriteWholeFile(SigmfDataPath(meta), std::vector<uint8_t>(400));
    std::string log;
    // Start 40 is already in the synced metadata and must appear once in the result, while 60 and
    // 80 are known from the log alone.
    for (int64_t start : {40, 60, 80}) {
        const SigmfRecording logged = OpenRecording({start}, {start});
        log += SigmfSegmentLine(synced, SigmfSegment{logged.captures[0], logged.annotations[0]});
    }
    const std::string torn = SigmfSegmentLine(synced, SigmfSegment{std::nullopt, SigmfAnnotation{90, 1}});
    // Half a line is followed by the same line whole. The loss at 90 is expected in neither form,
    // so reading has to stop at the damaged line rather than skip it and go on.
    log += torn.substr(0, torn.size() / 2) + "\n" + torn;
    WriteWholeFile(SegmentLogPath(meta), std::vector<uint8_t>(log.begin(), log.end()));

    EXPECT_EQ(RecoverRecording(meta).outcome, RecoveryOutcome::Recovered);
    const SigmfReading reading = ReadSigmfMetadataFile(meta);
    ASSERT_TRUE(reading.recording) << reading.problem;
    EXPECT_EQ(reading.recording->captures, OpenRecording({0, 40, 60, 80}, {}).captures);
    EXPECT_EQ(reading.recording->annotations, OpenRecording({0}, {40, 60, 80}).annotations);
    EXPECT_FALSE(std::filesystem::exists(SegmentLogPath(meta))) << "the closed metadata hold every segment";
}

TEST(ArchiveRecovery, AFolderScanRecoversOnlyWhatWasLeftOpen) {
    // Both recordings get 10 bytes of data, which is two and a half samples. The open one must
    // shrink to 8 bytes, while the closed one must still have 10, which shows that the scan did
    // not cut it.
    ScratchDirectory scratch;
    int32_t error = 0;
    SigmfRecording closed = OpenRecording({0}, {});
    closed.recordingOpen = false;
    ASSERT_TRUE(WriteSigmfMetadataFile(scratch.Path("velmar-20261217T150000Z.sigmf-meta"), closed,
                                       Durability::Volatile, error));
    WriteWholeFile(scratch.Path("velmar-20261217T150000Z.sigmf-data"), std::vector<uint8_t>(10));
    ASSERT_TRUE(WriteSigmfMetadataFile(scratch.Path("velmar-20261217T160000Z.sigmf-meta"),
                                       OpenRecording({0}, {}), Durability::Volatile, error));
    WriteWholeFile(scratch.Path("velmar-20261217T160000Z.sigmf-data"), std::vector<uint8_t>(10));
    // Data created just before a crash, before their first metadata.
    WriteWholeFile(scratch.Path("velmar-20261217T170000Z.sigmf-data"), {});
    // Not the archive's: left alone whatever they hold.
    WriteWholeFile(scratch.Path("notes.sigmf-data"), {});

    const std::vector<std::string> lines = RecoverArchiveFolder(scratch.Path(""));
    // Four names lie in the folder and two of them are changed: the open recording is closed and
    // the empty data file without metadata is removed. The closed recording and the foreign file
    // must add no line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(ReadWholeFile(scratch.Path("velmar-20261217T150000Z.sigmf-data")).size(), 10u);
    EXPECT_EQ(ReadWholeFile(scratch.Path("velmar-20261217T160000Z.sigmf-data")).size(), 8u);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("velmar-20261217T170000Z.sigmf-data")));
    EXPECT_TRUE(std::filesystem::exists(scratch.Path("notes.sigmf-data")));
}

}  // namespace
