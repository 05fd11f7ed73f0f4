#include "output/output_transfer.h"
#include "platform/name_claim.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/status_codes.h"
#include "output/temporary_file_metadata.h"
#include "output/temporary_file_record.h"
#include "output/transferred_file.h"
#include "platform/file_io.h"
#include "sigmf/sigmf_file.h"
#include "tests/unit/file_size_limit.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRingSamples = 4096;
constexpr int32_t kChannels = 2;

// The system's own words for the failures these tests cause; Wine words them differently
// from Windows, so either is accepted there.
#ifdef _WIN32
const char* const kNullDevice = "NUL";
const std::vector<std::string> kTargetExistsTexts{"Cannot create a file when that file already exists",
                                                  "File already exists"};
const std::vector<std::string> kMissingFolderTexts{"The system cannot find the path specified",
                                                   "Path not found"};
const std::vector<std::string> kFileExistsTexts{"The file exists", "File exists"};
const std::vector<std::string> kSharingViolationTexts{
    "The process cannot access the file because it is being used by another process", "Sharing violation"};
#else
const char* const kNullDevice = "/dev/null";
const std::vector<std::string> kTargetExistsTexts{"File exists"};
const std::vector<std::string> kMissingFolderTexts{"No such file or directory"};
const std::vector<std::string> kFileExistsTexts{"File exists"};
#endif

// The status text stands for `code` and reads "<lead> (<one of the system's wordings>)".
::testing::AssertionResult StatusReads(StatusCode code, const std::string& lead,
                                       const std::vector<std::string>& reasons) {
    if (lastStatus != code) {
        return ::testing::AssertionFailure() << "status " << lastStatus << ", expected " << code;
    }
    const std::string text = GetStatusText(lastStatus);
    for (const std::string& reason : reasons) {
        if (text == lead + " (" + reason + ")") {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "status text \"" << text << "\"";
}

// Sample i of a test stream. Every value is a multiple of 256 inside -32000..32000, so all
// four formats store it exactly, and the pair does not repeat within 63001 samples.
double StreamValue(int64_t sample, int channel) {
    const int64_t step = channel == 0 ? sample % 251 : (sample / 251) % 251;
    return 256.0 * static_cast<double>(step - 125);
}

// Reads a handed-over file back into component values, by the file's format.
std::vector<double> DecodeValues(const std::vector<uint8_t>& bytes, int32_t format) {
    std::vector<double> values;
    const size_t width = static_cast<size_t>(BytesPerValue(format));
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        const uint8_t* p = bytes.data() + at;
        switch (format) {
            case FORMAT_INT8:
                values.push_back((p[0] - 128) * 256.0);
                break;
            case FORMAT_INT16: {
                int16_t v;
                std::memcpy(&v, p, sizeof v);
                values.push_back(v);
                break;
            }
            case FORMAT_FLOAT32: {
                float v;
                std::memcpy(&v, p, sizeof v);
                values.push_back(v);
                break;
            }
            default: {
                double v;
                std::memcpy(&v, p, sizeof v);
                values.push_back(v);
                break;
            }
        }
    }
    return values;
}

void CopyName(char (&field)[kFileNameLimit + 1], const std::string& name) {
    ASSERT_LE(name.size(), static_cast<size_t>(kFileNameLimit));
    std::strcpy(field, name.c_str());
}

class OutputTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        UseNames("audio.dat", "audio.tmp");
        lastStatus = 0;
        std::destroy_at(&fileWriter);
        std::construct_at(&fileWriter);
        // A table's earlier case may have left its files: the temporary file is never created
        // over one.
        for (const std::string& path : {tempPath, RecordPath(), outputPath}) {
            RemoveFile(path.c_str());
        }
        // A fresh ring: no launch made samples before this test's.
        std::destroy_at(&decimatingBuffer);
        std::construct_at(&decimatingBuffer);
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, kChannels));
        outputCursor = 0;
        handOffLedger.Reset();
        ForgetTransferLosses();
        pendingSamples = 0;
        std::fill(std::begin(latestComponents), std::end(latestComponents), 0.0);
        handOffPending = false;
        isRunning = 1;
    }

    void TearDown() override {
        fileWriter.CloseFile();
        settings = CaptureSettings{};
        lastStatus = 0;
    }

public:
    // For the cases of a table, which drive the fixture from outside.
    void UseNames(const std::string& output, const std::string& temp) {
        outputPath = dir.Path(output);
        tempPath = dir.Path(temp);
        CopyName(settings.outputFileName, outputPath);
        CopyName(settings.tempFileName, tempPath);
    }

    // Enters samples [first, first + count) of the test stream.
    void EnterStream(int64_t first, int32_t count) {
        std::vector<double> values;
        for (int64_t i = first; i < first + count; ++i) {
            values.push_back(StreamValue(i, 0));
            values.push_back(StreamValue(i, 1));
        }
        ASSERT_EQ(decimatingBuffer.EnterSamples(values.data(), count), 1);
    }

    std::vector<double> ExpectedStream(int64_t first, int64_t count) const {
        std::vector<double> values;
        for (int64_t i = first; i < first + count; ++i) {
            values.push_back(StreamValue(i, 0));
            values.push_back(StreamValue(i, 1));
        }
        return values;
    }

    // The consumer's side: takes the output file away, returning its bytes.
    std::vector<uint8_t> TakeOutputFile() const {
        std::vector<uint8_t> bytes = ReadWholeFile(outputPath);
        EXPECT_TRUE(RemoveFile(outputPath.c_str()));
        return bytes;
    }

    std::string RecordPath() const { return tempPath + ".sigmf-meta"; }

    bool OutputPresent() const { return PathExists(outputPath.c_str()); }
    int64_t TempSize() const { return static_cast<int64_t>(std::filesystem::file_size(tempPath)); }

    ScratchDirectory dir;
    std::string outputPath;
    std::string tempPath;
};

TEST_F(OutputTransferTest, TheFirstCallCreatesTheTemporaryFileEvenWithNoSamples) {
    ServiceOutputFile();
    EXPECT_TRUE(fileWriter.IsOpen());
    EXPECT_TRUE(PathExists(tempPath.c_str()));
    EXPECT_EQ(TempSize(), 0);
    EXPECT_FALSE(OutputPresent());
    EXPECT_EQ(lastStatus, 0);
}

