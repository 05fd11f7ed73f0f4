#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/recording_names.h"
#include "scratch_directory.h"
#include "sigmf/capture_time.h"
#include "sigmf/sigmf_file.h"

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
std::vector<ClockSync> clockSyncScript;
std::atomic<size_t> clockSyncCalls{0};
ClockSync ScriptedClockSync() {
    const size_t call = clockSyncCalls++;
    return clockSyncScript[call < clockSyncScript.size() ? call : clockSyncScript.size() - 1];
}

// A writer on the scripted seams, its free room read from `freeRoom` call after call, into
// `books` when given; with `tenSecondsAPass`, each look at its clock 10 s after the one before.
// Its queue holds its blocks: too large for a thread's stack on Windows.
std::unique_ptr<ArchiveWriter> ScriptedWriter(std::vector<int64_t> freeRoom, SinkLedger* books,
                                              bool tenSecondsAPass) {
    freeRoomScript = std::move(freeRoom);
    freeRoomCalls = 0;
    clockCalls = 0;
    auto writer = std::make_unique<ArchiveWriter>();
    writer->freeBytesAt = ScriptedFreeRoom;
    if (tenSecondsAPass) writer->monotonicNow = TenSecondsAPass;
    writer->utcNow = FixedUtc;
    clockSyncScript = {ClockSync::Synchronized};
    clockSyncCalls = 0;
    writer->clockSyncNow = ScriptedClockSync;
    if (books != nullptr) writer->ledger = books;
    return writer;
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
    SinkLedger books;
    {
        auto owned = ScriptedWriter({plenty, scarce, scarce, plenty}, &books, true);
        ArchiveWriter& writer = *owned;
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
    EXPECT_EQ(books.Read().written, 150);
    EXPECT_EQ(books.Read().LostTo(SinkLossCause::Paused), 200);
    EXPECT_EQ(books.Read().queued, 0);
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

// A station whose disk sits at the floor with old recordings on it: the retention, which runs
// before the room is looked at, removes them and the archive records (it would pause for good if
// the retention ran only when a recording opens, which a paused archive never does).
std::string oldRecordingData;
bool RoomWhileOldRecordingGone(const char*, int64_t& freeBytes) {
    freeBytes = std::filesystem::exists(oldRecordingData) ? kArchiveFreeFloorBytes - 1 : int64_t{1} << 30;
    return true;
}

// A closed recording of three days before kStart in `folder`; returns its base path.
std::string OldRecording(const std::string& folder) {
    std::filesystem::create_directory(folder);
    const std::string old = folder + "/" + RecordingBaseName(kStart - 3 * 86400 * kSecond);
    SigmfRecording closed;
    SigmfCapture capture;
    capture.utcMicroseconds = (kStart - 3 * 86400 * kSecond) / 1000;
    closed.captures.push_back(capture);
    int32_t error = 0;
    EXPECT_TRUE(WriteSigmfMetadataFile(SigmfMetaPath(old), closed, Durability::Volatile, error));
    WriteWholeFile(SigmfDataPath(old), std::vector<uint8_t>(400));
    return old;
}

TEST(ArchiveWriter, TheRetentionFreesADiskAtTheFloor) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    const std::string old = OldRecording(folder);
    oldRecordingData = SigmfDataPath(old);
    SinkLedger books;
    {
        auto owned = ScriptedWriter({}, &books, true);
        ArchiveWriter& writer = *owned;
        writer.freeBytesAt = RoomWhileOldRecordingGone;
        auto block = Block(folder, 0, 100);
        block->retention = RetentionLimits{1, 0};
        ASSERT_TRUE(writer.Offer(*block));
        ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000)));
        EXPECT_FALSE(writer.Paused());
    }
    EXPECT_FALSE(std::filesystem::exists(SigmfMetaPath(old)));
    EXPECT_EQ(books.Read().written, 100);
    EXPECT_EQ(books.Read().LostTo(SinkLossCause::Paused), 0);
}

