/*
 * Checks the writer that converts double values to a chosen sample format and appends them to a
 * file, mostly by reading the file back and comparing bytes. The fixture gives each test its own
 * scratch folder and a closed writer, which the test opens, writes through and usually closes
 * before reading. The tests also fix what the writer reports about itself, and which of it
 * survives a close, a reopening or a failure. Failures come from the system itself: a missing
 * folder, a name already taken, a full device or a limit on the file size.
 */
#include "output/audio_file_writer.h"

#include "tests/unit/file_size_limit.h"
#include "tests/unit/scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every ordered comparison with not-a-number is false, so the way a clamp is written decides which
// bound it yields. The table below fixes that as the lower one for the integer formats.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A device that swallows every write and reports it complete.
#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// The system's number for a create refused because the name is taken.
#ifdef _WIN32
constexpr int32_t kFileExistsError = 80;  // ERROR_FILE_EXISTS
#else
// GetSystemError is compared with errno values here and with Win32 codes on Windows, so the
// expected number differs by platform.
constexpr int32_t kFileExistsError = EEXIST;
#endif

class AudioFileWriterTest : public ::testing::Test {
protected:
    // The order of these members matters: path is built from dir, so dir must be initialised
    // first. Destruction runs backwards, so the writer goes before the folder it writes in.
    ScratchDirectory dir;
    CAudioFileWriter writer;
    std::string path = dir.Path("audio.tmp");
};

struct ConversionCase {
    int32_t format;
    double value;
    std::vector<uint8_t> bytes;
};

TEST_F(AudioFileWriterTest, ConvertsEachFormatToLittleEndianValues) {
    // In 8 bits, 255 gives 255/256 + 128 = 128.996, cut to 128, while 256 gives exactly 129; 32512
    // is the first value to reach 255. For the 32-bit float, 1 + 2^-24 lies halfway between two
    // neighbours and goes to the even one, 1.0, while 1 + 3 * 2^-24 goes up to the even mantissa
    // ending in 02.
    const ConversionCase cases[] = {
        // 8-bit offset: x/256 + 128, clamped, truncated; not-a-number gives the lower bound.
        {FORMAT_INT8, 0.0, {128}},
        {FORMAT_INT8, -1.0, {127}},
        {FORMAT_INT8, 255.0, {128}},
        {FORMAT_INT8, 256.0, {129}},
        {FORMAT_INT8, 32511.0, {254}},
        {FORMAT_INT8, 32512.0, {255}},
        {FORMAT_INT8, 32767.0, {255}},
        {FORMAT_INT8, 40000.0, {255}},
        {FORMAT_INT8, -32768.0, {0}},
        {FORMAT_INT8, -32769.0, {0}},
        {FORMAT_INT8, kNaN, {0}},
        // 16-bit: clamped, truncated toward zero, low byte first.
        {FORMAT_INT16, 4660.0, {0x34, 0x12}},
        {FORMAT_INT16, -2.0, {0xFE, 0xFF}},
        {FORMAT_INT16, 1.9, {0x01, 0x00}},
        {FORMAT_INT16, -1.9, {0xFF, 0xFF}},
        {FORMAT_INT16, -0.7, {0x00, 0x00}},
        {FORMAT_INT16, 32767.5, {0xFF, 0x7F}},
        {FORMAT_INT16, 40000.0, {0xFF, 0x7F}},
        {FORMAT_INT16, kInfinity, {0xFF, 0x7F}},
        {FORMAT_INT16, -32767.9, {0x01, 0x80}},
        {FORMAT_INT16, -32768.5, {0x00, 0x80}},
        {FORMAT_INT16, -kInfinity, {0x00, 0x80}},
        {FORMAT_INT16, kNaN, {0x00, 0x80}},
        // 32-bit float: the same scale, rounded to nearest with ties to even.
        {FORMAT_FLOAT32, 1234.5, {0x00, 0x50, 0x9A, 0x44}},
        {FORMAT_FLOAT32, -32768.0, {0x00, 0x00, 0x00, 0xC7}},
        {FORMAT_FLOAT32, 1.0 + 0x1p-24, {0x00, 0x00, 0x80, 0x3F}},
        {FORMAT_FLOAT32, 1.0 + 0x3p-24, {0x02, 0x00, 0x80, 0x3F}},
        {FORMAT_FLOAT32, kNaN, {0x00, 0x00, 0xC0, 0x7F}},
        // 64-bit float: the double's own bytes.
        {FORMAT_FLOAT64, 1234.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x93, 0x40}},
        {FORMAT_FLOAT64, -0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF}},
    };
    for (const ConversionCase& c : cases) {
        // Each case reuses the same path and relies on OpenFile to empty it, so only the bytes of
        // the present case are compared.
        ASSERT_TRUE(writer.OpenFile(path.c_str(), c.format));
        EXPECT_TRUE(writer.WriteSamples(&c.value, 1));
        // The close has to come before the read: on Windows nobody else can open the file while
        // the writer holds it.
        writer.CloseFile();
        EXPECT_EQ(ReadWholeFile(path), c.bytes) << "format " << c.format << ", value " << c.value;
    }
}