TEST_F(OutputTransferTest, AFullEnoughFileIsHandedOverOnceTheOutputIsGoneWithNoNewSamples) {
    WriteWholeFile(outputPath, {1});  // the consumer has not taken the previous file
    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_EQ(pendingSamples, 300);
    EXPECT_EQ(fileWriter.GetBytesWritten(), 1200);
    EXPECT_EQ(ReadWholeFile(outputPath).size(), 1u) << "an existing output file is left alone";

    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
    EXPECT_EQ(pendingSamples, 0);

    ServiceOutputFile();
    EXPECT_TRUE(fileWriter.IsOpen()) << "the next call starts a new temporary file";
    EXPECT_EQ(TempSize(), 0);
}

// Format 2 with two components is 4 bytes a sample. 65530 of 65536 bytes leave room for
// one: it is written, the other 99 wait (2124) and go into the next file.
TEST_F(OutputTransferTest, TheSizeCapWritesWhatFitsAndKeepsTheRestForTheNextFile) {
    settings.maxFileSize = 65536;
    ASSERT_TRUE(fileWriter.OpenFile(tempPath.c_str(), FORMAT_INT16));
    const std::vector<double> prefix(32765, 0.0);
    ASSERT_TRUE(fileWriter.WriteSamples(prefix.data(), static_cast<int32_t>(prefix.size())));
    ASSERT_EQ(fileWriter.GetBytesWritten(), 65530);
    WriteWholeFile(outputPath, {1});

    EnterStream(0, 100);
    ServiceOutputFile();
    EXPECT_EQ(fileWriter.GetBytesWritten(), 65534);
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    EXPECT_EQ(outputCursor, 1);
    EXPECT_EQ(decimatingBuffer.GetSamplesAvailable(outputCursor), 99);

    RemoveFile(outputPath.c_str());
    ServiceOutputFile();  // hands the full file over
    std::vector<double> first = DecodeValues(TakeOutputFile(), FORMAT_INT16);
    ASSERT_EQ(first.size(), 32767u);
    EXPECT_EQ(std::vector<double>(first.end() - 2, first.end()), ExpectedStream(0, 1));
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);

    ServiceOutputFile();  // a new file takes the waiting samples
    EXPECT_EQ(lastStatus, 0) << "2124 clears with the next successful write";
    EXPECT_EQ(fileWriter.GetBytesWritten(), 99 * 4);
    EXPECT_EQ(outputCursor, 100);
}

TEST_F(OutputTransferTest, MaximumSizeRules) {
    struct Case {
        int32_t maxFileSize;
        int64_t bytesWritten;
        StatusCode status;
    };
    const Case cases[] = {
        {0, 3000 * 4, 0},  // no cap
        {-5, 3000 * 4, 0},
        {4002, 4000, ERR_OUTPUT_NOT_CONSUMED},
        {4, 4, ERR_OUTPUT_NOT_CONSUMED},  // full before it can reach the 5 bytes a hand-off needs
        {1, 0, ERR_OUTPUT_NOT_CONSUMED},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.maxFileSize = c.maxFileSize;
        settings.minFileSize = 0;
        WriteWholeFile(outputPath, {1});
        EnterStream(0, 3000);
        ServiceOutputFile();
        EXPECT_EQ(fileWriter.GetBytesWritten(), c.bytesWritten) << "maxFileSize " << c.maxFileSize;
        EXPECT_EQ(lastStatus, c.status) << "maxFileSize " << c.maxFileSize;

        RemoveFile(outputPath.c_str());
        ServiceOutputFile();
        EXPECT_EQ(OutputPresent(), c.bytesWritten > 4) << "maxFileSize " << c.maxFileSize;
        EXPECT_EQ(lastStatus, c.status) << "maxFileSize " << c.maxFileSize;
        fileWriter.CloseFile();
        RemoveFile(outputPath.c_str());
    }
}

TEST_F(OutputTransferTest, MinimumSizeRules) {
    struct Case {
        int32_t format;
        int32_t samples;
        int32_t minFileSize;
        bool handedOver;
    };
    const Case cases[] = {
        {FORMAT_INT16, 250, 1024, false},                              // 1000 bytes
        {FORMAT_INT16, 256, 1024, true},                               // 1024 bytes
        {FORMAT_INT8, 3, 3, true},                                     // 6 bytes; 3 or less sets no minimum
        {FORMAT_INT8, 3, -7, true},       {FORMAT_INT8, 2, 3, false},  // 4 bytes are never enough
        {FORMAT_INT8, 2, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.outputFormat = c.format;
        settings.minFileSize = c.minFileSize;
        EnterStream(0, c.samples);
        ServiceOutputFile();
        EXPECT_EQ(OutputPresent(), c.handedOver)
            << "format " << c.format << ", " << c.samples << " samples, minimum " << c.minFileSize;
        EXPECT_EQ(fileWriter.IsOpen(), !c.handedOver);
        fileWriter.CloseFile();
        RemoveFile(outputPath.c_str());
    }
}

TEST_F(OutputTransferTest, GainIsAppliedAfterTheLatestComponentsAreTaken) {
    struct Case {
        double gain;
        std::vector<double> written;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {2.0, {32767.0, 2000.0, -32768.0, -2000.0}},
        {1.0, {16384.0, 1000.0, -16400.0, -1000.0}},
        {nan, {16384.0, 1000.0, -16400.0, -1000.0}},  // not a number leaves the values alone
        {-0.5, {-8192.0, -500.0, 8200.0, 500.0}},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.outputGain = c.gain;
        settings.minFileSize = 0;
        const double samples[] = {16384.0, 1000.0, -16400.0, -1000.0};
        ASSERT_EQ(decimatingBuffer.EnterSamples(samples, 2), 1);
        latestComponents[2] = 7.0;
        latestComponents[3] = 8.0;
        ServiceOutputFile();
        EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), c.written) << "gain " << c.gain;
        EXPECT_EQ(latestComponents[0], 16384.0);
        EXPECT_EQ(latestComponents[1], 1000.0);
        EXPECT_EQ(latestComponents[2], 7.0) << "entries beyond the component count keep older values";
        EXPECT_EQ(latestComponents[3], 8.0);
    }
}

