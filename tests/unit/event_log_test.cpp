#include "health/event_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/settings.h"
#include "base/stream_counters.h"
#include "output/status_codes.h"
#include "scratch_directory.h"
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

const char* const kQuietStop =
    "stop; frames decoded 0, bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port away 0.0 "
    "s, "
    "samples lost 0 in 0 events, files handed over 0, longest consumer wait 0.0 s, output file not consumed "
    "0.0 s";

TEST_F(EventLogTest, StartEventsOfEachTickAndStop) {
    const std::string path = dir.Path("run.log");
    UseLog(path);
    BeginEventLog("/port=COM3 /log=run.log");
    RunEventLogTick();  // nothing changed
    streamCounters.samplesLost.store(300);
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
            "lost 300 samples, overwritten before the transfer read them (300 in all); status: input "
            "buffers overflowed",
            "status: input buffers overflowed",
            "stop; frames decoded 5000, bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, "
            "port away 0.0 s, samples lost 300 in 1 events, files handed over 0, longest consumer wait 0.0 "
            "s, output file not consumed 0.0 s",
        }));
}

TEST_F(EventLogTest, AFailedLogLeavesTheCaptureAloneAndIsTriedAgain) {
    const std::string folder = dir.Path("later");
    const std::string path = folder + "/run.log";
    UseLog(path);
    lastStatus = ERR_OUTPUT_NOT_CONSUMED;
    BeginEventLog("/log=later/run.log");
    streamCounters.samplesLost.store(10);
    RunEventLogTick();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED) << "the log's failure must not hide the capture's status";
    EXPECT_EQ(isRunning, 1);
    char note[512];
    ASSERT_TRUE(TakeEventLogFailureNote(note, sizeof note));
    EXPECT_NE(std::string(note).find(path), std::string::npos) << note;
    streamCounters.samplesLost.store(20);
    RunEventLogTick();
    EXPECT_FALSE(TakeEventLogFailureNote(note, sizeof note)) << "said once";

    std::filesystem::create_directory(folder);
    streamCounters.samplesLost.store(25);
    RunEventLogTick();
    EndEventLog();
    EXPECT_EQ(lastStatus, ERR_OUTPUT_NOT_CONSUMED);
    // Three start lines and the first loss line could not be written; the losses after it
    // belong to the same stretch, and what no line told yet is told at the stop.
    EXPECT_EQ(
        Bodies(path),
        (std::vector<std::string>{
            "4 event line(s) before this one could not be written",
            "lost 15 more samples at the stop (25 in all)",
            "stop; frames decoded 0, bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port "
            "away 0.0 s, samples lost 25 in 0 events, files handed over 0, longest consumer wait 0.0 s, "
            "output file not consumed 0.0 s",
        }));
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

}  // namespace