TEST_F(AudioFileWriterTest, ValuesFollowInTheOrderGivenAcrossWrites) {
    const double first[] = {1.0, 2.0, 3.0};
    const double second[] = {-1.0, 256.0};
    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    EXPECT_TRUE(writer.WriteSamples(first, 3));
    EXPECT_TRUE(writer.WriteSamples(second, 2));
    writer.CloseFile();
    // Five values of two bytes each, with no padding or header between the two writes; 256 is
    // 0x0100, hence 0 and then 1.
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0, 1}));
}

TEST_F(AudioFileWriterTest, ANewWriterIsClosedWithNothingStored) {
    const CAudioFileWriter fresh;
    EXPECT_FALSE(fresh.IsOpen());
    EXPECT_EQ(fresh.GetErrorCode(), 0);
    EXPECT_EQ(fresh.GetSampleFormat(), 0);
    EXPECT_EQ(fresh.GetBytesWritten(), 0);
}

TEST_F(AudioFileWriterTest, AFailedCreateStoresItsCodeOnceAndNothingClearsIt) {
    const std::string unreachable = dir.Path("missing/audio.tmp");
    const double value = 1.0;
    // A file with two bytes counted is open before the failing call, so the checks below show that
    // a failed open still closes the old file, takes over the new format and sets the count back
    // to 0.
    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    ASSERT_TRUE(writer.WriteSamples(&value, 1));

    EXPECT_FALSE(writer.OpenFile(unreachable.c_str(), FORMAT_FLOAT32));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.GetErrorCode(), ERR_CREATE_FILE);
    EXPECT_NE(writer.GetSystemError(), 0) << "the system's reason is kept";
    EXPECT_EQ(writer.GetSampleFormat(), FORMAT_FLOAT32);
    EXPECT_EQ(writer.GetBytesWritten(), 0);

    EXPECT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT8));
    // An error code may thus stem from an earlier call: whether this open succeeded is told by its
    // return value, not by GetErrorCode.
    EXPECT_EQ(writer.GetErrorCode(), ERR_CREATE_FILE) << "a successful open keeps the old code";
}

TEST_F(AudioFileWriterTest, ANameTooLongToKeepIsNotCreated) {
    // The name alone has kFileNameLimit characters and the folder comes in front, so the path is
    // over the limit. The refused name is not kept in part either: GetFileName stays empty.
    const std::string longName = dir.Path(std::string(kFileNameLimit, 'a'));
    EXPECT_FALSE(writer.OpenFile(longName.c_str(), FORMAT_INT16));
    EXPECT_EQ(writer.GetErrorCode(), ERR_CREATE_FILE);
    EXPECT_STREQ(writer.GetFileName(), "");
}