TEST_F(OutputTransferTest, OnlyASuccessfulWriteClearsTheNotConsumedStatus) {
    struct Case {
        StatusCode before;
        StatusCode after;
    };
    const Case cases[] = {
        {ERR_OUTPUT_NOT_CONSUMED, 0}, {ERR_ILLEGAL_PARAMETER, ERR_ILLEGAL_PARAMETER}, {5, 5}, {0, 0}};
    for (const Case& c : cases) {
        SetUp();
        ServiceOutputFile();
        lastStatus = c.before;
        ServiceOutputFile();  // nothing to write
        EXPECT_EQ(lastStatus, c.before);
        EnterStream(0, 10);
        ServiceOutputFile();
        EXPECT_EQ(lastStatus, c.after) << "status before " << c.before;
    }
}

// In complex mode a sample has four components: all four are shown, and a sample takes
// four values in the file.
TEST_F(OutputTransferTest, ComplexSamplesCarryFourComponents) {
    ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 300.0, true, kChannels));
    ASSERT_EQ(decimatingBuffer.GetComponentsPerSample(), 4);
    settings.outputFormat = FORMAT_FLOAT64;
    settings.minFileSize = 0;
    settings.maxFileSize = 30 * 32 + 8;  // room for 30 samples of 32 bytes
    EnterStream(0, 40);

    int64_t referenceCursor = 0;
    std::vector<double> expected(40 * 4);
    const int32_t available = decimatingBuffer.ReadSamples(40, referenceCursor, expected.data());
    ASSERT_EQ(available, 40);

    ServiceOutputFile();
    // The latest non-empty read is the second pass's, which found samples 30 on waiting.
    EXPECT_TRUE(std::equal(expected.begin() + 30 * 4, expected.begin() + 31 * 4, latestComponents));
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_FLOAT64),
              std::vector<double>(expected.begin(), expected.begin() + 30 * 4));
    EXPECT_EQ(outputCursor, 30);
}

TEST_F(OutputTransferTest, AFormatOutsideTheTableKeepsTheFileEmptyAndTheSamplesWaiting) {
    settings.outputFormat = 3;
    EnterStream(0, 500);
    ServiceOutputFile();
    EXPECT_TRUE(fileWriter.IsOpen());
    EXPECT_EQ(TempSize(), 0);
    EXPECT_EQ(outputCursor, 0);
    EXPECT_EQ(lastStatus, 0) << "the writer's code, 0 for a writer that never failed";
    EXPECT_FALSE(OutputPresent());
}

TEST_F(OutputTransferTest, ANegativeReadEndsTheCallBeforeTheHandOff) {
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 300);
    ServiceOutputFile();
    RemoveFile(outputPath.c_str());

    const double marker[kMaxComponentsPerSample] = {-1.0, -2.0, -3.0, -4.0};
    std::copy(std::begin(marker), std::end(marker), latestComponents);
    outputCursor = decimatingBuffer.GetTotalSampleCount() + 50;  // ahead of the count
    ServiceOutputFile();
    EXPECT_FALSE(OutputPresent()) << "no hand-off in a call that ended early";
    EXPECT_TRUE(fileWriter.IsOpen());
    EXPECT_EQ(fileWriter.GetBytesWritten(), 1200);
    EXPECT_TRUE(std::equal(std::begin(marker), std::end(marker), latestComponents));
    EXPECT_EQ(outputCursor, 300) << "the buffer put the cursor back to its count";

    ServiceOutputFile();
    EXPECT_TRUE(OutputPresent());
}

TEST_F(OutputTransferTest, ATemporaryFileThatCannotBeCreatedLeavesTheSamplesWaiting) {
    UseNames("audio.dat", "later/audio.tmp");
    EnterStream(0, 100);
    ServiceOutputFile();
    EXPECT_FALSE(fileWriter.IsOpen());
    EXPECT_TRUE(StatusReads(ERR_CREATE_FILE, "CreateFile failed: " + tempPath, kMissingFolderTexts));
    EXPECT_EQ(outputCursor, 0);

    std::filesystem::create_directory(dir.Path("later"));
    settings.minFileSize = 0;
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 100));
    EXPECT_EQ(lastStatus, 0) << "the file could be created and written: the failure has ended";
}

// The ring keeps 4096 samples. Samples it overwrites before the running transfer took them
// are lost, and the status says so; it stays (a later write clears only 2124).
TEST_F(OutputTransferTest, SamplesTheRingOverwroteBeforeTheyWereTakenSetTheOverflowStatus) {
    struct Case {
        const char* name;
        int32_t waiting;  // samples entered since the previous call
        StatusCode before;
        StatusCode after;
    };
    const Case cases[] = {
        {"a full ring is no overflow", kRingSamples, 0, 0},
        {"one sample more", kRingSamples + 1, 0, ERR_INPUT_OVERFLOW},
        {"two rings' worth", 2 * kRingSamples, ERR_OUTPUT_NOT_CONSUMED, ERR_INPUT_OVERFLOW},
        {"over another status", kRingSamples + 500, ERR_ILLEGAL_PARAMETER, ERR_INPUT_OVERFLOW},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.minFileSize = 0;
        settings.maxFileSize = 0;
        WriteWholeFile(outputPath, {1});
        EnterStream(0, 10);
        ServiceOutputFile();
        ASSERT_EQ(outputCursor, 10);
        lastStatus = c.before;

        EnterStream(10, c.waiting);
        ServiceOutputFile();
        EXPECT_EQ(lastStatus, c.after) << c.name;
        const int64_t total = 10 + c.waiting;
        EXPECT_EQ(outputCursor, total) << c.name;
        const int64_t firstKept = std::max<int64_t>(10, total - kRingSamples);
        std::vector<double> expected = ExpectedStream(0, 10);
        const std::vector<double> kept = ExpectedStream(firstKept, total - firstKept);
        expected.insert(expected.end(), kept.begin(), kept.end());
        fileWriter.CloseFile();  // Windows lets nobody else read it while it is open
        EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), expected) << c.name;
        RemoveFile(tempPath.c_str());  // read: the next file may take its name

        EnterStream(total, 20);
        ServiceOutputFile();
        EXPECT_EQ(lastStatus, c.after) << c.name << ": a later successful write leaves it";
        fileWriter.CloseFile();
        RemoveFile(outputPath.c_str());
    }
}

// A full file keeps the samples waiting until the ring overwrites them: then the loss is
// what the status tells, not "output file not consumed".
TEST_F(OutputTransferTest, AFullFileThatMakesTheRingOverflowShowsTheOverflow) {
    settings.maxFileSize = 400;  // 100 samples
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    EXPECT_EQ(outputCursor, 100);

    EnterStream(300, kRingSamples);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
    EXPECT_EQ(outputCursor, 300) << "the oldest sample still kept";
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
}