// A station that booted days behind: until its clock is synchronised no recording goes for its
// age, and the log says why; once it is, they go again.
TEST(ArchiveWriter, NoRecordingGoesForItsAgeWhileTheClockIsNotSynchronised) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    const std::string old = OldRecording(folder);
    auto owned = ScriptedWriter({int64_t{1} << 30}, nullptr, true);
    ArchiveWriter& writer = *owned;
    clockSyncScript = {ClockSync::Unsynchronized, ClockSync::Unsynchronized, ClockSync::Synchronized};
    for (int64_t first : {0, 100}) {
        auto block = Block(folder, first, 100);
        block->retention = RetentionLimits{1, 0};
        ASSERT_TRUE(writer.Offer(*block));
    }
    ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000)));
    const std::vector<std::string> notes = Notes(writer);
    ASSERT_GE(notes.size(), 3u);
    EXPECT_NE(notes[0].find("the system clock is not synchronised"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("the system clock is synchronised"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find("older than 1 days"), std::string::npos) << notes[2];
    EXPECT_FALSE(std::filesystem::exists(SigmfMetaPath(old)));
}

#ifndef _WIN32
// A folder named with parents that are missing is made with them; one removed while a recording
// is written into it is made again, and the samples from then on go to a new recording there.
// (Windows refuses to remove a folder while a file in it is open.)
TEST(ArchiveWriter, TheFolderIsMadeWithItsParentsAndMadeAgainWhenRemoved) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("a/b/c");
    SinkLedger books;
    auto owned = ScriptedWriter({int64_t{1} << 30}, &books, true);
    ArchiveWriter& writer = *owned;
    const std::string first = folder + "/" + RecordingBaseName(kStart);
    ASSERT_TRUE(writer.Offer(*Block(folder, 0, 100)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (books.Read().written < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(std::filesystem::file_size(SigmfDataPath(first)), 400u) << "made with its parents a/b";

    std::filesystem::remove_all(scratch.Path("a"));
    ASSERT_TRUE(writer.Offer(*Block(folder, 100, 100)));
    ASSERT_TRUE(writer.Offer(*Block(folder, 200, 100)));
    ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000)));
    const std::vector<std::string> notes = Notes(writer);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("was removed while being written; a new recording begins"), std::string::npos)
        << notes[0];
    const std::string second = folder + "/" + RecordingBaseName(kStart + int64_t{100} * 400'000);
    const auto later = Block(folder, 100, 100);
    const std::vector<uint8_t> data = ReadWholeFile(SigmfDataPath(second));
    ASSERT_EQ(data.size(), 800u);
    EXPECT_TRUE(std::equal(later->bytes, later->bytes + 400, data.begin()));
    const SigmfReading reading = ReadSigmfMetadataFile(SigmfMetaPath(second));
    ASSERT_TRUE(reading.recording) << reading.problem;
    EXPECT_FALSE(reading.recording->recordingOpen);
    EXPECT_EQ(*reading.recording->captures[0].globalIndex, 100);
    EXPECT_EQ(books.Read().written, 300);
    EXPECT_EQ(books.Read().queued, 0);
}
#endif

// Every sample offered is settled: written, or lost with the cause that kept it from the disk,
// and annotated before the next sample written.
TEST(ArchiveWriter, EveryOfferedSampleIsWrittenOrLostWithItsCause) {
    struct Case {
        const char* name;
        bool folderIsAFile;  // the folder cannot be made: no recording opens
        bool firstTimeKnown;
        SinkLossCause cause;
    };
    const Case cases[] = {
        {"no folder for the recordings", true, true, SinkLossCause::WriteFailed},
        {"no time to name a recording by", false, false, SinkLossCause::Undated},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const std::string folder = scratch.Path("archive");
        if (c.folderIsAFile) WriteWholeFile(folder, {1});
        SinkLedger books;
        const std::string later = scratch.Path("later");
        {
            auto owned = ScriptedWriter({int64_t{1} << 30}, &books, false);
            ArchiveWriter& writer = *owned;
            auto lost = Block(folder, 0, 100);
            lost->firstTime.known = c.firstTimeKnown;
            ASSERT_TRUE(writer.Offer(*lost)) << c.name;
            // A new recording, in a folder that can be made: opening is tried again at once.
            auto written = Block(later, 100, 50);
            written->startsRecording = true;
            ASSERT_TRUE(writer.Offer(*written)) << c.name;
            ASSERT_TRUE(writer.Finish(nullptr, std::chrono::milliseconds(10000))) << c.name;
        }
        const SinkLedgerValues values = books.Read();
        EXPECT_EQ(values.written, 50) << c.name;
        EXPECT_EQ(values.LostTo(c.cause), 100) << c.name;
        EXPECT_EQ(values.Lost(), 100) << c.name;
        EXPECT_EQ(values.queued, 0) << c.name;
        const SigmfReading reading = ReadSigmfMetadataFile(SigmfMetaPath(later + "/" + RecordingBaseName(kStart + 100 * 400'000)));
        ASSERT_TRUE(reading.recording) << c.name << ": " << reading.problem;
        EXPECT_EQ(reading.recording->annotations, (std::vector<SigmfAnnotation>{{0, 100, LossCauseOf(c.cause)}}))
            << c.name;
    }
}

TEST(ArchiveWriter, ALossBecomesACaptureAndAnAnnotationAtItsPlace) {
    ScratchDirectory scratch;
    const std::string folder = scratch.Path("archive");
    {
        auto owned = ScriptedWriter({int64_t{1} << 30}, nullptr, false);
        ArchiveWriter& writer = *owned;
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