// The temporary file is made new each time: whatever stands under its name is not written.
TEST_F(AudioFileWriterTest, CreateNewLeavesAnExistingFileAloneAndSaysWhy) {
    const double value = 256.0;
    ASSERT_TRUE(writer.CreateNewFile(path.c_str(), FORMAT_INT16));
    ASSERT_TRUE(writer.WriteSamples(&value, 1));
    writer.CloseFile();

    CAudioFileWriter second;
    EXPECT_FALSE(second.CreateNewFile(path.c_str(), FORMAT_INT16));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetErrorCode(), ERR_CREATE_FILE);
    EXPECT_EQ(second.GetSystemError(), kFileExistsError);
    // The two bytes of the first writer, 256 as 00 01, are still there, so the refused create
    // neither emptied nor replaced the file.
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{0, 1}));

#ifndef _WIN32
    const std::string victim = dir.Path("victim.dat");
    const std::string planted = dir.Path("planted.tmp");
    WriteWholeFile(victim, {5});
    // A create that followed the link would open and empty victim.dat. The link itself counts as a
    // taken name, so the create must fail and the single byte 5 must remain.
    std::filesystem::create_symlink(victim, planted);
    EXPECT_FALSE(second.CreateNewFile(planted.c_str(), FORMAT_INT16));
    EXPECT_EQ(ReadWholeFile(victim), (std::vector<uint8_t>{5})) << "the link's target was opened";
#endif
}

TEST_F(AudioFileWriterTest, ReopeningClosesTheFirstFileAndTruncatesTheSecond) {
    const std::string second = dir.Path("second.tmp");
    // Old content longer than nothing, so that the empty file found at the end proves the
    // truncation; nothing is written to it after the reopening.
    WriteWholeFile(second, {9, 9, 9, 9});
    const double value = 256.0;

    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    ASSERT_TRUE(writer.WriteSamples(&value, 1));
    // No CloseFile comes before this. The first file must be complete all the same, as the read
    // below checks, and the count starts again for the new file.
    ASSERT_TRUE(writer.OpenFile(second.c_str(), FORMAT_INT16));
    EXPECT_EQ(writer.GetBytesWritten(), 0);
    EXPECT_STREQ(writer.GetFileName(), second.c_str());

    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(ReadWholeFile(second).empty());
}

TEST_F(AudioFileWriterTest, ByteCountGrowsByTheWidthOfEachValue) {
    struct Case {
        int32_t format;
        int64_t bytesForTenValues;
    };
    const Case cases[] = {{FORMAT_INT8, 10}, {FORMAT_INT16, 20}, {FORMAT_FLOAT32, 40}, {FORMAT_FLOAT64, 80}};
    const double values[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : cases) {
        ASSERT_TRUE(writer.OpenFile(path.c_str(), c.format));
        EXPECT_TRUE(writer.WriteSamples(values, 10));
        EXPECT_EQ(writer.GetBytesWritten(), c.bytesForTenValues) << "format " << c.format;
        // A second write of the same size shows that the count adds up over the writes rather than
        // holding the last one.
        EXPECT_TRUE(writer.WriteSamples(values, 10));
        EXPECT_EQ(writer.GetBytesWritten(), 2 * c.bytesForTenValues) << "format " << c.format;
        EXPECT_TRUE(writer.CloseFile());
        EXPECT_EQ(writer.GetBytesWritten(), 2 * c.bytesForTenValues) << "kept after the close";
        EXPECT_EQ(static_cast<int64_t>(ReadWholeFile(path).size()), 2 * c.bytesForTenValues);
    }
}

TEST_F(AudioFileWriterTest, CodesThatNameNoFormatCreateAnEmptyFileThatIsNeverWritten) {
    const double values[4] = {1, 2, 3, 4};
    // OpenFile accepts any code and keeps it as given; the refusal comes only from WriteSamples.
    // It leaves the error code at 0, so a caller who looks only at GetErrorCode would not notice
    // that nothing is stored.
    for (const int32_t format : {0, 3, 4, 7, -1}) {
        ASSERT_TRUE(writer.OpenFile(path.c_str(), format));
        EXPECT_EQ(writer.GetSampleFormat(), format);
        EXPECT_FALSE(writer.WriteSamples(values, 4)) << "format " << format;
        EXPECT_EQ(writer.GetBytesWritten(), 0);
        EXPECT_EQ(writer.GetErrorCode(), 0);
        writer.CloseFile();
        EXPECT_TRUE(ReadWholeFile(path).empty());
    }
}

