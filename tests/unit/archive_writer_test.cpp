#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/recording_names.h"
#include "archive/sigmf_file.h"
#include "scratch_directory.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kStart = int64_t{20804} * 86400 * kSecond + 16 * 3600 * kSecond;

// The writer thread is the only caller of its seams: each look at the clock is 10 s later, so
// every block looks at the free room, which follows a script.
std::atomic<int64_t> clockCalls{0};
int64_t TenSecondsAPass() {
    return ++clockCalls * 10 * kSecond;
}
std::vector<int64_t> freeRoomScript;
std::atomic<size_t> freeRoomCalls{0};
bool ScriptedFreeRoom(const char*, int64_t& freeBytes) {
    const size_t call = freeRoomCalls++;
    freeBytes = freeRoomScript[call < freeRoomScript.size() ? call : freeRoomScript.size() - 1];
    return true;
}
int64_t FixedUtc() {
    return kStart;
}

std::unique_ptr<ArchiveBlock> Block(const std::string& folder, int64_t firstNumber, int32_t samples) {
    auto block = std::make_unique<ArchiveBlock>();
    std::snprintf(block->folder, sizeof block->folder, "%s", folder.c_str());
    block->layout = SampleLayout{2, 2, false};
    block->firstNumber = firstNumber;
    block->firstTime = SampleTime{true, kStart + firstNumber * 400'000, 1'000'000};
    block->samples = samples;
    block->byteCount = samples * 4;
    for (int32_t i = 0; i < block->byteCount; ++i) block->bytes[i] = static_cast<uint8_t>(firstNumber + i);
    return block;
}

std::vector<std::string> Notes(ArchiveWriter& writer) {
    std::vector<std::string> notes;
    char line[512];
    bool failure = false;
    while (writer.TakeNote(line, sizeof line, failure)) notes.push_back(line);
    return notes;
}

TEST(ArchiveWriter, BelowTheFloorItPausesAndTheNextRecordingBeginsWhenRoomReturns) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    const int64_t plenty = int64_t{1} << 30;
    const int64_t scarce = kArchiveFreeFloorBytes - 1;
    freeRoomScript = {plenty, scarce, scarce, plenty};
    clockCalls = 0;
    freeRoomCalls = 0;
    {
        // Its queue holds its blocks: too large for a thread's stack on Windows.
        auto owned = std::make_unique<ArchiveWriter>();
        ArchiveWriter& writer = *owned;
        writer.freeBytesAt = ScriptedFreeRoom;
        writer.monotonicNow = TenSecondsAPass;
        writer.utcNow = FixedUtc;
        ASSERT_TRUE(writer.Offer(*Block(folder, 0, 100)));
        ASSERT_TRUE(writer.Offer(*Block(folder, 100, 100)));  // paused: not written
        ASSERT_TRUE(writer.Offer(*Block(folder, 200, 100)));
        ASSERT_TRUE(writer.Offer(*Block(folder, 7500, 50)));  // room again: a new recording
        ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000)));
        const std::vector<std::string> notes = Notes(writer);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_NE(notes[0].find("archive: paused, less than 100 MiB free"), std::string::npos) << notes[0];
        EXPECT_NE(notes[1].find("200 samples were not archived while paused"), std::string::npos) << notes[1];
        EXPECT_FALSE(writer.Paused());
    }
    const std::string first = folder + "/" + RecordingBaseName(kStart);
    const std::string second = folder + "/" + RecordingBaseName(kStart + int64_t{7500} * 400'000);
    ASSERT_NE(first, second);
    const auto written = Block(folder, 0, 100);
    EXPECT_EQ(ReadWholeFile(SigmfDataPath(first)), std::vector<uint8_t>(written->bytes, written->bytes + 400));
    EXPECT_EQ(ReadWholeFile(SigmfDataPath(second)).size(), 200u);
    // The samples dropped while paused are annotated where they are missing: before the first
    // sample of the recording that follows.
    const std::vector<std::vector<SigmfAnnotation>> annotations{{}, {{0, 200, SigmfLossCause::Paused}}};
    for (size_t index = 0; index < 2; ++index) {
        const SigmfReading reading = ReadSigmfMetadataFile(SigmfMetaPath(index == 0 ? first : second));
        ASSERT_TRUE(reading.recording) << reading.problem;
        EXPECT_FALSE(reading.recording->recordingOpen);
        EXPECT_EQ(reading.recording->annotations, annotations[index]);
    }
    EXPECT_EQ(*ReadSigmfMetadataFile(SigmfMetaPath(second)).recording->captures[0].globalIndex, 7500);
}

TEST(ArchiveWriter, ALossBecomesACaptureAndAnAnnotationAtItsPlace) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    freeRoomScript = {int64_t{1} << 30};
    freeRoomCalls = 0;
    {
        auto owned = std::make_unique<ArchiveWriter>();
        ArchiveWriter& writer = *owned;
        writer.freeBytesAt = ScriptedFreeRoom;
        writer.utcNow = FixedUtc;
        ASSERT_TRUE(writer.Offer(*Block(folder, 0, 100)));
        auto second = Block(folder, 100, 100);
        second->segmentCount = 1;
        second->segments[0].offset = 30;
        second->segments[0].number = 160;  // 30 samples lost before it
        second->segments[0].time = SampleTime{true, kStart + 160 * 400'000, 2'000'000};
        second->segments[0].lostBefore = 30;
        second->segments[0].cause = SigmfLossCause::RingOverwritten;
        ASSERT_TRUE(writer.Offer(*second));
        ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000)));
    }
    const SigmfReading reading = ReadSigmfMetadataFile(SigmfMetaPath(folder + "/" + RecordingBaseName(kStart)));
    ASSERT_TRUE(reading.recording) << reading.problem;
    const SigmfRecording& recording = *reading.recording;
    ASSERT_EQ(recording.captures.size(), 2u);
    EXPECT_EQ(recording.captures[1].sampleStart, 130);
    EXPECT_EQ(*recording.captures[1].globalIndex, 160);
    EXPECT_EQ(*recording.captures[1].utcMicroseconds, (kStart + 64'000'000) / 1000);
    ASSERT_EQ(recording.annotations.size(), 1u);
    EXPECT_EQ(recording.annotations[0], (SigmfAnnotation{130, 30, SigmfLossCause::RingOverwritten}));
}

}  // namespace