// While the user has stopped the transfer, losing samples is what was asked for.
TEST_F(OutputTransferTest, SamplesOverwrittenWhileStoppedAreNoOverflow) {
    settings.minFileSize = 0;
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 10);
    ServiceOutputFile();

    NoteTransferStopped();
    EnterStream(10, 3 * kRingSamples);
    NoteTransferStopped();
    ServiceOutputFile();  // Run pressed again
    EXPECT_EQ(lastStatus, 0);
    EXPECT_EQ(outputCursor, 10 + 3 * kRingSamples);

    // Running again, the next overflow counts.
    EnterStream(10 + 3 * kRingSamples, kRingSamples + 1);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
}

// A stop with a full file: the read after the stop is put back, and the next pass must not
// take the stop's loss for an overflow.
TEST_F(OutputTransferTest, AStopWithAFullFileReportsNoOverflowAfterwards) {
    settings.maxFileSize = 40;  // 10 samples
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 10);
    ServiceOutputFile();
    ASSERT_EQ(fileWriter.GetBytesWritten(), 40);

    NoteTransferStopped();
    EnterStream(10, 2 * kRingSamples);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
}

#ifndef _WIN32
// Format 2 with two components is 4 bytes a sample. A file limit of 406 bytes lets the first
// write of 300 samples reach 101.5 of them: the half sample is cut off, 101 count, and the
// other 199 wait. At a limit of 404 the system refuses the write and gives its reason.
TEST_F(OutputTransferTest, AShortOrFailedWriteKeepsTheFileInStepAndTheRestWaiting) {
    WriteWholeFile(outputPath, {1});  // no hand-off yet
    EnterStream(0, 300);
    {
        FileSizeLimit limit(406);
        ServiceOutputFile();
        EXPECT_EQ(lastStatus, ERR_WRITE_FAILED);
        EXPECT_EQ(std::string(GetStatusText(lastStatus)), "write failed: " + tempPath);
        EXPECT_EQ(fileWriter.GetBytesWritten(), 404);
        EXPECT_EQ(outputCursor, 101);
        EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), ExpectedStream(0, 101));

        limit.Set(404);
        ServiceOutputFile();
        EXPECT_EQ(std::string(GetStatusText(lastStatus)), "write failed: " + tempPath + " (File too large)");
        EXPECT_EQ(outputCursor, 101);
        EXPECT_EQ(TempSize(), 404);
    }
    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, 0) << "a write that succeeds again ends the failure";
    EXPECT_EQ(outputCursor, 300);
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
}
#endif

// A failed rename leaves the closed file under its temporary name. Reopening that name
// would truncate it, so each call tries the rename again and opens nothing until it goes.
TEST_F(OutputTransferTest, AFailedRenameKeepsTheFileAndRetriesItsHandOff) {
    UseNames(".audio.dat", "audio.tmp");  // a hidden output file counts as absent
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_FALSE(fileWriter.IsOpen());
    EXPECT_TRUE(StatusReads(ERR_RENAME_FAILED, "hand-off rename failed: " + outputPath, kTargetExistsTexts));
    EXPECT_EQ(TempSize(), 1200);

    EnterStream(300, 200);
    ServiceOutputFile();
    ServiceOutputFile();
    EXPECT_FALSE(fileWriter.IsOpen()) << "no new temporary file while the old one waits";
    EXPECT_EQ(TempSize(), 1200) << "the waiting file is not truncated";
    EXPECT_TRUE(StatusReads(ERR_RENAME_FAILED, "hand-off rename failed: " + outputPath, kTargetExistsTexts));
    EXPECT_EQ(outputCursor, 300);
    EXPECT_EQ(pendingSamples, 200);

    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, 0) << "the hand-off succeeded: its failure has ended";
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
    EXPECT_TRUE(fileWriter.IsOpen());
    EXPECT_EQ(fileWriter.GetBytesWritten(), 800) << "the waiting samples go into the next file";
}

#ifdef _WIN32
// Another program holding the temporary file open makes the rename fail with a sharing
// violation, system error 32, which is also a code of the status table: the status must give
// the system's words, not the table's "unsupported wave format".
TEST_F(OutputTransferTest, ASharingViolationShowsTheSystemsWordsNotATableText) {
    UseNames(".audio.dat", "audio.tmp");
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    ASSERT_TRUE(handOffPending);

    {
        std::ifstream reader(tempPath, std::ios::binary);
        ASSERT_TRUE(reader.is_open());
        RemoveFile(outputPath.c_str());
        ServiceOutputFile();
        EXPECT_TRUE(
            StatusReads(ERR_RENAME_FAILED, "hand-off rename failed: " + outputPath, kSharingViolationTexts));
    }
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
}
#endif

TEST_F(OutputTransferTest, AWaitingFileThatVanishesNoLongerHoldsUpTheOutput) {
    UseNames(".audio.dat", "audio.tmp");
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    ASSERT_TRUE(handOffPending);

    RemoveFile(tempPath.c_str());
    EnterStream(300, 10);
    ServiceOutputFile();
    EXPECT_FALSE(handOffPending);
    EXPECT_TRUE(fileWriter.IsOpen());
    EXPECT_EQ(fileWriter.GetBytesWritten(), 40);
    // Its samples went with it: lost after all, not written.
    EXPECT_EQ(handOffLedger.Read().written, 10);
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::WriteFailed), 300);
}

int64_t claimClockMs = 0;
int64_t ClaimClockMs() {
    return claimClockMs;
}

// Two velmars in one folder: while another holds the output name, nothing is written or made
// under this one's names, the status says so, and the samples are lost to the refusal; once the
// other lets go, the name is taken at the next try, a second later.
TEST_F(OutputTransferTest, ANameAnotherVelmarHoldsIsNeverWrittenUntilItIsLetGo) {
    int64_t (*savedClock)() = transferClockMs;
    transferClockMs = ClaimClockMs;
    NameClaim other;
    ASSERT_EQ(other.Claim(outputPath.c_str()), ClaimResult::Claimed);
    EnterStream(0, kRingSamples);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_NAME_IN_USE);
    EXPECT_FALSE(PathExists(tempPath.c_str()));
    EnterStream(kRingSamples, 100);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_NAME_IN_USE);

    other.Release();
    claimClockMs += 500;
    ServiceOutputFile();
    EXPECT_FALSE(PathExists(tempPath.c_str())) << "tried again only after a second";
    claimClockMs += 500;
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(100, kRingSamples));
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::WriteFailed), 100) << "what the ring overwrote meanwhile";
    EXPECT_EQ(lastStatus, ERR_INPUT_OVERFLOW);
    transferClockMs = savedClock;
}

