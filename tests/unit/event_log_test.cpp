#include "health/event_log.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/run_state.h"
#include "base/settings.h"
#include "base/sink_ledger.h"
#include "base/stream_counters.h"
#include "output/status_codes.h"
#include "health/event_log_writer.h"
#include "scratch_directory.h"
#include "health/stream_snapshot.h"
#include "serial/serial_thread.h"

namespace {

// The capture as a program shows it between ticks: set by hand here, as the subsystems set it.
class EventLogTest : public testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        ResetStreamCounters();
        lastStatus = 0;
        isRunning = 1;
        portIsOpen.store(1);
        portError.store(0);
        std::snprintf(launchedPortName, sizeof launchedPortName, "COM3");
        // The machine's own clock state would add its line to every log.
        readClockSync = [] { return ClockSync::Unknown; };
    }
    void TearDown() override {
        EndEventLog();
        settings = CaptureSettings{};
        ResetStreamCounters();
        lastStatus = 0;
    }

    void UseLog(const std::string& path) {
        std::snprintf(settings.logFileName, sizeof settings.logFileName, "%s", path.c_str());
    }

    ScratchDirectory dir;
};

// The lines of a log, each split into its time stamp and its text; a line without a stamp of
// the ISO 8601 local form fails the test.
std::vector<std::string> Bodies(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const std::regex stamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2} (.*)$)");
    std::vector<std::string> bodies;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << "not a stamped line: " << line;
        bodies.push_back(match.size() == 2 ? match[1].str() : line);
    }
    return bodies;
}

// The log's own thread meets the failure a moment after the tick: wait for its note (at most
// 10 s, the test fails after that).
bool EventuallyTakesFailureNote(char* note, size_t size) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (TakeEventLogFailureNote(note, size)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The hand-off's books show `total` samples lost so far.
void HandOffHasLost(int64_t total) {
    handOffLedger.Lose(SinkLossCause::RingOverwritten, total - handOffLedger.Read().Lost());
}

const char* const kQuietStop =
    "stop; samples made 0, hand-off written 0, lost 0, archive written 0, lost 0; frames decoded 0, "
            "bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port away 0.0 s, loss events 0, "
            "files handed over 0, longest consumer wait 0.0 s, output file not consumed 0.0 s";

TEST_F(EventLogTest, StartEventsOfEachTickAndStop) {
    const std::string path = dir.Path("run.log");
    UseLog(path);
    BeginEventLog("/port=COM3 /log=run.log");
    RunEventLogTick();  // nothing changed
    HandOffHasLost(300);
    streamCounters.lossEvents.store(1);
    lastStatus = ERR_INPUT_OVERFLOW;
    RunEventLogTick();
    streamCounters.framesDecoded.store(5000);
    EndEventLog();
    EXPECT_EQ(
        Bodies(path),
        (std::vector<std::string>{
            "start, transfer running, command line \"/port=COM3 /log=run.log\"",
            "port COM3 opened",
            "status: no error",
            "lost 300 samples from the hand-off (300 in all); status: input buffers overflowed",
            "status: input buffers overflowed",
            "stop; samples made 0, hand-off written 0, lost 300 (ring_overwritten 300), archive written 0, lost 0; frames decoded 5000, "
            "bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port away 0.0 s, loss events 1, "
            "files handed over 0, longest consumer wait 0.0 s, output file not consumed 0.0 s",
        }));
}

TEST_F(EventLogTest, AFailedLogLeavesTheCaptureAloneAndIsTriedAgain) {
    const std::string folder = dir.Path("later");
    const std::string path = folder + "/run.log";
    UseLog(path);
    lastStatus = ERR_OUTPUT_NOT_CONSUMED;
    BeginEventLog("/log=later/run.log");
    HandOffHasLost(10);
    RunEventLogTick();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED) << "the log's failure must not hide the capture's status";
    EXPECT_EQ(isRunning, 1);
    char note[512];
    ASSERT_TRUE(EventuallyTakesFailureNote(note, sizeof note));
    EXPECT_NE(std::string(note).find(path), std::string::npos) << note;
    HandOffHasLost(20);
    RunEventLogTick();
    EXPECT_FALSE(TakeEventLogFailureNote(note, sizeof note)) << "said once";

    std::filesystem::create_directory(folder);
    HandOffHasLost(25);
    RunEventLogTick();
    EndEventLog();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    // Every line of the run, in order: the losses after the first belong to the same stretch, and
    // what no line told yet is told at the stop. Those the writer met before the folder was there
    // (the first at least, the last two never) are missed, and the first that gets through says
    // how many went before it.
    const std::vector<std::string> all{
        "start, transfer running, command line \"/log=later/run.log\"",
        "port COM3 opened",
        "status: output file not consumed",
        "lost 10 samples from the hand-off (10 in all); status: output file not consumed",
        "lost 15 more samples at the stop (25 in all)",
        "stop; samples made 0, hand-off written 0, lost 25 (ring_overwritten 25), archive written 0, lost 0; frames decoded 0, "
            "bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port away 0.0 s, loss events 0, "
            "files handed over 0, longest consumer wait 0.0 s, output file not consumed 0.0 s",
    };
    const std::vector<std::string> bodies = Bodies(path);
    ASSERT_FALSE(bodies.empty());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        bodies[0], match, std::regex(R"(^(\d+) event line\(s\) before this one could not be written$)")))
        << bodies[0];
    const size_t missed = std::stoul(match[1].str());
    ASSERT_GE(missed, 1u);
    ASSERT_LE(missed, all.size() - 2);
    std::vector<std::string> expected{bodies[0]};
    expected.insert(expected.end(), all.begin() + static_cast<std::ptrdiff_t>(missed), all.end());
    EXPECT_EQ(bodies, expected);
}

