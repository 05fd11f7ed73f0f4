#include "health/event_log_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/durable_file.h"
#include "scratch_directory.h"

namespace {

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct HalfCase {
    const char* name;
    std::string text;
    int64_t limit;
    size_t expectedStart;
};

void PrintTo(const HalfCase& c, std::ostream* os) {
    *os << c.name;
}

const HalfCase kHalfCases[] = {
    // 20 bytes, half of 20 is 10: byte 10 begins a line.
    {"CutOnALineStart", "aaaa\nbbbb\ncccc\ndddd\n", 20, 10},
    // 19 bytes, half of 16 is 8: from byte 11 (inside "bbbbbbbb") on to the next line, at 16.
    {"CutMovesToTheNextLine", "aaaaaa\nbbbbbbbb\ncc\n", 16, 16},
    // Half of 8 is 4: from byte 2 on, the line "cd" starts at 3.
    {"ShortLines", "ab\ncd\n", 8, 3},
    // One line longer than half the limit: nothing of it can be kept whole.
    {"NoWholeLineFits", std::string(20, 'a') + "\n", 20, 21},
    {"SmallerThanHalfKeepsAll", "ab\ncd\n", 100, 0},
};

class NewerHalf : public testing::TestWithParam<HalfCase> {};

TEST_P(NewerHalf, StartsAtTheFirstWholeLineOfTheNewerHalf) {
    const HalfCase& c = GetParam();
    EXPECT_EQ(NewerHalfStart(c.text.data(), c.text.size(), c.limit), c.expectedStart);
}

INSTANTIATE_TEST_SUITE_P(Health, NewerHalf, testing::ValuesIn(kHalfCases),
                         [](const testing::TestParamInfo<HalfCase>& info) { return info.param.name; });

TEST(EventLogFile, AppendsToWhatIsThereAndCreatesWhatIsNot) {
    ScratchDirectory dir;
    const std::string existing = dir.Path("existing.log");
    WriteText(existing, "an earlier run\n");
    EventLogFile log;
    log.SetPath(existing.c_str());
    ASSERT_TRUE(log.WriteLine("this run"));
    log.Close();
    EXPECT_EQ(ReadText(existing), "an earlier run\nthis run\n");

    const std::string fresh = dir.Path("fresh.log");
    log.SetPath(fresh.c_str());
    ASSERT_TRUE(log.WriteLine("first"));
    log.SetPath(fresh.c_str());  // closed and opened again: still appended
    ASSERT_TRUE(log.WriteLine("second"));
    log.Close();
    EXPECT_EQ(ReadText(fresh), "first\nsecond\n");
}

TEST(EventLogFile, EveryLineReachesTheFileAtOnce) {
    ScratchDirectory dir;
    const std::string path = dir.Path("events.log");
    EventLogFile log;
    log.SetPath(path.c_str());
    ASSERT_TRUE(log.WriteLine("one"));
    EXPECT_EQ(ReadText(path), "one\n") << "read while the log is still open";
    ASSERT_TRUE(log.WriteLine("two"));
    EXPECT_EQ(ReadText(path), "one\ntwo\n");
}

TEST(EventLogFile, WithoutAPathWritesNothing) {
    EventLogFile log;
    EXPECT_TRUE(log.WriteLine("nowhere"));
    EXPECT_STREQ(log.Path(), "");
}

// A line of the log as the trim reads it: its first word stands for the time stamp. 100 bytes
// with the line end.
std::string StampedLine(int number) {
    char stamp[8];
    std::snprintf(stamp, sizeof stamp, "t%02d ", number);
    return stamp + std::string(95, 'a');
}

std::string Lines(int first, int last) {
    std::string text;
    for (int number = first; number <= last; ++number) {
        text += StampedLine(number) + "\n";
    }
    return text;
}

// Lines of 100 bytes, a limit of 1000: the eleventh makes 1100 bytes, and the newest whole lines
// within 500 bytes stay (lines 7 to 11), followed by the line that tells what went, stamped as
// the line that caused the trim.
const char* const kTrimNote =
    "t11 event log trimmed to stay within 1000 bytes: the older 600 bytes (6 lines, from t01 to t06) were "
    "dropped\n";

TEST(EventLogFile, PastItsLimitKeepsOnlyTheNewerHalfInWholeLinesAndSaysWhatWent) {
    ScratchDirectory dir;
    const std::string path = dir.Path("bounded.log");
    EventLogFile log(1000);
    log.SetPath(path.c_str());
    for (int number = 1; number <= 10; ++number) {
        ASSERT_TRUE(log.WriteLine(StampedLine(number).c_str()));
    }
    EXPECT_EQ(ReadText(path), Lines(1, 10)) << "at the limit, not past it: all kept";
    ASSERT_TRUE(log.WriteLine(StampedLine(11).c_str()));
    EXPECT_EQ(ReadText(path), Lines(7, 11) + kTrimNote);
    ASSERT_TRUE(log.WriteLine(StampedLine(12).c_str()));
    EXPECT_EQ(ReadText(path), Lines(7, 11) + kTrimNote + Lines(12, 12)) << "appended behind the kept half";
    EXPECT_FALSE(std::filesystem::exists(path + kReplacementSuffix)) << "the new file is in place of the old";
}

#ifndef _WIN32
// The kept part goes into a new file that is renamed over the log: a reader that has the log
// open keeps the whole old file, which a cut in place would have emptied under it.
TEST(EventLogFile, TheTrimmedLogIsANewFileInPlaceOfTheOld) {
    ScratchDirectory dir;
    const std::string path = dir.Path("replaced.log");
    WriteText(path, Lines(1, 10));
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    EventLogFile log(1000);
    log.SetPath(path.c_str());
    ASSERT_TRUE(log.WriteLine(StampedLine(11).c_str()));
    EXPECT_EQ(ReadText(path), Lines(7, 11) + kTrimNote);
    const std::string seenByTheReader((std::istreambuf_iterator<char>(reader)),
                                      std::istreambuf_iterator<char>());
    EXPECT_EQ(seenByTheReader, Lines(1, 11)) << "the old file was changed in place";
}

// The new file cannot be made: a folder stands under its name. The log stays whole, and the
// next line, once the folder is gone, trims.
TEST(EventLogFile, ATrimThatFailsLeavesTheLogWhole) {
    ScratchDirectory dir;
    const std::string path = dir.Path("whole.log");
    EventLogFile log(1000);
    log.SetPath(path.c_str());
    for (int number = 1; number <= 10; ++number) {
        ASSERT_TRUE(log.WriteLine(StampedLine(number).c_str()));
    }
    std::filesystem::create_directory(path + kReplacementSuffix);
    EXPECT_TRUE(log.WriteLine(StampedLine(11).c_str())) << "the line itself reached the log";
    EXPECT_EQ(ReadText(path), Lines(1, 11)) << "a failed trim must leave the log as it was";
    EXPECT_NE(log.LastError(), 0) << "the system's reason is kept";
    std::filesystem::remove(path + kReplacementSuffix);
    ASSERT_TRUE(log.WriteLine(StampedLine(12).c_str()));
    EXPECT_EQ(
        ReadText(path),
        Lines(8, 12) +
            "t12 event log trimmed to stay within 1000 bytes: the older 700 bytes (7 lines, from t01 to "
            "t07) were dropped\n");
}
#endif

// An existing log counts: 36 bytes there, an 11-byte line makes 47 past 40; the part from byte
// 27 on is kept from its first line start, byte 31 ("t3 a").
TEST(EventLogFile, CountsWhatAnEarlierRunLeft) {
    ScratchDirectory dir;
    const std::string path = dir.Path("earlier.log");
    WriteText(path, "t1 3456789abcdefghi\nt2 3456789\nt3 a\n");  // 20 + 11 + 5 = 36 bytes
    EventLogFile log(40);
    log.SetPath(path.c_str());
    ASSERT_TRUE(log.WriteLine("t4 line 12"));
    EXPECT_EQ(ReadText(path),
              "t3 a\nt4 line 12\nt4 event log trimmed to stay within 40 bytes: the older 31 bytes (2 lines, "
              "from t1 to t2) were dropped\n");
}

TEST(EventLogFile, AFailureIsAResultAndTheNextLineTriesAgain) {
    ScratchDirectory dir;
    const std::string folder = dir.Path("not-yet");
    const std::string path = folder + "/events.log";
    EventLogFile log;
    log.SetPath(path.c_str());
    EXPECT_FALSE(log.WriteLine("lost"));
    EXPECT_NE(log.LastError(), 0) << "the system's reason is kept";
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(log.WriteLine("written"));
    log.Close();
    EXPECT_EQ(ReadText(path), "written\n");
}

}  // namespace