#ifndef _WIN32
// Another hand removes the open temporary file: what it held is put under its name again, and the
// file goes over whole. Should a folder stand there instead, its samples are lost after all, and
// the next file, once one can be made, begins after them; a folder is never handed over.
TEST_F(OutputTransferTest, AnOpenTemporaryFileRemovedIsWrittenAgainOrItsSamplesCountedLost) {
    settings.minFileSize = 1 << 20;  // it stays open
    EnterStream(0, 300);
    ServiceOutputFile();
    ASSERT_TRUE(fileWriter.IsOpen());
    RemoveFile(tempPath.c_str());
    RemoveFile(RecordPath().c_str());
    EnterStream(300, 10);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, 0);
    EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), ExpectedStream(0, 310));
    EXPECT_TRUE(PathExists(RecordPath().c_str())) << "its record is written again beside it";

    RemoveFile(tempPath.c_str());
    std::filesystem::create_directory(tempPath);
    EnterStream(310, 10);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_CREATE_FILE);
    EXPECT_FALSE(fileWriter.IsOpen());
    EXPECT_EQ(handOffLedger.Read().written, 0);
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::WriteFailed), 310);

    std::filesystem::remove(tempPath);
    settings.minFileSize = 0;
    ServiceOutputFile();
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(310, 10));
    EXPECT_EQ(handOffLedger.Read().written, 10);
}

TEST_F(OutputTransferTest, AClosedFileReplacedByAFolderIsNotHandedOver) {
    UseNames(".audio.dat", "audio.tmp");  // a hidden name: its rename is refused while it stands
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    ASSERT_TRUE(handOffPending);
    RemoveFile(tempPath.c_str());
    std::filesystem::create_directory(tempPath);
    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_FALSE(handOffPending);
    EXPECT_FALSE(PathExists(outputPath.c_str())) << "the folder was handed over";
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::WriteFailed), 300);
    std::filesystem::remove(tempPath);
}
#endif

// A forwarded command line may rename the output while a temporary file is open: the file
// that was written is the one handed over, under the new output name.
TEST_F(OutputTransferTest, ARenamedOutputTakesTheFileThatWasActuallyWritten) {
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 300);
    ServiceOutputFile();
    const std::string oldTemp = tempPath;

    UseNames("capture.dat", "capture.tmp");
    EnterStream(300, 10);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, 0);
    EXPECT_FALSE(PathExists(oldTemp.c_str()));
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 310));

    ServiceOutputFile();
    EXPECT_TRUE(PathExists(tempPath.c_str())) << "the next file has the new temporary name";
}

// Each temporary file has its record beside it from its creation on, which goes with it at
// the hand-off.
TEST_F(OutputTransferTest, ARecordOfTheLayoutLivesBesideEachTemporaryFile) {
    struct Case {
        int32_t format;
        double centerFrequency;
        SampleLayout recorded;
    };
    const Case cases[] = {
        {FORMAT_INT16, 0.0, {FORMAT_INT16, 2, false}},
        {FORMAT_INT8, 300.0, {FORMAT_INT8, 4, true}},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, c.centerFrequency, c.centerFrequency > 0.0,
                                          kChannels));
        settings.outputFormat = c.format;
        settings.centerFrequency = c.centerFrequency;
        settings.minFileSize = 0;
        WriteWholeFile(outputPath, {1});
        ServiceOutputFile();
        TransferredFile recorded;
        ASSERT_EQ(ReadTemporaryFileMetadata(RecordPath().c_str(), recorded), RecordState::Read);
        EXPECT_EQ(recorded.layout, c.recorded) << "format " << c.format;
        EXPECT_EQ(recorded.centerFrequency, c.centerFrequency) << "format " << c.format;

        EnterStream(0, 10);
        RemoveFile(outputPath.c_str());
        ServiceOutputFile();
        EXPECT_TRUE(OutputPresent());
        EXPECT_FALSE(PathExists(RecordPath().c_str())) << "the record outlived its file";
        fileWriter.CloseFile();
    }
}

// The same folder may be open to a consumer of another user, who could plant links under the
// names velmar creates: a link to one of the user's files must not receive the samples (or the
// record). The link goes; the samples go into a file of their own.
#ifndef _WIN32
TEST_F(OutputTransferTest, ALinkPlantedUnderATemporaryNameIsRemovedNotFollowed) {
    settings.minFileSize = 0;
    const std::string victim = dir.Path("victim.dat");
    const std::string recordVictim = dir.Path("record-victim.dat");
    WriteWholeFile(victim, {1, 2, 3});
    WriteWholeFile(recordVictim, {4, 5, 6});
    std::filesystem::create_symlink(victim, tempPath);
    std::filesystem::create_symlink(recordVictim, RecordPath());

    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, 0);
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));

    // Planted again between two hand-offs.
    std::filesystem::create_symlink(victim, tempPath);
    EnterStream(300, 300);
    ServiceOutputFile();
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(300, 300));
    EXPECT_EQ(ReadWholeFile(victim), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadWholeFile(recordVictim), (std::vector<uint8_t>{4, 5, 6}));
}
#endif

// A file that stands under the temporary name while velmar runs may be another velmar's open
// temporary file: it is not touched, the status names it and the system's reason, and the
// samples wait until the name is free.
TEST_F(OutputTransferTest, AFileFoundUnderTheTemporaryNameIsLeftAloneAndNamed) {
    settings.minFileSize = 0;
    WriteWholeFile(tempPath, {9, 9});
    EnterStream(0, 100);
    ServiceOutputFile();
    EXPECT_FALSE(fileWriter.IsOpen());
    EXPECT_TRUE(StatusReads(ERR_CREATE_FILE, "CreateFile failed: " + tempPath, kFileExistsTexts));
    EXPECT_EQ(ReadWholeFile(tempPath), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(outputCursor, 0);

    RemoveFile(tempPath.c_str());
    ServiceOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 100));
}