TEST_F(AudioFileWriterTest, WritesThatCannotBeServedChangeNothing) {
    const double values[2] = {1, 2};
    EXPECT_FALSE(writer.WriteSamples(values, 2)) << "closed writer";

    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    // A count of zero or less returns false but stores no error. False therefore does not by
    // itself mean that the disk failed; ERR_WRITE_FAILED does.
    EXPECT_FALSE(writer.WriteSamples(values, 0));
    EXPECT_FALSE(writer.WriteSamples(values, -1));
    EXPECT_EQ(writer.GetBytesWritten(), 0);
    EXPECT_EQ(writer.GetErrorCode(), 0);
}

// More bytes than one platform write can take: refused before a single value is read
// (the array holds one value), so nothing is written and nothing is counted.
TEST_F(AudioFileWriterTest, ARequestBeyondOnePlatformWriteIsRefusedWhole) {
    const double one = 1.0;
    struct Case {
        int32_t format;
        int32_t count;
    };
    // (2^30 + 1) floats are 4 294 967 300 bytes, which in 32 bits would wrap round to 4 and look
    // like a harmless write. The size has to be worked out in 64 bits before it is compared.
    const Case cases[] = {{FORMAT_FLOAT32, (1 << 30) + 1},
                          {FORMAT_FLOAT64, std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) {
        ASSERT_TRUE(writer.OpenFile(path.c_str(), c.format));
        EXPECT_FALSE(writer.WriteSamples(&one, c.count)) << "format " << c.format;
        EXPECT_EQ(writer.GetBytesWritten(), 0);
        writer.CloseFile();
        EXPECT_TRUE(ReadWholeFile(path).empty());
    }
}

TEST_F(AudioFileWriterTest, CloseOfAClosedWriterReportsFalse) {
    EXPECT_FALSE(writer.CloseFile());
    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    EXPECT_TRUE(writer.CloseFile());
    EXPECT_FALSE(writer.IsOpen());
    // The result says whether there was an open file to close, so a second close is harmless and
    // returns false.
    EXPECT_FALSE(writer.CloseFile());
    EXPECT_STREQ(writer.GetFileName(), path.c_str()) << "the name outlives the close";
}

#ifndef _WIN32
// /dev/full fails every write: nothing is counted, and the writer keeps the failure with the
// system's reason.
TEST_F(AudioFileWriterTest, AFailedPlatformWriteStoresWriteFailedWithTheSystemsReason) {
    const double values[3] = {1, 2, 3};
    ASSERT_TRUE(writer.OpenFile("/dev/full", FORMAT_FLOAT64));
    // Starts at -1, a value no write reports, so the 0 below shows that the failed call did set
    // it.
    int32_t valuesWritten = -1;
    EXPECT_FALSE(writer.WriteSamples(values, 3, 1, valuesWritten));
    EXPECT_EQ(valuesWritten, 0);
    EXPECT_EQ(writer.GetBytesWritten(), 0);
    EXPECT_EQ(writer.GetErrorCode(), ERR_WRITE_FAILED);
    EXPECT_EQ(writer.GetSystemError(), ENOSPC);
    // A failed write does not close the file; that stays with the caller, who may also write
    // again.
    EXPECT_TRUE(writer.IsOpen());
}

// Format 2 with two values a sample is 4 bytes a sample. The values 1..10 are the bytes
// 01 00 02 00 ... 0A 00. A limit of 14 bytes lets the system take 3.5 samples of 5: the
// half sample is cut off again, and 3 whole samples (6 values, 12 bytes) count.
TEST_F(AudioFileWriterTest, AShortWriteKeepsOnlyWholeSamplesInTheFile) {
    const double values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_INT16));
    {
        // The limit holds as long as this object lives. The braces end it, so that the last write
        // of the test can succeed.
        FileSizeLimit limit(14);
        int32_t valuesWritten = -1;
        EXPECT_FALSE(writer.WriteSamples(values, 10, 2, valuesWritten));
        EXPECT_EQ(valuesWritten, 6);
        EXPECT_EQ(writer.GetBytesWritten(), 12);
        EXPECT_EQ(writer.GetErrorCode(), ERR_WRITE_FAILED);
        EXPECT_EQ(writer.GetSystemError(), 0) << "a short write has no system error";
        // Read while the writer is still open: the bytes are in the file after each write, without
        // waiting for a close.
        EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}));

        // At the limit the system refuses the write outright, with its reason.
        limit.Set(12);
        // Goes on at the seventh value, the first one not counted: 6 of the 10 were reported as
        // written. The file already has 12 bytes, so under the new limit not one more fits.
        EXPECT_FALSE(writer.WriteSamples(values + 6, 4, 2, valuesWritten));
        EXPECT_EQ(valuesWritten, 0);
        EXPECT_EQ(writer.GetSystemError(), EFBIG);
        EXPECT_EQ(writer.GetBytesWritten(), 12);
    }
    // The next write continues at the cut, in step with the samples.
    int32_t valuesWritten = -1;
    // Cutting the file is not enough, the write position must go back to 12 as well. Left at 14,
    // it would leave two zero bytes in the gap and shift every later sample.
    EXPECT_TRUE(writer.WriteSamples(values + 6, 4, 2, valuesWritten));
    EXPECT_EQ(valuesWritten, 4);
    EXPECT_EQ(writer.GetBytesWritten(), 20);
    writer.CloseFile();
    EXPECT_EQ(ReadWholeFile(path),
              (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}));
}

