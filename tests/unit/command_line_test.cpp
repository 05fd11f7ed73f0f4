/*
 * Drives the command-line parser with option texts and checks the globals it writes: settings,
 * acquisitionState and lastStatus. Most expectations sit in tables; an option case edits a copy of
 * the state taken before the parse, so fields the option should leave alone are compared too.
 * Starting a program, quitting and asking for the own path go through processOperations, which the
 * fixture swaps for fakes that record into the running test's requests. As the state is global and
 * a parse builds on what is there, the fixture resets it around each test, and the loops over
 * several texts reset it between texts. The file-name copier, the outline of a text and the real
 * own-path operation are tested without that fixture.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/option_report.h"
#include "base/settings.h"
#include "health/event_notes.h"
#include "output/status_codes.h"
#include "platform/process.h"
#include "serial/frame_decoder.h"

namespace {

// Sizes beyond 32 bits are expected to stop at these bounds instead of wrapping: "/maxsize=1e12"
// ends at 2147483647 and "/minsize=-1e12" at -2147483648.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Everything the parser may write.
struct ParserState {
    CaptureSettings settings;
    // The initial values here match what ResetParserState stores, but CaptureParserState
    // overwrites them all, so they reach no comparison.
    int32_t chunkSize = 2048;
    int32_t dcRejectMode = 1;
    StatusCode status = 0;
};

// Copies the globals by value, so the result keeps its contents while a later parse changes them.
// Taken before a parse it is the base of the expected state, taken after it the actual one.
ParserState CaptureParserState() {
    ParserState state;
    state.settings = settings;
    // The struct copy above has already filled this member; the accessor's value replaces it, so
    // the comparison rests on what LoadSignedSamples reports, as it does in the tests that read
    // the value directly.
    state.settings.signedSamples = LoadSignedSamples();
    state.chunkSize = acquisitionState.chunkSize.load();
    state.dcRejectMode = acquisitionState.dcRejectMode.load();
    state.status = lastStatus;
    return state;
}

// Compares member by member with EXPECT, so one mismatch names its field and does not hide the
// others. A setting added to CaptureSettings needs a line here as well, otherwise a parser that
// changes it by mistake passes unnoticed. Names are compared as strings: bytes left behind the
// terminator by an earlier, longer name do not count.
void ExpectSameState(const ParserState& actual, const ParserState& expected) {
    const CaptureSettings& a = actual.settings;
    const CaptureSettings& e = expected.settings;
    EXPECT_EQ(a.showMode, e.showMode);
    EXPECT_STREQ(a.outputFileName, e.outputFileName);
    EXPECT_STREQ(a.tempFileName, e.tempFileName);
    EXPECT_EQ(a.outputFormat, e.outputFormat);
    EXPECT_EQ(a.minFileSize, e.minFileSize);
    EXPECT_EQ(a.maxFileSize, e.maxFileSize);
    EXPECT_EQ(a.displayMode, e.displayMode);
    EXPECT_EQ(a.channelCount, e.channelCount);
    // Exact comparison without a tolerance: the infinities of the overflow cases equal themselves,
    // and the smallest subnormal is told apart from 0. A NaN would fail here even against itself.
    EXPECT_EQ(a.outputGain, e.outputGain);
    EXPECT_EQ(a.signedSamples, e.signedSamples);
    EXPECT_EQ(a.decimationFactor, e.decimationFactor);
    EXPECT_EQ(a.centerFrequency, e.centerFrequency);
    EXPECT_STREQ(a.portName, e.portName);
    EXPECT_STREQ(a.logFileName, e.logFileName);
    EXPECT_STREQ(a.metricsFileName, e.metricsFileName);
    EXPECT_EQ(a.handOffMetadata, e.handOffMetadata);
    EXPECT_STREQ(a.archiveFolder, e.archiveFolder);
    EXPECT_EQ(a.archiveRotateSeconds, e.archiveRotateSeconds);
    EXPECT_EQ(a.archiveKeepDays, e.archiveKeepDays);
    EXPECT_EQ(a.archiveKeepBytes, e.archiveKeepBytes);
    EXPECT_EQ(a.handOff, e.handOff);
    EXPECT_EQ(a.windowRect.left, e.windowRect.left);
    EXPECT_EQ(a.windowRect.top, e.windowRect.top);
    EXPECT_EQ(a.windowRect.right, e.windowRect.right);
    EXPECT_EQ(a.windowRect.bottom, e.windowRect.bottom);
    EXPECT_EQ(actual.chunkSize, expected.chunkSize);
    EXPECT_EQ(actual.dcRejectMode, expected.dcRejectMode);
    EXPECT_EQ(actual.status, expected.status);
}

// What the process seam was asked to do.
struct ProcessRequests {
    const char* ownPath = nullptr;  // null: the platform cannot tell
    bool startFails = false;        // the platform cannot start the program
    std::vector<std::string> startedCommands;
    std::vector<int> quitCodes;
};

// The fakes are plain functions without a context argument, so they find the running test's
// records through this pointer. It is set from SetUp to TearDown, and a fake may be called only in
// between.
ProcessRequests* recorded = nullptr;

// Keeps the same contract the OwnExecutablePath tests demand of the real operation: the path fits
// whole with its terminator, or the buffer becomes an empty string and the result is false. With a
// size of 9 a path of 8 characters passes and one of 9 is refused. The size must be at least 1,
// since the failing branch writes path[0].
bool FakeOwnPath(char* path, size_t size) {
    if (recorded->ownPath == nullptr || std::strlen(recorded->ownPath) >= size) {
        path[0] = '\0';
        return false;
    }
    std::strcpy(path, recorded->ownPath);
    return true;
}

bool FakeStart(const char* commandLine) {
    // Recorded before the outcome is decided, so a refused start still appears in the list; the
    // StartRefused case expects its command there.
    recorded->startedCommands.emplace_back(commandLine);
    return !recorded->startFails;
}

// Returns to the parser instead of ending the process, which lets a test check that the parser
// applied nothing more after asking to quit.
void FakeQuit(int exitCode) {
    recorded->quitCodes.push_back(exitCode);
}

// Every test starts from the program-start values and a process seam that only records,
// and puts everything back afterwards.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        ResetParserState();
        // Has to come before the next line: saved later, the fakes themselves would be put back by
        // TearDown and stay in place for the tests that follow.
        savedOperations = processOperations;
        processOperations = {FakeOwnPath, FakeStart, FakeQuit};
        recorded = &requests;
    }

    void TearDown() override {
        processOperations = savedOperations;
        // The records belong to the fixture object, which is destroyed after this call, so the
        // pointer must not outlive it.
        recorded = nullptr;
        ResetParserState();
    }

    // Static and free of the seam, so a test can also call it in the middle of a loop. That is
    // needed because a parse clears neither the status nor the settings of the text before it;
    // without the reset one case would start from the leavings of another.
    static void ResetParserState() {
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(2048);
        acquisitionState.dcRejectMode.store(1);
        lastStatus = 0;
    }

    // GoogleTest builds a new fixture object for each test, so the lists start empty without being
    // cleared. A test that needs an own path or a refused start sets it here before it parses.
    ProcessRequests requests;
    ProcessOperations savedOperations{};
};

// ---------------------------------------------------------------------------------------
// Option texts against the state they leave. Each case names only what differs from the
// program-start values; every other field must keep its value.

struct OptionCase {
    // Also becomes the last part of the test's name through the generator given to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique in its table and made of letters and digits.
    const char* name;
    // An owned string rather than a pointer, because the long texts are put together at run time
    // with Repeat.
    std::string text;
    // Receives the state captured before the parse and changes it into the expected one. A plain
    // function pointer takes lambdas only if they capture nothing, so a case has to spell out its
    // values itself.
    void (*expect)(ParserState& expected);
};

// Test names in listings show the case's name rather than its bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// For texts that must end where they began, either because nothing is stored or because a later
// option takes back an earlier one, as in "/meta=1 /meta=0".
void Nothing(ParserState&) {}

// Makes names around the length limits, and digit strings whose value lies beyond the range of a
// double.
std::string Repeat(char c, size_t count) {
    return std::string(count, c);
}

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring in beside the one from CommandLineTest.
class ParseOptions : public CommandLineTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(ParseOptions, LeavesExactlyTheExpectedState) {
    const OptionCase& c = GetParam();
    // Must be taken before the parse. Taken after it, the copy would already contain whatever the
    // parser changed, and an unwanted change would compare equal.
    ParserState expected = CaptureParserState();
    c.expect(expected);

    ParseCommandLine(c.text.c_str());

    ExpectSameState(CaptureParserState(), expected);
    // No text in the table asks for a restart or an exit, so a token wrongly matched as "/fs" or
    // "/quit" shows up here even if the settings happen to agree.
    EXPECT_TRUE(requests.startedCommands.empty());
    EXPECT_TRUE(requests.quitCodes.empty());
}

// Some cases first move a field away from its start value, since setting it to that value alone
// would prove nothing. The format starts at 2, so "/dt=5 /dt=2" has to bring it back from 5; the
// DC mode starts at 1, so a bare "/dc_reject" is tried after "/dc_reject=0".
const OptionCase kOptionCases[] = {
    // Empty texts and separators.
    {"Empty", "", Nothing},
    {"BlanksOnly", "    ", Nothing},
    {"TabIsNotASeparator", "/ch=1\t/ch=2", [](ParserState& e) { e.settings.channelCount = 1; }},
    {"TextAfterTheValueIgnored", "/ch=1xyz", [](ParserState& e) { e.settings.channelCount = 1; }},
    {"LaterOptionOverrides", "/ch=1 /dt=1 /ch=2 /dt=6", [](ParserState& e) { e.settings.outputFormat = 6; }},
    {"EqualsIsOptional", "/ch1", [](ParserState& e) { e.settings.channelCount = 1; }},

    // Unknown tokens.
    {"UpperCaseOption", "/CH=1", [](ParserState& e) { e.status = ERR_UNKNOWN_COMMAND; }},
    {"NoSlash", "ch=1", [](ParserState& e) { e.status = ERR_UNKNOWN_COMMAND; }},
    {"UnknownThenKnown", "/bogus /ch=1",
     [](ParserState& e) {
         // An unknown token costs only itself: it sets the status, and the parse goes on with the
         // next token.
         e.status = ERR_UNKNOWN_COMMAND;
         e.settings.channelCount = 1;
     }},

    // Prefix quirks.
    {"ChannelsIsChWithATextValue", "/channels=1", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"ChunkBeforeCh", "/chunk=300", [](ParserState& e) { e.chunkSize = 300; }},
    {"IntegerAfterABlank", "/ch=1 /ch 2", [](ParserState& e) { e.status = ERR_UNKNOWN_COMMAND; }},
    {"RealAfterABlank", "/gain 2", [](ParserState& e) { e.settings.outputGain = 2.0; }},
    {"FileNameAfterABlankIsEmpty", "/of audio.x",
     [](ParserState& e) {
         // The blank ends the name at once, so the output name becomes empty. With no suffix to
         // replace, ".tmp" is appended to that empty name, and "audio.x" is then read as a token
         // of its own, which is no option.
         std::strcpy(e.settings.outputFileName, "");
         std::strcpy(e.settings.tempFileName, ".tmp");
         e.status = ERR_UNKNOWN_COMMAND;
     }},
    {"TestSignalConsumesItsNumber", "/testsig 3", Nothing},

    // Values that are missing.
    {"GainWithoutValue", "/gain", [](ParserState& e) { e.settings.outputGain = 0.0; }},
    {"SignedWithoutValue", "/signed=3 /signed", Nothing},
    {"ShowWithoutValue", "/show", [](ParserState& e) { e.settings.showMode = 7; }},
    {"GainFollowedByAnOption", "/gain /ch=1",
     [](ParserState& e) {
         // The missing number reads as 0, and the search for it must not swallow the next option.
         // Compare "/gain 2", where the number behind the blank does belong to the gain.
         e.settings.outputGain = 0.0;
         e.settings.channelCount = 1;
     }},

    // "/show".
    {"ShowZero", "/show=0", [](ParserState& e) { e.settings.showMode = 7; }},
    {"ShowOne", "/show=1", [](ParserState& e) { e.settings.showMode = 1; }},
    {"ShowTwo", "/show=2", [](ParserState& e) { e.settings.showMode = 8; }},
    {"ShowThree", "/show=3", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},

    // Reals truncated to integers.
    {"DisplayTruncated", "/display=2.9", [](ParserState& e) { e.settings.displayMode = 2; }},
    {"DisplayTruncatedTowardZero", "/display=-2.9", [](ParserState& e) { e.settings.displayMode = -2; }},
    {"DisplayNaN", "/display=7 /display=nan", Nothing},
    {"SignedTruncated", "/signed=1.9", [](ParserState& e) { e.settings.signedSamples = 1; }},
    {"SignedBelowOneIsOff", "/signed=-0.5", Nothing},

    // Integer ranges.
    {"SampleRateAlwaysRefused", "/sr=2500", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"DecimationInRange", "/dec=9", [](ParserState& e) { e.settings.decimationFactor = 9; }},
    {"DecimationLargest", "/dec=531441", [](ParserState& e) { e.settings.decimationFactor = 531441; }},
    {"DecimationAboveLargest", "/dec=531442", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"DecimationZero", "/dec=0", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"DecimationSignedPlus", "/dec=+3", [](ParserState& e) { e.settings.decimationFactor = 3; }},
    {"DecimationDoubleSign", "/dec=--3", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"ChunkTooSmall", "/dt=1 /chunk=100",
     [](ParserState& e) {
         // 100 lies below the smallest chunk of 256, so the chunk size keeps its value, while the
         // format accepted earlier in the same text stands.
         e.settings.outputFormat = 1;
         e.status = ERR_ILLEGAL_PARAMETER;
     }},
    {"ChunkSmallest", "/chunk=256", [](ParserState& e) { e.chunkSize = 256; }},
    {"ChunkLargest", "/chunk=4096", [](ParserState& e) { e.chunkSize = 4096; }},
    {"ChunkTooLarge", "/chunk=4097", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"ChannelsOne", "/ch=1", [](ParserState& e) { e.settings.channelCount = 1; }},
    {"ChannelsThree", "/ch=3", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},

    // Integers beyond 32 bits saturate before the option's own check, also where long
    // has 64 bits (2^32 + 9 must not wrap to 9).
    {"IntegerFarAboveRange", "/dec=99999999999", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"IntegerThatWouldWrapIntoRange", "/dec=4294967305",
     [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"NegativeIntegerThatWouldWrap", "/ch=-4294967295",
     [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},

    // "/dt" takes the four format codes of the writer only.
    {"FormatEightBit", "/dt=1", [](ParserState& e) { e.settings.outputFormat = 1; }},
    {"FormatSixteenBit", "/dt=5 /dt=2", [](ParserState& e) { e.settings.outputFormat = 2; }},
    {"FormatFloat", "/dt=5", [](ParserState& e) { e.settings.outputFormat = 5; }},
    {"FormatDouble", "/dt=6", [](ParserState& e) { e.settings.outputFormat = 6; }},
    {"FormatZero", "/dt=0", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"FormatThree", "/dt=3", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"FormatFour", "/dt=4", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"FormatSeven", "/dt=7", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"FormatRejectedKeepsEarlier", "/dt=6 /dt=3",
     [](ParserState& e) {
         // The refused 3 leaves the 6 alone; it does not bring back the start value 2.
         e.settings.outputFormat = 6;
         e.status = ERR_ILLEGAL_PARAMETER;
     }},

    // Reals.
    {"CenterFrequency", "/fc=1250.5", [](ParserState& e) { e.settings.centerFrequency = 1250.5; }},
    {"CenterFrequencyExponent", "/fc=-3e2", [](ParserState& e) { e.settings.centerFrequency = -300.0; }},
    {"GainExponent", "/gain=0.5e1", [](ParserState& e) { e.settings.outputGain = 5.0; }},
    {"GainLeadingPoint", "/gain=.25", [](ParserState& e) { e.settings.outputGain = 0.25; }},
    {"GainIncompleteExponent", "/gain=2e", [](ParserState& e) { e.settings.outputGain = 2.0; }},
    {"GainHexadecimal", "/gain=0x1.8p1", [](ParserState& e) { e.settings.outputGain = 3.0; }},
    {"GainHexPrefixWithoutDigits", "/gain=0x", [](ParserState& e) { e.settings.outputGain = 0.0; }},
    {"GainInfinity", "/gain=-INF", [](ParserState& e) { e.settings.outputGain = -HUGE_VAL; }},
    {"GainOverflow", "/gain=1e400", [](ParserState& e) { e.settings.outputGain = HUGE_VAL; }},
    {"GainOverflowSmallExponent", "/gain=1" + Repeat('0', 400) + "e-10",
     [](ParserState& e) { e.settings.outputGain = HUGE_VAL; }},
    {"GainHexOverflow", "/gain=0x1p5000", [](ParserState& e) { e.settings.outputGain = HUGE_VAL; }},
    {"GainUnderflow", "/gain=1e-400", [](ParserState& e) { e.settings.outputGain = 0.0; }},
    {"GainUnderflowManyZeros", "/gain=0." + Repeat('0', 400) + "1e50",
     [](ParserState& e) { e.settings.outputGain = 0.0; }},
    {"GainSubnormal", "/gain=4.9406564584124654e-324",
     [](ParserState& e) { e.settings.outputGain = std::numeric_limits<double>::denorm_min(); }},

    // Sizes and their bounds.
    {"SizeKilo", "/minsize=2k", [](ParserState& e) { e.settings.minFileSize = 2048; }},
    {"SizeKiloUpperCaseFraction", "/maxsize=1.5K /minsize=0",
     [](ParserState& e) {
         // 1.5 * 1024 = 1536: the unit is applied before the fraction is cut off, as cutting first
         // would give 1024.
         e.settings.maxFileSize = 1536;
         e.settings.minFileSize = 0;
     }},
    {"SizeTruncated", "/maxsize=99999.9", [](ParserState& e) { e.settings.maxFileSize = 99999; }},
    {"MaxRaisedToMin", "/maxsize=100 /minsize=500",
     [](ParserState& e) {
         // The raise belongs to the end of the parse. The minimum starts at 1024, so raising as
         // soon as "/maxsize=100" is read would give 1024, and the later "/minsize=500" would not
         // lower it again. Raised after the whole text, the maximum ends at 500.
         e.settings.maxFileSize = 500;
         e.settings.minFileSize = 500;
     }},
    // 0 or less sets no limit: never raised to the minimum.
    {"MaxZeroIsNoLimit", "/maxsize=0", [](ParserState& e) { e.settings.maxFileSize = 0; }},
    {"MaxNegativeIsNoLimit", "/maxsize=-5 /minsize=2k",
     [](ParserState& e) {
         // The minimum of 2048 would lift any positive maximum below it, but -5 means no limit and
         // has to survive the final step unchanged.
         e.settings.maxFileSize = -5;
         e.settings.minFileSize = 2048;
     }},
    {"SizeSaturatesHigh", "/maxsize=1e12", [](ParserState& e) { e.settings.maxFileSize = kInt32Max; }},
    {"KiloSizeSaturatesHigh", "/maxsize=3000000k",
     [](ParserState& e) { e.settings.maxFileSize = kInt32Max; }},
    {"SizeSaturatesLow", "/minsize=-1e12", [](ParserState& e) { e.settings.minFileSize = kInt32Min; }},

    // File names.
    {"QuotedNameWithBlank", "/of=\"my file.dat\" /ch=1",
     [](ParserState& e) {
         // The quotation marks are not part of the name, and the parse resumes behind the closing
         // one, so "/ch=1" still counts. The derived name keeps the blank.
         std::strcpy(e.settings.outputFileName, "my file.dat");
         std::strcpy(e.settings.tempFileName, "my file.tmp");
         e.settings.channelCount = 1;
     }},
    {"PortName", "/port=COM7", [](ParserState& e) { std::strcpy(e.settings.portName, "COM7"); }},
    {"PortNameCutAt80", "/port=" + Repeat('p', 90),
     [](ParserState& e) { std::strcpy(e.settings.portName, Repeat('p', 80).c_str()); }},
    {"OutputNameCutAt255", "/of=" + Repeat('n', 300),
     [](ParserState& e) {
         // The output name keeps 255 of its 300 characters. It has no dot, so ".tmp" is appended,
         // and the stem gives way to make room: 251 + 4 = 255.
         std::strcpy(e.settings.outputFileName, Repeat('n', 255).c_str());
         std::strcpy(e.settings.tempFileName, (Repeat('n', 251) + ".tmp").c_str());
     }},

    // The event log's file.
    {"LogFile", "/log=run.log", [](ParserState& e) { std::strcpy(e.settings.logFileName, "run.log"); }},
    {"LogFileQuotedWithBlank", "/log=\"my logs/run 1.log\" /ch=1",
     [](ParserState& e) {
         std::strcpy(e.settings.logFileName, "my logs/run 1.log");
         e.settings.channelCount = 1;
     }},
    {"LogFileWithoutEquals", "/logrun.log",
     [](ParserState& e) { std::strcpy(e.settings.logFileName, "run.log"); }},
    {"LogFileEmptySwitchesTheLogOff", "/log=run.log /log=", Nothing},
    {"LogFileCutAt255", "/log=" + Repeat('l', 300),
     [](ParserState& e) { std::strcpy(e.settings.logFileName, Repeat('l', 255).c_str()); }},
    {"LogFileLeavesTheOutputNames", "/of=x.dat /log=x.log",
     [](ParserState& e) {
         // The temporary name follows the output name, not the file name read last: a derivation
         // from "/log" would have to change x.tmp's source, and neither output name may move.
         std::strcpy(e.settings.outputFileName, "x.dat");
         std::strcpy(e.settings.tempFileName, "x.tmp");
         std::strcpy(e.settings.logFileName, "x.log");
     }},
    {"LogUpperCaseUnknown", "/LOG=x.log", [](ParserState& e) { e.status = ERR_UNKNOWN_COMMAND; }},

    // The metrics file.
    {"MetricsFile", "/metrics=/var/lib/node/velmar.prom",
     [](ParserState& e) { std::strcpy(e.settings.metricsFileName, "/var/lib/node/velmar.prom"); }},
    {"MetricsFileQuotedWithBlank", "/metrics=\"my metrics/ttyUSB0.prom\" /ch=1",
     [](ParserState& e) {
         std::strcpy(e.settings.metricsFileName, "my metrics/ttyUSB0.prom");
         e.settings.channelCount = 1;
     }},
    {"MetricsFileEmptySwitchesThemOff", "/metrics=v.prom /metrics=", Nothing},
    {"MetricsFileCutAt255", "/metrics=" + Repeat('m', 300),
     [](ParserState& e) { std::strcpy(e.settings.metricsFileName, Repeat('m', 255).c_str()); }},
    {"MetricsFileBesideTheLogAndSizes", "/minsize=2k /metrics=v.prom /maxsize=4k /log=v.log",
     [](ParserState& e) {
         // "/minsize", "/metrics" and "/maxsize" are mixed to show that each still reaches its own
         // field. 2k is 2048 and 4k is 4096, so the maximum already lies above the minimum and is
         // not raised.
         std::strcpy(e.settings.metricsFileName, "v.prom");
         std::strcpy(e.settings.logFileName, "v.log");
         e.settings.minFileSize = 2048;
         e.settings.maxFileSize = 4096;
     }},

    // The hand-off's metadata files.
    {"MetadataOn", "/meta=1", [](ParserState& e) { e.settings.handOffMetadata = 1; }},
    {"MetadataOffAgain", "/meta=1 /meta=0", Nothing},
    {"MetadataBesideTheMetricsFile", "/metrics=v.prom /meta1",
     [](ParserState& e) {
         // "/metrics" and "/meta" share their first four characters, so each must be told apart by
         // what follows. "/meta1" also shows that the equals sign may be left out here.
         std::strcpy(e.settings.metricsFileName, "v.prom");
         e.settings.handOffMetadata = 1;
     }},
    {"MetadataTwoRejected", "/meta=2", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    // A word reads as 0, as for every number.
    {"MetadataWordReadsAsOff", "/meta=1 /meta=yes", Nothing},

    // The archive.
    {"ArchiveFolder", "/archive=/var/lib/velmar/archive",
     [](ParserState& e) { std::strcpy(e.settings.archiveFolder, "/var/lib/velmar/archive"); }},
    {"ArchiveFolderQuotedWithBlank", "/archive=\"my archive\" /ch=1",
     [](ParserState& e) {
         // Of the names, only the output name has a derived companion, so the temporary name must
         // keep its start value here.
         std::strcpy(e.settings.archiveFolder, "my archive");
         e.settings.channelCount = 1;
     }},
    {"ArchiveEmptySwitchesItOff", "/archive=a /archive=", Nothing},
    {"RotateTenSeconds", "/rotate=10", [](ParserState& e) { e.settings.archiveRotateSeconds = 10; }},
    {"RotateADay", "/rotate=86400", [](ParserState& e) { e.settings.archiveRotateSeconds = 86400; }},
    {"RotateZeroRejected", "/rotate=0", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"RotateBeyondADayRejected", "/rotate=86401", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"KeepThirtyDays", "/keep=30", [](ParserState& e) { e.settings.archiveKeepDays = 30; }},
    {"KeepZeroKeepsAll", "/keep=30 /keep=0", Nothing},
    {"KeepNegativeRejected", "/keep=-1", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"KeepSizeInBytes", "/keepsize=5000", [](ParserState& e) { e.settings.archiveKeepBytes = 5000; }},
    {"KeepSizeUnits", "/keepsize=1.5k", [](ParserState& e) { e.settings.archiveKeepBytes = 1536; }},
    {"KeepSizeGiB", "/keepsize=20G", [](ParserState& e) { e.settings.archiveKeepBytes = int64_t{20} << 30; }},
    {"KeepSizeTiBLowerCase", "/keepsize=2t", [](ParserState& e) { e.settings.archiveKeepBytes = int64_t{2} << 40; }},
    {"KeepSizeBesideKeep", "/keepsize=3M /keep=2",
     [](ParserState& e) {
         // "/keep" is the beginning of "/keepsize", so the longer name has to be recognised first,
         // or "/keepsize=3M" would be read as a number of days. 3 << 20 is 3145728 and fits an
         // int; the cases with G and t widen to 64 bits before they shift.
         e.settings.archiveKeepBytes = 3 << 20;
         e.settings.archiveKeepDays = 2;
     }},
    {"KeepSizeNegativeRejected", "/keepsize=-1M", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"KeepSizeWithoutNumberRejected", "/keepsize=G", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"KeepSizeBeyondRangeRejected", "/keepsize=1e30", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"HandOffOff", "/handoff=0", [](ParserState& e) { e.settings.handOff = 0; }},
    {"HandOffTwoRejected", "/handoff=2", [](ParserState& e) { e.status = ERR_ILLEGAL_PARAMETER; }},
    {"ArchiveBesideTheOthers", "/archive=arch /rotate=600 /keep=7 /handoff=0 /meta=1",
     [](ParserState& e) {
         // 600 seconds and 7 days lie inside their ranges. The metadata switch is stored even
         // though the hand-off is switched off in the same text: the two options do not influence
         // each other.
         std::strcpy(e.settings.archiveFolder, "arch");
         e.settings.archiveRotateSeconds = 600;
         e.settings.archiveKeepDays = 7;
         e.settings.handOff = 0;
         e.settings.handOffMetadata = 1;
     }},

    // Derived temporary names.
    {"TempFromDat", "/of=x.dat /of=audio.dat", Nothing},
    {"TempFromTmp", "/of=x.tmp",
     [](ParserState& e) {
         // Replacing the suffix by ".tmp" would give the output name itself, and both would mean
         // one file. Such a name therefore gets ".tem".
         std::strcpy(e.settings.outputFileName, "x.tmp");
         std::strcpy(e.settings.tempFileName, "x.tem");
     }},
    {"TempFromUpperCaseTmp", "/of=x.TMP",
     [](ParserState& e) {
         // Only the lower-case ".tmp" leads to ".tem"; ".TMP" is replaced like any other suffix.
         std::strcpy(e.settings.outputFileName, "x.TMP");
         std::strcpy(e.settings.tempFileName, "x.tmp");
     }},
    {"TempWithoutDot", "/of=capture",
     [](ParserState& e) {
         std::strcpy(e.settings.outputFileName, "capture");
         std::strcpy(e.settings.tempFileName, "capture.tmp");
     }},
    // Only the file-name part has a suffix; either slash ends a folder's name.
    {"TempDotInDirectory", "/of=data.d\\capture",
     [](ParserState& e) {
         // The only dot belongs to the folder. Cutting there would give "data.tmp", outside the
         // folder and without the name "capture", so the name counts as having no suffix and
         // ".tmp" is appended.
         std::strcpy(e.settings.outputFileName, "data.d\\capture");
         std::strcpy(e.settings.tempFileName, "data.d\\capture.tmp");
     }},
    {"TempDotInPosixHome", "/of=/home/john.smith/cap/audio",
     [](ParserState& e) {
         // The same rule with forward slashes: a dot in a folder higher up must not cost the rest
         // of the path.
         std::strcpy(e.settings.outputFileName, "/home/john.smith/cap/audio");
         std::strcpy(e.settings.tempFileName, "/home/john.smith/cap/audio.tmp");
     }},
    {"TempDotInWindowsProfile", "/of=C:\\Users\\first.last\\audio",
     [](ParserState& e) {
         std::strcpy(e.settings.outputFileName, "C:\\Users\\first.last\\audio");
         std::strcpy(e.settings.tempFileName, "C:\\Users\\first.last\\audio.tmp");
     }},
    {"TempSuffixAfterFolderWithDot", "/of=run.1/x.dat",
     [](ParserState& e) {
         // Of the two dots only the one behind the last slash starts a suffix, so "run.1" stays
         // whole.
         std::strcpy(e.settings.outputFileName, "run.1/x.dat");
         std::strcpy(e.settings.tempFileName, "run.1/x.tmp");
     }},
    {"TempTmpSuffixAfterMixedSlashes", "/of=a.b/c.d\\x.tmp",
     [](ParserState& e) {
         // The last separator is the backslash, which leaves "x.tmp" as the file-name part. Its
         // suffix is already ".tmp", so the change to ".tem" applies behind a folder too.
         std::strcpy(e.settings.outputFileName, "a.b/c.d\\x.tmp");
         std::strcpy(e.settings.tempFileName, "a.b/c.d\\x.tem");
     }},
    {"TempLastOfSeveralDots", "/of=a.b.c",
     [](ParserState& e) {
         std::strcpy(e.settings.outputFileName, "a.b.c");
         std::strcpy(e.settings.tempFileName, "a.b.tmp");
     }},
    {"TempJustFits", "/of=" + Repeat('n', 251) + ".dat",
     [](ParserState& e) {
         // 251 + 4 = 255 characters: the output name fills the limit exactly, and a suffix of the
         // same length replaces ".dat", so nothing is shortened.
         std::strcpy(e.settings.outputFileName, (Repeat('n', 251) + ".dat").c_str());
         std::strcpy(e.settings.tempFileName, (Repeat('n', 251) + ".tmp").c_str());
     }},
    {"TempShortenedAfterLateDot", "/of=" + Repeat('n', 253) + ".d",
     [](ParserState& e) {
         // The output name has 253 + 2 = 255 characters and fits, but ".tmp" behind 253 characters
         // would need 257. The stem is shortened to 251 so that the suffix stays complete.
         std::strcpy(e.settings.outputFileName, (Repeat('n', 253) + ".d").c_str());
         std::strcpy(e.settings.tempFileName, (Repeat('n', 251) + ".tmp").c_str());
     }},
    {"TempFromLongTmpName", "/of=" + Repeat('n', 251) + ".tmp",
     [](ParserState& e) {
         // Long names follow the ".tem" rule as well: 251 + 4 = 255, so the stem keeps its full
         // length and the two names still differ.
         std::strcpy(e.settings.outputFileName, (Repeat('n', 251) + ".tmp").c_str());
         std::strcpy(e.settings.tempFileName, (Repeat('n', 251) + ".tem").c_str());
     }},

    // "/dc_reject".
    {"DcRejectBareSwitchesOn", "/dc_reject=0 /dc_reject", Nothing},
    {"DcRejectZero", "/dc_reject=0", [](ParserState& e) { e.dcRejectMode = 0; }},
    {"DcRejectTwo", "/dc_reject=2", [](ParserState& e) { e.dcRejectMode = 2; }},
    {"DcRejectOutOfRangeIgnored", "/dc_reject=0 /dc_reject=7", [](ParserState& e) { e.dcRejectMode = 0; }},
    {"DcRejectNegativeIgnored", "/dc_reject=0 /dc_reject=-1", [](ParserState& e) { e.dcRejectMode = 0; }},
    {"DcRejectValueAfterBlank", "/dc_reject=0 /dc_reject 2",
     [](ParserState& e) { e.status = ERR_UNKNOWN_COMMAND; }},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, ParseOptions, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Reads the globals directly instead of using ExpectSameState, so it checks just the fields
// listed. Its point is that many options in one text do not disturb each other, while the table
// mostly tries them singly or in pairs.
TEST_F(CommandLineTest, EveryOptionAtOnce) {
    ParseCommandLine(
        "/show=2 /display=1 /dec=27 /fc=100 /chunk=512 /ch=1 /dt=5 /signed=1 /gain=0.5 "
        "/testsig=1 /of=out.raw /port=COM3 /minsize=4k /maxsize=8k /dc_reject=2 /log=events.log "
        "/metrics=v.prom");
    // The option's number is mapped, not stored: 0 becomes 7, 1 stays 1 and 2 becomes 8.
    EXPECT_EQ(settings.showMode, 8);
    EXPECT_EQ(settings.displayMode, 1);
    EXPECT_EQ(settings.decimationFactor, 27);
    EXPECT_EQ(settings.centerFrequency, 100.0);
    EXPECT_EQ(acquisitionState.chunkSize.load(), 512);
    EXPECT_EQ(settings.channelCount, 1);
    EXPECT_EQ(settings.outputFormat, 5);
    EXPECT_EQ(LoadSignedSamples(), 1);
    EXPECT_EQ(settings.outputGain, 0.5);
    EXPECT_STREQ(settings.outputFileName, "out.raw");
    EXPECT_STREQ(settings.tempFileName, "out.tmp");
    EXPECT_STREQ(settings.portName, "COM3");
    EXPECT_EQ(settings.minFileSize, 4096);
    EXPECT_EQ(settings.maxFileSize, 8192);
    EXPECT_EQ(acquisitionState.dcRejectMode.load(), 2);
    EXPECT_STREQ(settings.logFileName, "events.log");
    EXPECT_STREQ(settings.metricsFileName, "v.prom");
    // Stays 0 only if no token was unknown or out of range. That includes "/testsig=1", which
    // leaves no setting behind that could be checked.
    EXPECT_EQ(lastStatus, 0);
}

// There is deliberately no reset between the parses. The first shows that an accepted text leaves
// an older status standing. The other two hold the same pair of problems in opposite order, and
// the one that comes last decides the status.
TEST_F(CommandLineTest, StatusIsNeverCleared) {
    lastStatus = ERR_OUTPUT_NOT_CONSUMED;
    ParseCommandLine("/ch=1");
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);

    ParseCommandLine("/ch=5 /bogus");
    EXPECT_EQ(lastStatus, ERR_UNKNOWN_COMMAND) << "the last problem of the text stands";
    ParseCommandLine("/bogus /ch=5");
    EXPECT_EQ(lastStatus, ERR_ILLEGAL_PARAMETER);
}

// Each problem of one parse, with its token as written and its reason, in the order of the
// text; collecting them changes nothing the parse does to the settings and the status.
struct ProblemCase {
    const char* text;
    // One entry for each problem in the list, and after them "and N more" if there were more than
    // fit: ten unknown options give eight entries and "and 2 more".
    std::vector<std::string> expected;
};

TEST_F(CommandLineTest, CollectsEachProblemWithItsTokenAndReason) {
    const ProblemCase cases[] = {
        {"/dec=6 /ch=1", {}},
        {"/dec=0", {"option \"/dec=0\": illegal parameter value (1 to 531441)"}},
        // Names are prefixes: a misspelt "/channels" is "/ch" with a value that reads as 0.
        {"/chanels=1",
         {"option \"/chanels=1\": illegal parameter value (1 or 2); taken as \"/ch\" with the value \"anels=1\""}},
        {"/show=5 /sr=2000 /chunk=100 /ch=3 /dt=3",
         {"option \"/show=5\": illegal parameter value (0, 1 or 2)",
          "option \"/sr=2000\": illegal parameter value (none: the input rate is fixed at 2500)",
          "option \"/chunk=100\": illegal parameter value (256 to 4096)",
          "option \"/ch=3\": illegal parameter value (1 or 2)",
          "option \"/dt=3\": illegal parameter value (1, 2, 5 or 6)"}},
        {"/bogus /of=x.dat plain", {"unknown option \"/bogus\"", "unknown option \"plain\""}},
        // A value behind a blank: the number is read, the word after it is a token of its own.
        {"/ch 2", {"unknown option \"2\""}},
        {"/x1 /x2 /x3 /x4 /x5 /x6 /x7 /x8 /x9 /x10",
         {"unknown option \"/x1\"", "unknown option \"/x2\"", "unknown option \"/x3\"",
          "unknown option \"/x4\"", "unknown option \"/x5\"", "unknown option \"/x6\"",
          "unknown option \"/x7\"", "unknown option \"/x8\"", "and 2 more"}},
        {"/dc_reject=7", {}},  // ignored without a status, as before
    };
    for (const ProblemCase& c : cases) {
        ResetParserState();
        ParseCommandLine(c.text);
        // The reference comes from a parse without a list. The second parse starts from the same
        // reset values and must arrive at the same state, or asking for the problems would have a
        // side effect.
        const ParserState without = CaptureParserState();
        const StatusCode statusWithout = lastStatus;

        ResetParserState();
        OptionProblems problems;
        // Makes the list look used. The parse has to set the count back itself: "/dec=6 /ch=1" has
        // no problems and expects an empty result.
        problems.count = 3;  // emptied by the parse
        ParseCommandLine(c.text, &problems);
        ExpectSameState(CaptureParserState(), without);
        // ExpectSameState has compared the status already; this line adds the case's text to the
        // failure message.
        EXPECT_EQ(lastStatus, statusWithout) << c.text;

        std::vector<std::string> found;
        for (int i = 0; i < problems.count; ++i) {
            char words[256];
            FormatOptionProblem(problems.items[i], words, sizeof words);
            found.emplace_back(words);
        }
        // Problems beyond the list's room are counted but not kept, so they can only be reported
        // as a number.
        if (problems.more > 0) {
            found.push_back("and " + std::to_string(problems.more) + " more");
        }
        EXPECT_EQ(found, c.expected) << c.text;
    }
}

// At start an empty output name or archive folder can only be a value lost on the way (an
// empty variable in a unit, a quoted nothing): refused with its reason, the settings left as
// they were. Forwarded to a running velmar, "/archive=" switches the archive off as documented.
TEST_F(CommandLineTest, AnEmptyOutputNameOrArchiveFolderIsRefusedAtStartOnly) {
    struct Case {
        const char* text;
        const char* problem;
    };
    // The token is quoted as it was written: a bare "/archive" appears without an equals sign, and
    // a quoted nothing keeps its two quotation marks.
    const Case cases[] = {
        {"/archive=", "option \"/archive=\": illegal parameter value (a folder; once running, \"/archive=\" "
                      "switches the archive off)"},
        {"/archive", "option \"/archive\": illegal parameter value (a folder; once running, \"/archive=\" "
                     "switches the archive off)"},
        {"/archive=\"\" /ch=1", "option \"/archive=\"\"\": illegal parameter value (a folder; once running, "
                                "\"/archive=\" switches the archive off)"},
        {"/of= /ch=1", "option \"/of=\": illegal parameter value (a file name)"},
    };
    for (const Case& c : cases) {
        ResetParserState();
        OptionProblems problems;
        // The third argument makes the difference. Calls that leave it out, like those in the
        // option table, accept an empty folder.
        ParseCommandLine(c.text, &problems, CommandLineOrigin::Start);
        // ASSERT rather than EXPECT, because items[0] is read below and holds nothing meaningful
        // if the list is empty.
        ASSERT_EQ(problems.count, 1) << c.text;
        char words[256];
        FormatOptionProblem(problems.items[0], words, sizeof words);
        EXPECT_STREQ(words, c.problem);
        EXPECT_EQ(lastStatus, ERR_ILLEGAL_PARAMETER);
        // Compared with a fresh CaptureSettings rather than a literal, so the check follows the
        // start value if that changes.
        EXPECT_STREQ(settings.outputFileName, CaptureSettings{}.outputFileName);
        // The folder starts empty as well, so this line alone could not tell a refusal from an
        // accepted empty value; the problem and the status above do that.
        EXPECT_STREQ(settings.archiveFolder, "");
    }
    ResetParserState();
    // A folder with a name is accepted at start too. It also puts a value in place, so that the
    // next parse has something to switch off. Passing null for the list is allowed.
    ParseCommandLine("/archive=arch", nullptr, CommandLineOrigin::Start);
    EXPECT_STREQ(settings.archiveFolder, "arch");
    OptionProblems problems;
    // Without an origin the text counts as forwarded to a running program, so the same "/archive="
    // now raises no problem and empties the folder.
    ParseCommandLine("/archive=", &problems);
    EXPECT_EQ(problems.count, 0);
    EXPECT_STREQ(settings.archiveFolder, "");
}

// The problems go to the event log as the programs hand them over, a forwarded command line's
// marked as such, the ones beyond the list counted.
TEST_F(CommandLineTest, ProblemsAreHandedToTheEventLogInWords) {
    // Draws off notes that earlier tests in this process may have left, so that the counts below
    // cover just the lines logged here.
    EventNotes stale;
    TakeEventNotes(stale);
    OptionProblems problems;
    // Nine problems: the refused "/ch=7" and eight unknown options. The list holds eight, up to
    // "/x7", and only counts "/x8". Logging then gives eight lines and one for the count, nine in
    // all, which is one more than the notes can hold.
    ParseCommandLine("/ch=7 /x1 /x2 /x3 /x4 /x5 /x6 /x7 /x8", &problems);
    LogOptionProblems(problems, "forwarded command line: ");
    EventNotes notes;
    TakeEventNotes(notes);
    ASSERT_EQ(notes.count, kMostEventNotes);
    EXPECT_STREQ(notes.lines[0], "forwarded command line: option \"/ch=7\": illegal parameter value (1 or 2)");
    EXPECT_STREQ(notes.lines[7], "forwarded command line: unknown option \"/x7\"");
    EXPECT_EQ(notes.missed, 1) << "the line that counts /x8 found no room";
}

// Two parses without a reset in between, as when a second start passes its text on. The second
// names no file, so the names of the first must stand, and its final steps must leave the
// temporary name at first.tmp.
TEST_F(CommandLineTest, ForwardedTextKeepsEarlierSettings) {
    ParseCommandLine("/ch=1 /of=first.dat /log=first.log /metrics=first.prom");
    ParseCommandLine("/gain=3");
    EXPECT_STREQ(settings.metricsFileName, "first.prom");
    EXPECT_EQ(settings.channelCount, 1);
    EXPECT_STREQ(settings.logFileName, "first.log");
    EXPECT_STREQ(settings.outputFileName, "first.dat");
    EXPECT_STREQ(settings.tempFileName, "first.tmp");
    EXPECT_EQ(settings.outputGain, 3.0);
}

// ---------------------------------------------------------------------------------------
// File-name values, with where the cursor stops.

struct FileNameCase {
    const char* name;
    const char* text;
    // Counts characters without the terminator, so the destination needs limit + 1 bytes.
    int limit;
    const char* copied;
    // Counts what the cursor passes in the text, including quotation marks: the quoted value a b
    // copies 3 characters and moves 5. When the limit cuts a value the cursor stops at the cut, so
    // "abcdefgh" with a limit of 4 gives 4. Skipping the rest is left to the caller, which is why
    // the 300-character names in the option table raise no unknown option.
    size_t consumed;
};

void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << c.name;
}

// Not derived from CommandLineTest: the copier is given its text and its destination, and the test
// checks no global.
class CopyFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(CopyFileName, CopiesBoundedAndMovesBehindTheValue) {
    const FileNameCase& c = GetParam();
    // A sentinel byte right behind the limit's terminator catches any write past it.
    std::vector<char> destination(static_cast<size_t>(c.limit) + 2, '#');
    // A separate pointer, because the call moves it; the distance from c.text afterwards is the
    // number of characters consumed.
    const char* cursor = c.text;

    CopyFileNameArgument(cursor, destination.data(), c.limit);

    EXPECT_STREQ(destination.data(), c.copied);
    EXPECT_EQ(static_cast<size_t>(cursor - c.text), c.consumed);
    // With a limit of 4 the buffer has 6 bytes: the characters at 0 to 3, the terminator at 4 and
    // the sentinel at 5. The cases cut at their limit are the ones that bring the writing up to
    // its edge.
    EXPECT_EQ(destination.back(), '#');
}

// The literal of ControlCharacterEnds is split because a hex escape takes in every hex digit that
// follows: written in one piece, the c and d would belong to the escape. The byte in
// HighCharactersBelong is negative where char is signed, and must still not be taken for a control
// character that ends the name.
const FileNameCase kFileNameCases[] = {
    {"Plain", "audio.dat /ch=1", 255, "audio.dat", 9},
    {"Empty", "", 255, "", 0},
    {"BlankFirst", " audio.dat", 255, "", 0},
    {"TabEnds", "ab\tcd", 255, "ab", 2},
    {"ControlCharacterEnds",
     "ab\x01"
     "cd",
     255, "ab", 2},
    {"HighCharactersBelong", "caf\xE9.dat x", 255, "caf\xE9.dat", 8},
    {"CutAtLimit", "abcdefgh", 4, "abcd", 4},
    {"Quoted", "\"a b\" c", 255, "a b", 5},
    {"QuotedEmpty", "\"\" c", 255, "", 2},
    {"QuotedUnterminated", "\"a b", 255, "a b", 4},
    {"QuotedCutAtLimit", "\"abcdef\"", 3, "abc", 4},
    {"QuotedEndsAtQuote", "\"ab\"cd", 255, "ab", 4},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, CopyFileName, testing::ValuesIn(kFileNameCases),
                         [](const testing::TestParamInfo<FileNameCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// "/fs" and "/quit": requests to the process seam, and the parse ends without its final
// steps.

TEST_F(CommandLineTest, QuitRequestsQuitAndEndsTheParse) {
    // The options before "/quit" are chosen so that skipped final steps can be seen: a completed
    // parse would derive x.tmp and raise the 100 to the minimum of 1024.
    ParseCommandLine("/ch=1 /of=x.dat /maxsize=100 /quit /dt=1");

    EXPECT_EQ(requests.quitCodes, std::vector<int>{0});
    EXPECT_TRUE(requests.startedCommands.empty());
    EXPECT_EQ(settings.channelCount, 1);
    EXPECT_EQ(settings.outputFormat, 2) << "options after /quit are not applied";
    EXPECT_STREQ(settings.tempFileName, "audio.tmp") << "no temporary name derived";
    EXPECT_EQ(settings.maxFileSize, 100) << "no raise to the minimum";
    EXPECT_EQ(lastStatus, 0);
}

// Option names match by their beginning, so the letters that follow do not turn the token into an
// unknown option.
TEST_F(CommandLineTest, QuitIsAPrefixMatch) {
    ParseCommandLine("/quitnow");
    EXPECT_EQ(requests.quitCodes, std::vector<int>{0});
}

struct RestartCase {
    const char* name;
    // Only a pointer, so the string behind it has to live as long as the table; it comes from a
    // literal or from one of the constants below.
    const char* ownPath;
    std::string text;
    // The own path in quotation marks, followed by whatever stood behind "/fs" character for
    // character, including a leading "=" and double blanks.
    std::string command;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class Restart : public CommandLineTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, StartsThisProgramWithTheRemainingOptionsThenQuits) {
    const RestartCase& c = GetParam();
    requests.ownPath = c.ownPath;

    ParseCommandLine(c.text.c_str());

    // Exactly one start and one exit with code 0. They are recorded in separate lists, so their
    // order relative to each other is not checked.
    EXPECT_EQ(requests.startedCommands, std::vector<std::string>{c.command});
    EXPECT_EQ(requests.quitCodes, std::vector<int>{0});
}

// The two path constants must stay above the table: objects at namespace scope in one source file
// are initialised in the order they are written, and the table takes pointers into these strings.
const std::string kProgramFiles = "C:\\Program Files\\Velmar\\velmar.exe";
// With its two quotation marks this path makes 255 characters, the most the command may have.
// Nothing is left for " /ch=1", so the expected command is the quoted path alone.
const std::string kLongestPath = "C:\\" + std::string(244, 'd') + "\\v.exe";  // 253 characters

// The bound counts the whole command. The quoted "C:\v.exe" takes 10 characters, so " /of=" with
// 240 more fills it exactly: 10 + 5 + 240 = 255. With " /ch=1" in front the sum is 261, so the
// name option is dropped whole and the command ends after "/ch=1".
const RestartCase kRestartCases[] = {
    {"PathWithBlankIsQuoted", kProgramFiles.c_str(), "/fs /show=1 /ch=1",
     "\"" + kProgramFiles + "\" /show=1 /ch=1"},
    {"RemainderKeptAsItIs", "C:\\v.exe", "/ch=1 /fs=/gain=2  /x", "\"C:\\v.exe\"=/gain=2  /x"},
    {"NothingFollows", "C:\\v.exe", "/fs", "\"C:\\v.exe\""},
    {"PrefixMatch", "C:\\v.exe", "/fsx", "\"C:\\v.exe\"x"},
    {"LongestPathThatFits", kLongestPath.c_str(), "/fs /ch=1",
     ("\"" + kLongestPath + "\" /ch=1").substr(0, 255)},
    // Options that do not fit are left out whole: the new program would apply a cut value.
    {"TokenBeyondTheBoundLeftOut", kProgramFiles.c_str(), "/fs " + std::string(300, 'x'),
     "\"" + kProgramFiles + "\""},
    {"OptionsThatFitKept", "C:\\v.exe", "/fs /ch=1 /of=" + std::string(240, 'n'), "\"C:\\v.exe\" /ch=1"},
    {"OptionsFillingTheBoundKept", "C:\\v.exe", "/fs /of=" + std::string(240, 'n'),
     "\"C:\\v.exe\" /of=" + std::string(240, 'n')},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Restart, testing::ValuesIn(kRestartCases),
                         [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// A restart that cannot be started leaves this program running with its own status: a path
// the platform cannot report, or one too long to be quoted whole in the command (starting a
// guessed or cut name could run another program), or a start the platform refuses. The
// options before "/fs" stand and are completed as at the end of any parse; those after it
// belonged to the restart.
struct FailedRestartCase {
    const char* name;
    std::string ownPath;  // empty: the platform cannot tell
    bool startFails;
    // Stays empty where the path already rules out a restart; a start that was tried and refused
    // is listed.
    std::vector<std::string> startedCommands;
    // A refused start adds the program's path to the status text. Without a usable path the text
    // is the bare message.
    const char* statusText;
};

void PrintTo(const FailedRestartCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedRestart : public CommandLineTest, public testing::WithParamInterface<FailedRestartCase> {};

TEST_P(FailedRestart, KeepsThisProgramRunningWithRestartFailed) {
    const FailedRestartCase& c = GetParam();
    // Turns the table's empty string into the null that makes FakeOwnPath fail. Otherwise the
    // pointer leads into the table's own string, which outlives the test.
    requests.ownPath = c.ownPath.empty() ? nullptr : c.ownPath.c_str();
    requests.startFails = c.startFails;

    // The texts before "/fs" make the final steps visible: x.tmp has to produce x.tem, and 100 has
    // to be raised to 1024. In RestartEndsTheParseWithoutFinalSteps, where the start succeeds,
    // neither step happens.
    ParseCommandLine("/of=x.tmp /maxsize=100 /fs /ch=1");

    EXPECT_EQ(requests.startedCommands, c.startedCommands);
    EXPECT_TRUE(requests.quitCodes.empty()) << "this program must keep running";
    EXPECT_EQ(lastStatus, ERR_RESTART_FAILED);
    // Pins the number besides the name, so renumbering the status codes does not go unnoticed.
    EXPECT_EQ(lastStatus, 2133);
    EXPECT_STREQ(GetStatusText(lastStatus), c.statusText);
    EXPECT_EQ(settings.channelCount, 2) << "options after /fs belong to the restart";
    EXPECT_STREQ(settings.outputFileName, "x.tmp");
    EXPECT_STREQ(settings.tempFileName, "x.tem") << "the temporary name follows the output name";
    EXPECT_EQ(settings.maxFileSize, 1024) << "raised to the minimum";
}

// One character longer than kLongestPath: quoted it needs 256, one more than the command may have,
// so no start is attempted.
const std::string kTooLongPath = "C:\\" + std::string(245, 'd') + "\\v.exe";  // 254 characters

const FailedRestartCase kFailedRestartCases[] = {
    {"OwnPathUnknown", "", false, {}, "restart failed"},
    {"OwnPathTooLong", kTooLongPath, false, {}, "restart failed"},
    {"StartRefused", "C:\\v.exe", true, {"\"C:\\v.exe\" /ch=1"}, "restart failed: C:\\v.exe"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, FailedRestart, testing::ValuesIn(kFailedRestartCases),
                         [](const testing::TestParamInfo<FailedRestartCase>& info) {
                             return info.param.name;
                         });

TEST_F(CommandLineTest, RestartEndsTheParseWithoutFinalSteps) {
    requests.ownPath = "C:\\v.exe";
    // The start succeeds here, so this process is about to quit: "/show=1" has been applied, but
    // x.tmp is not derived and the maximum of 100 stays below the minimum.
    ParseCommandLine("/show=1 /of=x.dat /maxsize=100 /fs /ch=1");

    EXPECT_EQ(settings.showMode, 1);
    EXPECT_EQ(settings.channelCount, 2) << "options after /fs go to the new process only";
    EXPECT_STREQ(settings.tempFileName, "audio.tmp");
    EXPECT_EQ(settings.maxFileSize, 100);
}

// ---------------------------------------------------------------------------------------
// The real own-path operation of this platform.

TEST(OwnExecutablePath, NamesThisTestProgram) {
    char path[1024];
    ASSERT_TRUE(GetOwnExecutablePath(path, sizeof path));
    // Looks for a part of the path only, since the folder and a suffix such as ".exe" depend on
    // the platform and the build.
    EXPECT_NE(std::string(path).find("command_line_test"), std::string::npos) << path;
}

TEST(OwnExecutablePath, RefusesABufferTooSmallInsteadOfCutting) {
    char path[1024];
    ASSERT_TRUE(GetOwnExecutablePath(path, sizeof path));
    const size_t length = std::strlen(path);

    // Length plus terminator is the smallest buffer that must work. The next one is a byte
    // shorter: it has room for the characters but not for the terminator, and has to be refused.
    std::vector<char> exact(length + 1, '#');
    ASSERT_TRUE(GetOwnExecutablePath(exact.data(), exact.size()));
    EXPECT_STREQ(exact.data(), path);

    std::vector<char> shortByOne(length, '#');
    EXPECT_FALSE(GetOwnExecutablePath(shortByOne.data(), shortByOne.size()));
    // A refusal must also leave an empty string, so that a caller who prints or joins the buffer
    // does not meet a cut path. FakeOwnPath behaves the same way.
    EXPECT_EQ(shortByOne[0], '\0');
}

// ---------------------------------------------------------------------------------------
// The user's locale must not change how numbers read: with a locale whose decimal point is
// a comma, "1.5" is still one and a half.

const char* SelectDecimalCommaLocale() {
    // The same locales are spelled differently from one system to another, and any one with a
    // decimal comma will do, so the first that loads and fits is taken.
    static const char* const kCandidates[] = {"de_DE.UTF-8",         "de_DE.utf8", "de_DE",
                                              "German_Germany.1252", "German",     "de-DE",
                                              "fr_FR.UTF-8",         "French"};
    for (const char* candidate : kCandidates) {
        // Loading is not enough: the decimal point is checked as well, because a locale that still
        // uses a point would let the test pass without testing anything.
        if (std::setlocale(LC_ALL, candidate) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            // Returns with the locale still switched on for the whole process; the caller has to
            // set it back. The returned pointer leads to a literal and stays valid after that.
            return candidate;
        }
    }
    // A candidate may have loaded and then failed the comma check, which leaves it in force, so
    // the search has to restore "C" before it gives up.
    std::setlocale(LC_ALL, "C");
    return nullptr;
}

TEST_F(CommandLineTest, NumbersIgnoreTheLocaleDecimalComma) {
    const char* locale = SelectDecimalCommaLocale();
    if (locale == nullptr) {
        GTEST_SKIP() << "this system offers no locale with a decimal comma";
    }
    // The points must read as decimal points: 2.25e1 is 22.5, 1.5k is 1536 and 2.5 is cut to 2. In
    // "1,5" the number ends at the comma, even though the locale would read on.
    ParseCommandLine("/gain=1.5 /fc=2.25e1 /minsize=1.5k /display=2.5 /signed=1,5");
    // Set back before the checks, so the tests that follow in this process run in the "C" locale
    // whatever the checks find.
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(settings.outputGain, 1.5) << "in locale " << locale;
    EXPECT_EQ(settings.centerFrequency, 22.5);
    EXPECT_EQ(settings.minFileSize, 1536);
    EXPECT_EQ(settings.displayMode, 2);
    EXPECT_EQ(LoadSignedSamples(), 1) << "a comma ends the number";
    EXPECT_EQ(lastStatus, 0);
}

// What a start's command line asks of the instance it reaches, read as the parse reads it:
// which port names that instance, whether it quits, which start-up options it gives.
struct OutlineCase {
    const char* name;
    // Null in one case only, portCutAt80, whose text and expected port the test builds itself.
    const char* text;
    const char* port;  // nullptr: no "/port"
    // States whether the option is given at all; the outline's tests check no value for it.
    bool decimation;
    bool centerFrequency;
    bool quits;
};

// The outline has to stop and skip where the parse does. "/port=B /quit" inside a quoted file name
// is part of that name; "/quit" hides the options behind it; "/fs" ends the reading as well, but
// its "/quit" belongs to the restarted program, so quits stays false. "/display", "/dc_reject" and
// "/dt" begin like "/dec" without being it.
const OutlineCase kOutlineCases[] = {
    {"empty", "", nullptr, false, false, false},
    {"plainPort", "/port=/dev/ttyUSB0 /ch=1", "/dev/ttyUSB0", false, false, false},
    {"portWithoutEquals", "/port/dev/ttyUSB1", "/dev/ttyUSB1", false, false, false},
    {"lastPortWins", "/port=A /of=x /port=B", "B", false, false, false},
    {"quotedPortWithBlank", "/port=\"/dev/serial/by-id/a b\" /quit", "/dev/serial/by-id/a b", false, false, true},
    {"portInsideAQuotedName", "/of=\"x /port=B /quit\" /ch=1", nullptr, false, false, false},
    {"quitEndsTheParse", "/quit /port=B /dec=4", nullptr, false, false, true},
    {"quitAfterOptions", "/port=A /dec=4 /fc=100 /quit", "A", true, true, true},
    {"quitPrefix", "/quitnow", nullptr, false, false, true},
    {"restartKeepsTheRestForItself", "/port=A /fs /port=B /quit", "A", false, false, false},
    {"upperCaseIsNoOption", "/PORT=B /QUIT /DEC=4", nullptr, false, false, false},
    {"decimationAndFrequency", "/dec 96 /fc=1e3", nullptr, true, true, false},
    {"numberBehindABlankIsNoOption", "/gain 2 /port=C", "C", false, false, false},
    {"displayIsNotDecimation", "/display=1 /dc_reject=2 /dt=2", nullptr, false, false, false},
    {"portCutAt80", nullptr, nullptr, false, false, false},
};

void PrintTo(const OutlineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineOutlineTest : public testing::TestWithParam<OutlineCase> {};

TEST_P(CommandLineOutlineTest, ReadsWhatTheParseWouldApply) {
    const OutlineCase& c = GetParam();
    std::string text = c.text != nullptr ? c.text : "";
    std::string port = c.port != nullptr ? c.port : "";
    if (c.text == nullptr) {  // a value longer than the port's limit is cut as the parse cuts it
        port = std::string(90, 'p');
        // Uses all 90 characters, so it must come before the expected port is shortened below. The
        // "/quit" behind them shows that the part beyond the limit is skipped and the next option
        // is still found.
        text = "/port=" + port + " /quit";
        port.resize(kPortNameLimit);
    }
    const CommandLineOutline outline = OutlineCommandLine(text.c_str());
    // The built case has null in its port field although its text does name a port, hence the
    // second condition here and in the check for quitting.
    EXPECT_EQ(outline.namesPort, c.port != nullptr || c.text == nullptr);
    // Checked in each case: where no port is named, the outline's name has to be empty.
    EXPECT_EQ(std::string(outline.portName), port);
    EXPECT_EQ(outline.namesDecimation, c.decimation);
    EXPECT_EQ(outline.namesCenterFrequency, c.centerFrequency);
    EXPECT_EQ(outline.quits, c.quits || c.text == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineOutlineTest, testing::ValuesIn(kOutlineCases),
                         [](const testing::TestParamInfo<OutlineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