// With no cap a file may pass 2 GiB. The test's file swallows its bytes; the writer is
// brought to just below 2 GiB before the transfer writes the last 64 KiB.
TEST_F(OutputTransferTest, AFileWithoutACapGrowsPastTwoGibibytes) {
    settings.maxFileSize = 0;
    settings.outputFormat = FORMAT_FLOAT64;
    WriteWholeFile(outputPath, {1});  // keeps the device file from any hand-off
    ASSERT_TRUE(fileWriter.OpenFile(kNullDevice, FORMAT_FLOAT64));
    static const double block[8192] = {};
    constexpr int64_t kStart = (int64_t{1} << 31) - 65536;
    while (fileWriter.GetBytesWritten() < kStart) {
        ASSERT_TRUE(fileWriter.WriteSamples(block, 8192));
    }

    EnterStream(0, 4096);
    ServiceOutputFile();
    EXPECT_EQ(fileWriter.GetBytesWritten(), int64_t{1} << 31);
    EXPECT_EQ(outputCursor, 4096);
    EXPECT_EQ(lastStatus, 0);

    // A cap below the file's size leaves no room at all, however large the overshoot.
    settings.maxFileSize = std::numeric_limits<int32_t>::max();
    EnterStream(4096, 10);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    EXPECT_EQ(outputCursor, 4096);
}

// ---- The end of a capture ----

// What the transfer had not taken goes into the temporary file; the file is handed over when
// the output name is free and the size rules allow it, and otherwise keeps its name.
TEST_F(OutputTransferTest, AtTheEndWaitingSamplesReachTheFileWhichIsHandedOverWhenItMay) {
    struct Case {
        const char* name;
        bool outputPresent;
        int32_t minFileSize;
        bool handedOver;
    };
    const Case cases[] = {
        {"output name free", false, 1024, true},
        {"previous file not consumed", true, 1024, false},
        {"below the minimum size", false, 4000, false},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.minFileSize = c.minFileSize;
        WriteWholeFile(outputPath, {1});
        EnterStream(0, 300);
        ServiceOutputFile();  // 1200 bytes in the temporary file
        if (!c.outputPresent) {
            RemoveFile(outputPath.c_str());
        }
        EnterStream(300, 500);

        FinishOutputFile();
        EXPECT_FALSE(fileWriter.IsOpen()) << c.name;
        EXPECT_EQ(outputCursor, 800) << c.name;
        if (c.handedOver) {
            EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 800)) << c.name;
            EXPECT_FALSE(PathExists(tempPath.c_str())) << c.name;
        } else {
            EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), ExpectedStream(0, 800)) << c.name;
            EXPECT_EQ(ReadWholeFile(outputPath).size(), c.outputPresent ? 1u : 0u) << c.name;
        }
        RemoveFile(outputPath.c_str());
        RemoveFile(tempPath.c_str());
    }
}

// The maximum size still holds: a full file is handed over, and the rest goes into a new
// temporary file, which keeps its name since the output name is taken now.
TEST_F(OutputTransferTest, AtTheEndTheMaximumSizeSplitsWhatWaitsIntoAHandOffAndAKeptFile) {
    settings.minFileSize = 0;
    settings.maxFileSize = 4000;  // 1000 samples
    EnterStream(0, 2500);
    FinishOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 1000));
    EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), ExpectedStream(1000, 1000));
    EXPECT_EQ(outputCursor, 2500);
    EXPECT_EQ(handOffLedger.Read().written, 2000);
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::NotConsumed), 500) << "the samples that fit nowhere";
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
}

// A closed file still waits for its rename: at the end it is handed over if it now may be;
// the samples that wait then start a new temporary file.
TEST_F(OutputTransferTest, AtTheEndAWaitingHandOffGoesFirst) {
    UseNames(".audio.dat", "audio.tmp");  // hidden: counts as absent, and the rename fails
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    ASSERT_TRUE(handOffPending);
    EnterStream(300, 200);
    RemoveFile(outputPath.c_str());

    FinishOutputFile();
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
    EXPECT_EQ(DecodeValues(ReadWholeFile(tempPath), FORMAT_INT16), ExpectedStream(300, 200));
}

// While the user has stopped the transfer nothing is taken from the buffer, at the end too;
// what the file holds is handed over all the same.
TEST_F(OutputTransferTest, AtTheEndAStoppedTransferTakesNothingMore) {
    settings.minFileSize = 0;
    WriteWholeFile(outputPath, {1});
    EnterStream(0, 300);
    ServiceOutputFile();
    RemoveFile(outputPath.c_str());
    EnterStream(300, 200);

    isRunning = 0;
    FinishOutputFile();
    isRunning = 1;
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
    EXPECT_FALSE(PathExists(tempPath.c_str()));
    EXPECT_EQ(handOffLedger.Read().written, 300);
    EXPECT_EQ(handOffLedger.Read().LostTo(SinkLossCause::Stopped), 200);
}

TEST_F(OutputTransferTest, AtTheEndNothingWaitingMakesNoFile) {
    FinishOutputFile();
    EXPECT_FALSE(PathExists(tempPath.c_str()));
    EXPECT_FALSE(OutputPresent());

    // Nor after a hand-off that left nothing behind.
    settings.minFileSize = 0;
    EnterStream(0, 100);
    ServiceOutputFile();
    ASSERT_TRUE(OutputPresent());
    FinishOutputFile();
    EXPECT_FALSE(PathExists(tempPath.c_str()));
}

