#include "output/temporary_file_metadata.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "platform/file_io.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 2026-12-17T16:00:00Z (1797523200 s since 1970) and 0.4 s, in nanoseconds.
constexpr int64_t kFirstSampleNs = int64_t{1797523200} * 1000000000 + 400000000;

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class TemporaryFileMetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        settings.centerFrequency = 300.0;
        ASSERT_TRUE(decimatingBuffer.Init(4096, 2500.0, 1, 300.0, true, 2));
    }
    void TearDown() override { settings = CaptureSettings{}; }

    // A file of 32-bit float I/Q pairs of two channels, whose first sample (number 123456) the
    // clock dated to 16:00:00.4 within 1.5 ms, the microcontroller measured at 2525 frames/s.
    static TransferredFile Opening() {
        TransferredFile file;
        file.Start(true, SampleLayout{FORMAT_FLOAT32, 4, true});
        file.firstSample = 123456;
        file.measuredInputRate = 2525.0;
        file.times.push_back(RememberedTime{123456, kFirstSampleNs, 1500000});
        return file;
    }

    // Writes the record of Opening() for dir/audio.tmp; false when the write failed.
    bool WriteRecord() {
        TransferredFile file = Opening();
        int32_t systemError = 0;
        return WriteTemporaryFileMetadata(recordPath.c_str(), tempPath.c_str(), file,
                                          LiveHandOffContext(SampleClockView{}), systemError);
    }

    ScratchDirectory dir;
    std::string tempPath = dir.Path("audio.tmp");
    std::string recordPath = tempPath + ".sigmf-meta";
};

// What the record says, read as any SigMF reader would, and what the next start makes of it.
TEST_F(TemporaryFileMetadataTest, TheRecordIsSigmfMetadataOfTheOpeningFileAndReadsBack) {
    ASSERT_TRUE(WriteRecord());
    const nlohmann::json meta = nlohmann::json::parse(ReadText(recordPath));
    EXPECT_EQ(meta["global"]["core:datatype"], "cf32_le");
    EXPECT_EQ(meta["global"]["core:num_channels"], 2);
    EXPECT_EQ(meta["global"]["core:sample_rate"], 2500.0);
    EXPECT_EQ(meta["global"]["core:dataset"], "audio.tmp");
    ASSERT_EQ(meta["captures"].size(), 1u);
    EXPECT_EQ(meta["captures"][0]["core:sample_start"], 0);
    EXPECT_EQ(meta["captures"][0]["core:global_index"], 123456);
    EXPECT_EQ(meta["captures"][0]["core:frequency"], 300.0);
    EXPECT_EQ(meta["captures"][0]["core:datetime"], "2026-12-17T16:00:00.400000Z");
    EXPECT_TRUE(meta["annotations"].empty());
#ifdef VELMAR_SIGMF_VALIDATOR
    const std::string command =
        "\"" VELMAR_PYTHON "\" \"" VELMAR_SIGMF_VALIDATOR "\" \"" VELMAR_SIGMF_SCHEMA "\" \"" + recordPath + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << "a record that does not validate against the SigMF schema";
#endif

    TransferredFile read;
    read.samples = 99;
    ASSERT_EQ(ReadTemporaryFileMetadata(recordPath.c_str(), read), RecordState::Read);
    EXPECT_TRUE(read.recovered);
    EXPECT_FALSE(read.describe) << "whether it goes over described is the next run's choice";
    EXPECT_EQ(read.layout, (SampleLayout{FORMAT_FLOAT32, 4, true}));
    EXPECT_EQ(read.firstSample, 123456);
    EXPECT_EQ(read.samples, 0);
    EXPECT_EQ(read.decimation, 1);
    EXPECT_EQ(read.centerFrequency, 300.0);
    EXPECT_DOUBLE_EQ(read.measuredInputRate, 2525.0);
    ASSERT_EQ(read.times.size(), 1u);
    EXPECT_EQ(read.times[0].number, 123456);
    EXPECT_EQ(read.times[0].utcNs, kFirstSampleNs);
    EXPECT_EQ(read.times[0].uncertaintyNs, 1500000);
}

#ifndef _WIN32
// A link planted under the record's name by someone sharing the folder: writing replaces the
// link, never what it points at; reading never follows one.
TEST_F(TemporaryFileMetadataTest, APlantedLinkIsNeitherWrittenThroughNorRead) {
    const std::string victim = dir.Path("victim.txt");
    WriteText(victim, "the user's own file\n");
    std::filesystem::create_symlink(victim, recordPath);
    ASSERT_TRUE(WriteRecord());
    EXPECT_EQ(ReadText(victim), "the user's own file\n");
    EXPECT_EQ(LookAtEntry(recordPath.c_str()).kind, EntryKind::RegularFile);
    // And under the name of the new file that replaces a record written before.
    std::filesystem::create_symlink(victim, recordPath + ".new");
    ASSERT_TRUE(WriteRecord());
    EXPECT_EQ(ReadText(victim), "the user's own file\n");
    EXPECT_EQ(LookAtEntry(recordPath.c_str()).kind, EntryKind::RegularFile);
    EXPECT_EQ(LookAtEntry((recordPath + ".new").c_str()).kind, EntryKind::Missing);

    // A link to a perfectly good record is still no record of ours.
    const std::string elsewhere = dir.Path("elsewhere.sigmf-meta");
    std::filesystem::rename(recordPath, elsewhere);
    std::filesystem::create_symlink(elsewhere, recordPath);
    TransferredFile read;
    EXPECT_EQ(ReadTemporaryFileMetadata(recordPath.c_str(), read), RecordState::Unreadable);
}
#endif

// A record cut short by a crash, or anything else found under its name, tells nothing.
TEST_F(TemporaryFileMetadataTest, ACutOrGarbledRecordIsUnreadable) {
    ASSERT_TRUE(WriteRecord());
    const std::string whole = ReadText(recordPath);
    std::string withoutIndex = whole;
    const size_t index = withoutIndex.find("\"core:global_index\"");
    ASSERT_NE(index, std::string::npos);
    withoutIndex.replace(index, std::string("\"core:global_index\"").size(), "\"other:global_index\"");
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"cut by one byte", whole.substr(0, whole.size() - 2)},
        {"empty", ""},
        {"an earlier version's text record", "velmar temporary file\nformat 2\ncomponents 2\nlayout real\n"},
        {"JSON but no SigMF", "{\"global\": 1}\n"},
        {"garbled bytes", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10)},
        {"no number of its first sample", withoutIndex},
        {"too long for a record", whole + std::string(70000, ' ')},
    };
    for (const Case& c : cases) {
        WriteText(recordPath, c.text);
        TransferredFile read;
        EXPECT_EQ(ReadTemporaryFileMetadata(recordPath.c_str(), read), RecordState::Unreadable) << c.name;
    }
    std::filesystem::remove(recordPath);
    TransferredFile read;
    EXPECT_EQ(ReadTemporaryFileMetadata(recordPath.c_str(), read), RecordState::Missing);
    std::filesystem::create_directory(recordPath);
    EXPECT_EQ(ReadTemporaryFileMetadata(recordPath.c_str(), read), RecordState::Unreadable) << "a folder";
}

}  // namespace
