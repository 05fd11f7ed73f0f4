#include "health/event_log_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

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

// Lines of 10 bytes with their line end, a limit of 40: the fifth line makes 50 bytes, and the
// newest whole lines within 20 bytes stay (lines 4 and 5).
TEST(EventLogFile, PastItsLimitKeepsOnlyTheNewerHalfInWholeLines) {
    ScratchDirectory dir;
    const std::string path = dir.Path("bounded.log");
    EventLogFile log(40);
    log.SetPath(path.c_str());
    for (const char* line : {"line 0001", "line 0002", "line 0003", "line 0004"}) {
        ASSERT_TRUE(log.WriteLine(line));
    }
    EXPECT_EQ(ReadText(path).size(), 40u) << "at the limit, not past it: all kept";
    ASSERT_TRUE(log.WriteLine("line 0005"));
    EXPECT_EQ(ReadText(path), "line 0004\nline 0005\n");
    ASSERT_TRUE(log.WriteLine("line 0006"));
    EXPECT_EQ(ReadText(path), "line 0004\nline 0005\nline 0006\n") << "appended behind the kept half";
}

// An existing log counts: 35 bytes there, a 12-byte line makes 47 past 40; the part from byte
// 27 on is kept from its first line start, byte 31 ("xyz").
TEST(EventLogFile, CountsWhatAnEarlierRunLeft) {
    ScratchDirectory dir;
    const std::string path = dir.Path("earlier.log");
    WriteText(path, "0123456789abcdefghi\n0123456789\nxyz\n");  // 20 + 11 + 4 = 35 bytes
    EventLogFile log(40);
    log.SetPath(path.c_str());
    ASSERT_TRUE(log.WriteLine("new line 12"));
    EXPECT_EQ(ReadText(path), "xyz\nnew line 12\n");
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