// Every sample the cursor passes lands in one column of the hand-off's books, with the cause of
// what held it: a case is a run of ticks and an end, and the books after it. The books balance
// after every step, and the samples counted as written are the ones in the files.
TEST_F(OutputTransferTest, EachSampleIsWrittenOrLostWithItsCause) {
    struct Books {
        int64_t written;
        SinkLossCause cause;
        int64_t lost;
        int64_t off;
    };
    struct Case {
        const char* name;
        void (*run)(OutputTransferTest& test);
        Books books;
    };
    constexpr int64_t kRing = kRingSamples;
    const Case cases[] = {
        {"a late cycle finds the ring overwritten",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 10);
             ServiceOutputFile();
             t.EnterStream(10, kRingSamples + 500);
             ServiceOutputFile();
         },
         {10 + kRing, SinkLossCause::RingOverwritten, 500, 0}},
        {"a full file the consumer leaves",
         [](OutputTransferTest& t) {
             settings.maxFileSize = 400;  // 100 samples
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, kRingSamples);
             ServiceOutputFile();
         },
         {100, SinkLossCause::NotConsumed, 200, 0}},
        {"a temporary file that cannot be created",
         [](OutputTransferTest& t) {
             t.UseNames("audio.dat", "missing/audio.tmp");
             t.EnterStream(0, kRingSamples + 700);
             ServiceOutputFile();
         },
         {0, SinkLossCause::WriteFailed, 700, 0}},
        {"the Run button stopped the transfer",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 10);
             ServiceOutputFile();
             NoteTransferStopped();
             t.EnterStream(10, kRingSamples + 900);
             NoteTransferStopped();
             ServiceOutputFile();
         },
         {10 + kRing, SinkLossCause::Stopped, 900, 0}},
        {"the hand-off switched off",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 10);
             ServiceOutputFile();
             settings.handOff = 0;
             NoteTransferStopped();
             t.EnterStream(10, kRingSamples + 800);
             NoteTransferStopped();
             settings.handOff = 1;
             ServiceOutputFile();
         },
         {10 + kRing, SinkLossCause::Stopped, 0, 800}},
        {"a new launch",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, 50);
             ASSERT_TRUE(decimatingBuffer.Init(kRingSamples, 2500.0, 1, 0.0, false, kChannels));
             t.EnterStream(0, 40);
             ServiceOutputFile();
         },
         {300, SinkLossCause::Ended, 50 + 40, 0}},
        {"the end with the output name taken and the file full",
         [](OutputTransferTest& t) {
             settings.maxFileSize = 400;
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, 100);
             FinishOutputFile();
         },
         {100, SinkLossCause::NotConsumed, 300, 0}},
        {"the end of a stopped transfer",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, 200);
             isRunning = 0;
             FinishOutputFile();
             isRunning = 1;
         },
         {300, SinkLossCause::Stopped, 200, 0}},
        {"the end of a switched-off hand-off",
         [](OutputTransferTest& t) {
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, 200);
             settings.handOff = 0;
             FinishOutputFile();
             settings.handOff = 1;
         },
         {300, SinkLossCause::Stopped, 0, 200}},
        {"the end with a hand-off whose rename keeps failing",
         [](OutputTransferTest& t) {
             t.UseNames(".audio.dat", "audio.tmp");  // hidden: counts as absent, the rename fails
             WriteWholeFile(t.outputPath, {9});
             t.EnterStream(0, 300);
             ServiceOutputFile();
             t.EnterStream(300, 200);
             FinishOutputFile();
         },
         {300, SinkLossCause::WriteFailed, 200, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.minFileSize = 0;
        WriteWholeFile(outputPath, {1});  // the consumer has not taken the file before
        c.run(*this);
        const SinkLedgerValues books = handOffLedger.Read();
        EXPECT_EQ(books.written, c.books.written) << c.name;
        EXPECT_EQ(books.Lost(), c.books.lost) << c.name;
        EXPECT_EQ(books.LostTo(c.books.cause), c.books.lost) << c.name;
        EXPECT_EQ(books.off, c.books.off) << c.name;
        EXPECT_TRUE(HandOffBooksBalance()) << c.name;
        fileWriter.CloseFile();
        const int64_t onDisk = static_cast<int64_t>(ReadWholeFile(tempPath).size() / 4 +
                                                    (ReadWholeFile(outputPath).size() - 1) / 4);
        EXPECT_EQ(onDisk, books.written) << c.name;
        RemoveFile(outputPath.c_str());
        RemoveFile(tempPath.c_str());
    }
}

// The whole path: samples entered into the buffer, the transfer called tick after tick,
// and a consumer that takes the files (sometimes late). The files together hold exactly
// the samples entered, in order.
class OutputTransferWholePathTest : public OutputTransferTest,
                                    public ::testing::WithParamInterface<int32_t> {};

TEST_P(OutputTransferWholePathTest, HandedOverFilesHoldEveryEnteredSampleInOrder) {
    const int32_t format = GetParam();
    settings.outputFormat = format;
    settings.minFileSize = 1024;
    settings.maxFileSize = 5000;  // often full while the consumer is late; not a whole number of samples
    constexpr int64_t kTotal = 40000;

    std::mt19937 random(12345);
    std::vector<uint8_t> received;
    int64_t entered = 0;
    int files = 0;
    for (int tick = 0; tick < 20000; ++tick) {
        if (entered < kTotal) {
            const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(random() % 1500, kTotal - entered));
            // Enter no more than the ring can hold beside what still waits.
            if (decimatingBuffer.GetSamplesAvailable(outputCursor) + chunk <= kRingSamples) {
                EnterStream(entered, chunk);
                entered += chunk;
            }
        } else {
            settings.minFileSize = 0;  // let the last, small file go too
        }
        ServiceOutputFile();
        if (OutputPresent() && random() % 3 != 0) {
            const std::vector<uint8_t> bytes = TakeOutputFile();
            EXPECT_LE(bytes.size(), 5000u);
            received.insert(received.end(), bytes.begin(), bytes.end());
            ++files;
        }
        if (entered == kTotal && outputCursor == kTotal && !OutputPresent() &&
            fileWriter.GetBytesWritten() == 0) {
            break;
        }
    }
    EXPECT_EQ(entered, kTotal);
    EXPECT_GT(files, 10);
    EXPECT_TRUE(DecodeValues(received, format) == ExpectedStream(0, kTotal)) << "format " << format;
    EXPECT_EQ(received.size(), static_cast<size_t>(kTotal * kChannels * BytesPerValue(format)));
    EXPECT_EQ(handOffLedger.Read().written, kTotal);
    EXPECT_EQ(handOffLedger.Read().Lost(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, OutputTransferWholePathTest,
                         ::testing::Values(FORMAT_INT8, FORMAT_INT16, FORMAT_FLOAT32, FORMAT_FLOAT64));

}  // namespace

namespace {

// The hand-off's metadata as the consumer finds them beside the output name.
class HandOffMetadataTest : public OutputTransferTest {
protected:
    void SetUp() override {
        OutputTransferTest::SetUp();
        settings.handOffMetadata = 1;
        metaPath = dir.Path("audio.sigmf-meta");
        RemoveFile(metaPath.c_str());
    }