// Less than one whole sample reaches the file: nothing of it stays.
TEST_F(AudioFileWriterTest, AShortWriteOfLessThanASampleLeavesTheFileAsItWas) {
    const double values[4] = {-1, -2, -3, -4};
    ASSERT_TRUE(writer.OpenFile(path.c_str(), FORMAT_FLOAT32));
    int32_t valuesWritten = -1;
    ASSERT_TRUE(writer.WriteSamples(values, 2, 2, valuesWritten));
    // The first sample takes 8 bytes, and 5 of the next 8 still fit: the whole value -3 and one
    // byte of -4. Even the complete value must go, because what is kept is counted in samples of
    // two values.
    FileSizeLimit limit(8 + 5);
    EXPECT_FALSE(writer.WriteSamples(values + 2, 2, 2, valuesWritten));
    EXPECT_EQ(valuesWritten, 0);
    EXPECT_EQ(writer.GetBytesWritten(), 8);
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0xC0}));
}
#endif

#ifdef _WIN32
TEST_F(AudioFileWriterTest, DestroyingAnOpenWriterReleasesTheFile) {
    {
        // The inner scope ends the writer without a CloseFile, so the open that succeeds after it
        // shows that the destructor released the file.
        CAudioFileWriter scoped;
        ASSERT_TRUE(scoped.OpenFile(path.c_str(), FORMAT_INT16));
        EXPECT_FALSE(std::ifstream(path, std::ios::binary).is_open()) << "no other opener while open";
    }
    EXPECT_TRUE(std::ifstream(path, std::ios::binary).is_open());
}
#endif

// With no size cap a file may pass 2 GiB; the count must stay exact beyond 32 bits.
TEST_F(AudioFileWriterTest, TheByteCountStaysExactPastTwoGibibytes) {
    // Static, which keeps these 64 KiB off the stack.
    static const double block[8192] = {};
    constexpr int64_t kBlockBytes = sizeof block;
    // 2^31 / 65536 + 1 = 32769 writes, 2 147 549 184 bytes in all: one block past what a signed
    // 32-bit count can hold. The null device takes them without using disk space.
    constexpr int64_t kBlocks = (int64_t{1} << 31) / kBlockBytes + 1;
    ASSERT_TRUE(writer.OpenFile(kNullDevice, FORMAT_FLOAT64));
    for (int64_t i = 0; i < kBlocks; ++i) {
        ASSERT_TRUE(writer.WriteSamples(block, 8192));
    }
    EXPECT_EQ(writer.GetBytesWritten(), kBlocks * kBlockBytes);
    EXPECT_GT(writer.GetBytesWritten(), std::numeric_limits<int32_t>::max());
}

}  // namespace