TEST_F(EventLogTest, AForwardedLogSwitchesFilesSayingSoInBoth) {
    const std::string first = dir.Path("first.log");
    const std::string second = dir.Path("second.log");
    UseLog(first);
    BeginEventLog("/log=first.log");
    RunEventLogTick();
    UseLog(second);  // as a forwarded "/log=second.log" leaves the settings
    RunEventLogTick();
    UseLog("");
    RunEventLogTick();
    lastStatus = ERR_UNKNOWN_COMMAND;  // told nowhere: no log is kept now
    RunEventLogTick();
    EndEventLog();
    EXPECT_EQ(Bodies(first), (std::vector<std::string>{
                                 "start, transfer running, command line \"/log=first.log\"",
                                 "port COM3 opened",
                                 "status: no error",
                                 "event log continues in \"" + second + "\" (forwarded /log)",
                             }));
    EXPECT_EQ(Bodies(second), (std::vector<std::string>{
                                  "event log continued from \"" + first +
                                      "\" (forwarded /log); command line \"/log=first.log\"",
                                  "event log ends here (forwarded /log without a file)",
                              }));
}

TEST_F(EventLogTest, AForwardedLogBeginsALogThatWasOff) {
    const std::string path = dir.Path("late.log");
    BeginEventLog("/ch=1");
    UseLog(path);
    RunEventLogTick();
    EndEventLog();
    EXPECT_EQ(Bodies(path), (std::vector<std::string>{
                                "event log begins (forwarded /log); command line \"/ch=1\"",
                                kQuietStop,
                            }));
}

TEST_F(EventLogTest, EndWithoutBeginWritesNothing) {
    const std::string path = dir.Path("never.log");
    UseLog(path);
    EndEventLog();
    RunEventLogTick();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EventLogTest, ForwardedCommandLinesAreLoggedBeforeTheyApply) {
    const std::string path = dir.Path("forwarded.log");
    UseLog(path);
    BeginEventLog("/log=forwarded.log");
    RunEventLogTick();
    LogForwardedCommandLine("/of=run2.dat /minsize=2k");
    LogForwardedCommandLine("");
    RunEventLogTick();
    EndEventLog();
    LogForwardedCommandLine("/quit");  // after the end: nowhere
    EXPECT_EQ(Bodies(path), (std::vector<std::string>{
                                "start, transfer running, command line \"/log=forwarded.log\"",
                                "port COM3 opened",
                                "status: no error",
                                "forwarded command line: \"/of=run2.dat /minsize=2k\"",
                                "forwarded command line: \"\"",
                                kQuietStop,
                            }));
}

#ifndef _WIN32
// A log whose file hangs: a FIFO that nobody opens for reading, so the log's open waits. The
// cycle's calls return at once, the end waits a bounded moment, and once a reader comes the
// lines that were kept arrive in order, followed by the count of those that found no room.
TEST_F(EventLogTest, AHungFileNeverHoldsTheCycleAndTheLinesWithoutRoomAreCounted) {
    const std::string path = dir.Path("hung.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    UseLog(path);
    constexpr int kForwarded = 100;
    const auto began = std::chrono::steady_clock::now();
    BeginEventLog("/log=hung.fifo");
    for (int i = 1; i <= kForwarded; ++i) {
        LogForwardedCommandLine(("/ch=" + std::to_string(i)).c_str());
        RunEventLogTick();
    }
    EndEventLog();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(seconds, kEventLogEndPatienceMs / 1000.0 + 3) << "the cycle waited for the hung log";

    // The reader lets the stuck open through; the writer then writes what it kept and closes.
    const std::vector<std::string> bodies = Bodies(path);
    ASSERT_GE(bodies.size(), 4u);
    EXPECT_EQ(bodies[0], "start, transfer running, command line \"/log=hung.fifo\"");
    EXPECT_EQ(bodies[1], "port COM3 opened");
    EXPECT_EQ(bodies[2], "status: no error");
    // Every forwarded line, and the stop line, is either written in order or counted in a note
    // where it went missing: before the next line written, or at the end. How many the queue
    // kept first depends on when the writer thread took its first line.
    const std::regex before(R"(^(\d+) event line\(s\) before this one could not be written$)");
    const std::regex atEnd(R"(^(\d+) event line\(s\) at the end could not be written$)");
    size_t written = 0;
    size_t expected = 1;
    unsigned long counted = 0;
    std::smatch match;
    for (size_t i = 3; i < bodies.size(); ++i) {
        if (std::regex_match(bodies[i], match, before)) {
            ASSERT_LT(i + 1, bodies.size()) << "a note about missing lines before nothing";
            counted += std::stoul(match[1].str());
            expected += std::stoul(match[1].str());
        } else if (std::regex_match(bodies[i], match, atEnd)) {
            ASSERT_EQ(i + 1, bodies.size()) << "the note of the end is not the last line";
            counted += std::stoul(match[1].str());
        } else if (bodies[i].rfind("stop; ", 0) == 0) {
            ASSERT_EQ(expected, static_cast<size_t>(kForwarded + 1)) << "the stop line before the forwarded ones";
            ++expected;
            ++written;
        } else {
            ASSERT_EQ(bodies[i], "forwarded command line: \"/ch=" + std::to_string(expected) + "\"");
            ++expected;
            ++written;
        }
    }
    EXPECT_EQ(written + counted, static_cast<size_t>(kForwarded + 1)) << "lines neither written nor counted";
    EXPECT_GE(written, static_cast<size_t>(kEventLogQueueLines - 4)) << "the queue kept too few";
}
#endif

}  // namespace