    // The metadata standing under the metadata name now.
    SigmfRecording HandedOverMetadata() {
        const SigmfReading reading = ReadSigmfMetadataFile(metaPath);
        EXPECT_TRUE(reading.recording.has_value()) << reading.problem;
        return reading.recording.value_or(SigmfRecording{});
    }

    std::string metaPath;
};

TEST_F(HandOffMetadataTest, TheMetadataGoOverWithTheirFileWithItsSamplesAndGaps) {
    settings.minFileSize = 0;
    settings.maxFileSize = 0;
    WriteWholeFile(outputPath, {1});  // the consumer has not taken the previous file
    EnterStream(0, 10);
    ServiceOutputFile();
    // 500 samples more than the ring holds: the transfer finds samples 10 .. 509 overwritten.
    EnterStream(10, kRingSamples + 500);
    ServiceOutputFile();
    ASSERT_FALSE(PathExists(metaPath.c_str())) << "nothing goes over while the output name is taken";

    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    const SigmfRecording first = HandedOverMetadata();
    EXPECT_EQ(first.dataset, "audio.dat");
    EXPECT_EQ(first.formatCode, FORMAT_INT16);
    EXPECT_EQ(first.channels, kChannels);
    EXPECT_FALSE(first.complexSamples);
    ASSERT_EQ(first.captures.size(), 2u);
    EXPECT_EQ(first.captures[0].globalIndex, 0);
    EXPECT_EQ(first.captures[1].sampleStart, 10);
    EXPECT_EQ(first.captures[1].globalIndex, 510);
    ASSERT_EQ(first.annotations.size(), 1u);
    EXPECT_EQ(first.annotations[0], (SigmfAnnotation{10, 500, SigmfLossCause::RingOverwritten}));
    std::vector<double> expected = ExpectedStream(0, 10);
    const std::vector<double> kept = ExpectedStream(510, kRingSamples);
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), expected) << "the data go over as without metadata";

    // The next file starts where this one ended, and waits until the metadata are taken too.
    EnterStream(10 + kRingSamples + 500, 300);
    ServiceOutputFile();
    EXPECT_EQ(HandedOverMetadata(), first) << "the metadata not taken yet are never written over";
    EXPECT_FALSE(OutputPresent());
    RemoveFile(metaPath.c_str());
    ServiceOutputFile();
    const SigmfRecording second = HandedOverMetadata();
    ASSERT_EQ(second.captures.size(), 1u);
    EXPECT_EQ(second.captures[0].globalIndex, 10 + kRingSamples + 500);
    EXPECT_TRUE(second.annotations.empty());
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(4606, 300));
}

TEST_F(HandOffMetadataTest, WithoutMetaNothingNewIsWrittenAndAForwardedMetaCountsFromTheNextFile) {
    settings.handOffMetadata = 0;
    EnterStream(0, 300);
    ServiceOutputFile();  // opens the file without metadata, and hands it over
    EXPECT_FALSE(PathExists(metaPath.c_str()));
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));

    EnterStream(300, 100);
    ServiceOutputFile();  // the next file is open, below the minimum size, before the option changes
    ASSERT_FALSE(OutputPresent());
    settings.handOffMetadata = 1;
    EnterStream(400, 200);
    ServiceOutputFile();
    EXPECT_FALSE(PathExists(metaPath.c_str())) << "a file opened before the option goes over as it was";
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(300, 300));
    EnterStream(600, 300);
    ServiceOutputFile();
    const SigmfRecording described = HandedOverMetadata();
    ASSERT_FALSE(described.captures.empty());
    EXPECT_EQ(described.captures[0].globalIndex, 600);
    EXPECT_EQ(TakeOutputFile().size(), 300u * kChannels * 2);
}

TEST_F(HandOffMetadataTest, MetadataThatCannotBeWrittenHoldNoFileBack) {
    // A folder where the metadata's replacement is made: the write fails, as on a full disk.
    std::filesystem::create_directory(metaPath + ".new");
    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_CREATE_FILE);
    EXPECT_NE(std::string(GetStatusText(lastStatus)).find(metaPath), std::string::npos) << GetStatusText(lastStatus);
    EXPECT_FALSE(PathExists(metaPath.c_str()));
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
}

TEST_F(HandOffMetadataTest, NoMetadataStayBehindForAFileThatWasNotHandedOver) {
    UseNames(".audio.dat", "audio.tmp");  // a hidden output file counts as absent: the rename fails
    const std::string hiddenMeta = dir.Path(".audio.sigmf-meta");
    WriteWholeFile(outputPath, {9});
    EnterStream(0, 300);
    ServiceOutputFile();
    EXPECT_EQ(lastStatus, ERR_RENAME_FAILED);
    EXPECT_FALSE(PathExists(hiddenMeta.c_str()));

    RemoveFile(outputPath.c_str());
    ServiceOutputFile();
    EXPECT_TRUE(PathExists(hiddenMeta.c_str()));
    EXPECT_EQ(DecodeValues(TakeOutputFile(), FORMAT_INT16), ExpectedStream(0, 300));
}

// A file an earlier run left goes over undescribed when its record cannot describe it (an
// earlier version's text record, or /meta=0 now), else with what its record says, never
// with what this run's clock would say of it.
TEST_F(HandOffMetadataTest, AFileAnEarlierRunLeftGoesOverAsItsRecordDescribesIt) {
    for (const bool describe : {false, true}) {
        SetUp();
        WriteWholeFile(tempPath, std::vector<uint8_t>(1200, 0));
        TransferredFile leftover;
        leftover.Start(describe, SampleLayout{FORMAT_INT16, kChannels, false});
        leftover.firstSample = 7000;
        leftover.samples = 300;
        leftover.times.push_back(RememberedTime{7000, 1797523200000000000, 1000000});
        QueueLeftoverHandOff(tempPath.c_str(), leftover);
        ServiceOutputFile();
        ASSERT_EQ(PathExists(metaPath.c_str()), describe);
        if (describe) {
            const SigmfRecording described = HandedOverMetadata();
            ASSERT_EQ(described.captures.size(), 1u);
            EXPECT_EQ(described.captures[0].globalIndex, 7000);
            EXPECT_EQ(described.captures[0].utcMicroseconds, 1797523200000000);
            EXPECT_EQ(described.captures[0].uncertaintySeconds, 0.001);
        }
        EXPECT_EQ(TakeOutputFile().size(), 1200u);
        RemoveFile(metaPath.c_str());
        fileWriter.CloseFile();
    }
}

}  // namespace
