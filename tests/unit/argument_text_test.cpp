#include "app/argument_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/settings.h"
#include "output/status_codes.h"

namespace {

// argv as a start receives it, the program's name first.
std::vector<const char*> Arguments(std::initializer_list<const char*> options) {
    std::vector<const char*> argv{"velmar"};
    argv.insert(argv.end(), options);
    return argv;
}

std::string TextOf(std::initializer_list<const char*> options) {
    const std::vector<const char*> argv = Arguments(options);
    return JoinArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineText, JoinsTheArgumentsAsAWin32StartReceivesThem) {
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"/dec=96"}, "/dec=96"},
        {{"--dec=96", "-of=x.dat", "/ch=1"}, "/dec=96 /of=x.dat /ch=1"},
        {{"--port=/dev/ttyUSB0"}, "/port=/dev/ttyUSB0"},
        {{"/of=a b.dat"}, "/of=\"a b.dat\""},
        {{"--of=/data/my run/x.dat", "/ch=1"}, "/of=\"/data/my run/x.dat\" /ch=1"},
        {{"/of=tab\there"}, "/of=\"tab\there\""},
        {{"two words"}, "\"two words\""},
        {{"/of=\"a b\""}, "/of=\"a b\""},  // quoted by the user: left alone
        {{"/fs", "--of=r.dat", "/show=1"}, "/fs /of=r.dat /show=1"},
        {{"-"}, "/"},
        {{"plain"}, "plain"},
        // An option that reads a value, given alone, takes the next argument as its value.
        {{"--port", "/dev/ttyUSB0"}, "/port=/dev/ttyUSB0"},
        {{"--dec", "6", "--ch", "1"}, "/dec=6 /ch=1"},
        {{"/dec", "6"}, "/dec=6"},
        {{"-of", "name with blank", "--log", "ev.log"}, "/of=\"name with blank\" /log=ev.log"},
        {{"--gain", "-2.5", "--fc", ".5"}, "/gain=-2.5 /fc=.5"},
        {{"--port", "COM3"}, "/port=COM3"},
        {{"--metrics", "/var/lib/node/velmar.prom"}, "/metrics=/var/lib/node/velmar.prom"},
        // With dashes, whatever the next argument begins with, as getopt takes it: a path is no
        // option, and a value that is none is refused by the parse, not dropped in silence.
        {{"--archive", "/srv"}, "/archive=/srv"},
        {{"--archive", "/archive"}, "/archive=/archive"},
        {{"--of", "/audio.dat"}, "/of=/audio.dat"},
        {{"--port", "P", "--archive", "/archive"}, "/port=P /archive=/archive"},
        {{"--of", "-x"}, "/of=-x"},
        {{"--dec", "--ch=1"}, "/dec=--ch=1"},
        // Written "/of", not when the next argument is another option.
        {{"/port", "/dev/ttyUSB0"}, "/port=/dev/ttyUSB0"},
        {{"/dec", "/quit"}, "/dec /quit"},
        {{"/of", "/quit"}, "/of /quit"},
        {{"/of", "/ch=1"}, "/of /ch=1"},
        // Never for options that read no value so.
        {{"--dc_reject", "2"}, "/dc_reject 2"},
        {{"--quit", "now"}, "/quit now"},
        {{"/fs", "6"}, "/fs 6"},
        {{"--dec"}, "/dec"},
        {{"--decimal", "6"}, "/decimal 6"},  // not exactly an option's name
        {{"x.dat", "6"}, "x.dat 6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOf(c.arguments), c.expected);
    }
}

// However long (a by-id port, an archive and a metrics path), every argument is read: the
// service's port, last, is never cut off.
TEST(CommandLineText, KeepsEveryArgumentWhateverTheLength) {
    const std::string archive = "/srv/station/" + std::string(200, 'a');
    const std::string port = "/dev/serial/by-id/usb-" + std::string(50, 'p');
    const std::string text = TextOf({"/log=events.log", "--archive", archive.c_str(), "/rotate=600", "/maxsize=1k",
                                     ("--port=" + port).c_str()});
    ASSERT_GT(text.size(), size_t{kCommandLineLimit});
    settings = CaptureSettings{};
    OptionProblems problems;
    ParseCommandLine(text.c_str(), &problems, CommandLineOrigin::Start);
    EXPECT_EQ(problems.count, 0);
    EXPECT_EQ(settings.archiveFolder, archive);
    EXPECT_EQ(settings.archiveRotateSeconds, 600);
    EXPECT_EQ(settings.maxFileSize, 1024);
    EXPECT_EQ(settings.portName, port);
    settings = CaptureSettings{};
}

// The joined text means to the parser what the arguments meant to the user.
TEST(CommandLineText, ParsesToTheValuesGiven) {
    settings = CaptureSettings{};
    lastStatus = 0;
    ParseCommandLine(TextOf({"--of=my run.dat", "-dec=6", "--ch=1", "--archive", "/srv"}).c_str());
    EXPECT_STREQ(settings.outputFileName, "my run.dat");
    EXPECT_STREQ(settings.tempFileName, "my run.tmp");
    EXPECT_EQ(settings.decimationFactor, 6);
    EXPECT_EQ(settings.channelCount, 1);
    EXPECT_STREQ(settings.archiveFolder, "/srv");
    EXPECT_EQ(lastStatus, 0);
    // A dashed option never drops its value in silence: one that is none is refused.
    OptionProblems problems;
    ParseCommandLine(TextOf({"--dec", "--ch=1"}).c_str(), &problems);
    ASSERT_EQ(problems.count, 1);
    EXPECT_EQ(problems.items[0].kind, OptionProblemKind::IllegalValue);
    EXPECT_STREQ(problems.items[0].token, "/dec=--ch=1");
    settings = CaptureSettings{};
}

TEST(StartRequestOfArguments, HelpVersionAndStatusAnywhereAnswerAtOnce) {
    struct Case {
        std::initializer_list<const char*> arguments;
        StartRequest expected;
    };
    const Case cases[] = {
        {{}, StartRequest::Run},
        {{"/dec=6", "--of=x"}, StartRequest::Run},
        {{"--help"}, StartRequest::Help},
        {{"/dec=6", "-h"}, StartRequest::Help},
        {{"--version"}, StartRequest::Version},
        {{"/of=x", "--version"}, StartRequest::Version},
        {{"--helpful"}, StartRequest::Run},
        {{"/help"}, StartRequest::Run},
        {{"--status"}, StartRequest::Status},
        {{"--port", "/dev/ttyUSB1", "--status"}, StartRequest::Status},
        {{"--status", "--help"}, StartRequest::Help},
        {{"--statusx"}, StartRequest::Run},
    };
    for (const Case& c : cases) {
        const std::vector<const char*> argv = Arguments(c.arguments);
        EXPECT_EQ(ClassifyArguments(static_cast<int>(argv.size()), argv.data()), c.expected);
    }
}

}  // namespace
