/*
 * Checks the program's info text: a fixed set of lines about build, command line, input, output
 * and serial port, followed on request by the stream's health block. Each test changes some of the
 * values from FirstStart, passes them through Build, and compares single lines after SplitCrLf or
 * searches the whole text. The values hold plain pointers to strings, so the strings must outlive
 * the call. The later tests fill the buffer to its limit and beyond.
 */
#include "app/info_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

InfoTextValues FirstStart() {
    // The fields are set by position: build date, command line, channels, file name, smallest and
    // largest size, format code, components per sample, rate and port line. The flag for the
    // stream's block is not among them, and the block stays off.
    return {"Oct 27 2002", "", 2, "audio.dat", 1024, 65536, 2, 2, 2500.0, "Serial port: COM1, open"};
}

// Each part between two CR LF pairs becomes an entry, empty ones included, so a text that ends
// with CR LF gives an empty last entry. The expected lists contain that entry, which makes a
// missing final line end show up.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(text.substr(start));  // what follows the last CR LF
    return lines;
}

std::string Build(const InfoTextValues& values) {
    char text[kInfoTextSize];
    const size_t length = BuildInfoText(values, text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

// The eight lines of a first start, then the serial port's line.
TEST(InfoText, FirstStartGivesEightLinesAndThePortsLine) {
    const std::vector<std::string> lines = SplitCrLf(Build(FirstStart()));
    const std::vector<std::string> expected = {
        "Ostrand utility by the Velmar developers",
        "     Experimental software with no warranty of any kind !",
        "Compiled: Oct 27 2002",
        "Cmd line: \"\"",
        "",
        "Audio input: from PIC on serial port, 2 channels.",
        "Output file: \"audio.dat\", min=1024, max=65536 BYTE",
        "Output: 16 bit integer, 2 component(s)/sample, 2500.0 samples/second",
        "Serial port: COM1, open",
        "",  // the text ends with CR LF
    };
    EXPECT_EQ(lines, expected);
}

// A format code, component count and rate with the line they must give. The rate is cut to one
// decimal, not rounded: 277.77 gives 277.7 and 0.47 gives 0.4. Codes without a name are printed as
// the number itself, negative ones too.
struct OutputLineCase {
    int32_t format;
    int32_t components;
    double rate;
    const char* line;
};

class InfoOutputLine : public testing::TestWithParam<OutputLineCase> {};

TEST_P(InfoOutputLine, NamesFormatComponentsAndTruncatedRate) {
    const OutputLineCase& c = GetParam();
    InfoTextValues values = FirstStart();
    values.outputFormat = c.format;
    values.componentsPerSample = c.components;
    values.decimatedRate = c.rate;
    const std::vector<std::string> lines = SplitCrLf(Build(values));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[7], c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoOutputLine,
    testing::Values(
        OutputLineCase{1, 2, 2500.0, "Output: 8 bit integer, 2 component(s)/sample, 2500.0 samples/second"},
        OutputLineCase{5, 4, 833.33, "Output: 32 bit float, 4 component(s)/sample, 833.3 samples/second"},
        OutputLineCase{6, 2, 277.77, "Output: 64 bit float, 2 component(s)/sample, 277.7 samples/second"},
        OutputLineCase{3, 2, 1250.0,
                       "Output: <unknown, code 3>, 2 component(s)/sample, 1250.0 samples/second"},
        OutputLineCase{0, 2, 0.004, "Output: <unknown, code 0>, 2 component(s)/sample, 0.0 samples/second"},
        OutputLineCase{-7, 2, 0.47,
                       "Output: <unknown, code -7>, 2 component(s)/sample, 0.4 samples/second"}));

TEST(InfoText, ShowsCommandLineOutputNameAndChannelWording) {
    InfoTextValues values = FirstStart();
    // Quotes within the command line are printed as they are, not escaped, and "1 channels" has no
    // singular form. The sizes are not checked against a range either, so -5 and 0 appear as
    // given.
    values.commandLine = "/ch=1 /of=\"my file.raw\"";
    values.outputFileName = "my file.raw";
    values.channelCount = 1;
    values.minFileSize = -5;
    values.maxFileSize = 0;
    const std::vector<std::string> lines = SplitCrLf(Build(values));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "Cmd line: \"/ch=1 /of=\"my file.raw\"\"");
    EXPECT_EQ(lines[5], "Audio input: from PIC on serial port, 1 channels.");
    EXPECT_EQ(lines[6], "Output file: \"my file.raw\", min=-5, max=0 BYTE");
}

// The longest values the settings allow, the longest port name and system message included,
// and the strings they point into.
struct LongestValues {
    const std::string longCommand = std::string(255, 'c');
    const std::string longName = std::string(255, 'n');
    // 361 characters in all: 80 for the port name, 255 for the message and 26 of fixed wording.
    const std::string longPortState =
        "Serial port: " + std::string(80, 'p') + ", not open (" + std::string(255, 'r') + ")";
    // Holds pointers into the strings above, set in the constructor's body when those strings
    // already exist. They are valid only as long as this object lives.
    InfoTextValues values = FirstStart();

    LongestValues() {
        values.commandLine = longCommand.c_str();
        values.outputFileName = longName.c_str();
        // INT32_MIN prints as -2147483648, at 11 characters the longest a 32-bit number gets. As a
        // format code it also brings in the longer wording for an unknown code.
        values.channelCount = INT32_MIN;
        values.minFileSize = INT32_MIN;
        values.maxFileSize = INT32_MIN;
        values.outputFormat = INT32_MIN;
        values.componentsPerSample = INT32_MIN;
        values.portState = longPortState.c_str();
    }
    // A copy's values would still point into the strings of the object it was made from, and would
    // dangle once that object is gone.
    LongestValues(const LongestValues&) = delete;
    LongestValues& operator=(const LongestValues&) = delete;
};

// The longest values must still leave the whole text inside the buffer.
TEST(InfoText, LongestValuesFitWithoutCutting) {
    LongestValues longest;
    InfoTextValues& values = longest.values;
    const std::string& longCommand = longest.longCommand;
    const std::string& longName = longest.longName;
    const std::string& longPortState = longest.longPortState;
    values.decimatedRate = 2500.0;
    const std::string text = Build(values);
    EXPECT_LT(text.size(), kInfoTextSize);
    EXPECT_NE(text.find(longCommand), std::string::npos);
    EXPECT_NE(text.find(longName), std::string::npos);
    EXPECT_NE(text.find("<unknown, code -2147483648>"), std::string::npos);
    EXPECT_NE(text.find(", 2500.0 samples/second\r\n"), std::string::npos);
    // The port's line comes last here, so finding it whole at the end shows that the long values
    // before it did not push it out of the buffer.
    EXPECT_TRUE(text.ends_with(longPortState + "\r\n"));
}

// The stream's block follows the lines above, which stay as they are, after an empty line.
TEST(InfoText, TheStreamBlockFollowsTheUnchangedLines) {
    InfoTextValues values = FirstStart();
    const std::string without = Build(values);
    values.showHealth = true;
    values.health.counts.framesDecoded = 75000;
    values.health.counts.lossEvents = 1;
    values.health.sinks.made = 30000;
    // 25904 written and 4096 lost make up the 30000 samples made. The hand-off has nothing off and
    // prints no such part; the archive wrote nothing and prints "off 30000".
    values.health.sinks.handOff.written = 25904;
    values.health.sinks.handOff.lost[static_cast<int>(SinkLossCause::NotConsumed)] = 4096;
    values.health.sinks.archive.off = 30000;
    values.health.rate = InputRateReading{RatePhase::Preliminary, 2525.0, 30.0};
    // With a nominal 2500 after decimation, the same as at the input, both rates come out alike:
    // 2500 * 2525 / 2500 = 2525.00.
    values.health.nominalDecimatedRate = 2500.0;
    const std::string with = Build(values);
    ASSERT_TRUE(with.starts_with(without));
    // The added part begins with the CR LF of the separating empty line, which gives the empty
    // first entry below.
    const std::vector<std::string> added = SplitCrLf(with.substr(without.size()));
    const std::vector<std::string> expected = {
        "",
        "Stream since start:",
        "Frames decoded: 75000, bytes skipped: 0, resyncs: 0",
        "Port failures: 0, reopenings: 0, away: 0.0 s",
        "Frames lost on the line: 0 with skipped bytes, about 0 with the port away, about 0 on a silent line, about 0 "
        "overrun in stalls",
        "Stalls (velmar did not run): 0",
        "Samples made: 30000",
        "Hand-off: written 25904, lost 4096 (not_consumed 4096)",
        "Archive: written 0, lost 0, off 30000",
        "Files handed over: 0, longest wait for the consumer: 0.0 s, not consumed: 0.0 s",
        "Input rate: 2525.00 Hz (+10000 ppm, +1.000 %), preliminary over 30 s, decimated 2525.00 "
        "samples/second",
        "Latest sample: none yet",
        "",
    };
    EXPECT_EQ(added, expected);
}

// The longest values with the stream's block at its longest still fit whole.
TEST(InfoText, LongestValuesWithTheStreamBlockFit) {
    LongestValues longest;
    InfoTextValues& values = longest.values;
    values.showHealth = true;
    const int64_t most = INT64_MAX;
    StreamCountValues& counts = values.health.counts;
    for (int64_t* count : {&counts.framesDecoded, &counts.bytesSkipped, &counts.resyncs, &counts.portFailures,
                           &counts.portReopenings, &counts.portAwayMs, &counts.samplesLost, &counts.lossEvents,
                           &counts.filesHandedOver, &counts.longestConsumerWaitMs, &counts.notConsumedMs,
                           &counts.framesLostSkipped, &counts.framesLostPortAway, &counts.framesLostSilent,
                           &values.health.sinks.made, &values.health.sinks.handOff.written,
                           &values.health.sinks.handOff.off, &values.health.sinks.archive.written,
                           &values.health.sinks.archive.off}) {
        *count = most;
    }
    for (int cause = 0; cause < kSinkLossCauses; ++cause) {
        values.health.sinks.handOff.lost[cause] = most / kSinkLossCauses;
        values.health.sinks.archive.lost[cause] = most / kSinkLossCauses;
    }
    values.health.rate = InputRateReading{RatePhase::Settled, 1e9, 120.0};
    values.health.nominalDecimatedRate = 2500.0;
    values.health.latest = LatestSample{most, SampleTime{true, most, most}};
    char block[kHealthBlockSize];
    // The block is formatted once more on its own from the same values; the info text must end
    // with exactly these characters.
    const size_t blockLength = FormatHealthBlock(values.health, "\r\n", block, sizeof block);
    const std::string text = Build(values);
    EXPECT_LT(text.size(), kInfoTextSize - 1);
    EXPECT_NE(text.find(longest.longPortState + "\r\n\r\nStream since start:"), std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string(block, blockLength)));
    EXPECT_NE(text.find(", decimated 1000000000.00 samples/second\r\nLatest sample: "), std::string::npos);
    EXPECT_TRUE(text.ends_with(" ms\r\n"));
}

// A command line or name longer than any the program keeps must still not run past the
// buffer: the text is cut and terminated.
TEST(InfoText, OverlongTextIsCutAtTheBuffer) {
    const std::string huge(4000, 'x');
    InfoTextValues values = FirstStart();
    values.commandLine = huge.c_str();
    values.outputFileName = huge.c_str();
    char text[kInfoTextSize];
    // Without this fill, a zero byte that happened to be in the buffer could pass for the
    // terminator.
    std::memset(text, 'z', sizeof(text));
    const size_t length = BuildInfoText(values, text);
    // Two texts of 4000 characters do not fit, and the returned length is what was written, not
    // what would have been needed.
    EXPECT_EQ(length, kInfoTextSize - 1);
    EXPECT_EQ(text[kInfoTextSize - 1], '\0');
    EXPECT_EQ(std::strlen(text), length);
}

}  // namespace
