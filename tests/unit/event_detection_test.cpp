#include "health/event_detection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "output/status_codes.h"

namespace {

// A running transfer on an open port, nothing wrong: the tick before each case.
StreamSnapshot Calm(int64_t atMs) {
    StreamSnapshot s;
    s.atMs = atMs;
    s.running = 1;
    s.portIsOpen = 1;
    s.status = 0;
    std::snprintf(s.statusText, sizeof s.statusText, "no error");
    std::snprintf(s.portName, sizeof s.portName, "COM3");
    return s;
}

void SetStatus(StreamSnapshot& s, StatusCode code, const char* text) {
    s.status = code;
    std::snprintf(s.statusText, sizeof s.statusText, "%s", text);
}

std::vector<std::string> Texts(const EventLines& lines) {
    return std::vector<std::string>(lines.lines, lines.lines + lines.count);
}

using Change = std::function<void(StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory)>;

struct DetectionCase {
    const char* name;
    Change change;
    std::vector<std::string> expected;
};

void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.name;
}

const DetectionCase kDetectionCases[] = {
    {"NothingChanged", [](StreamSnapshot&, StreamSnapshot&, EventMemory&) {}, {}},
    {"TransferStopped",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.running = 0; },
     {"transfer stopped"}},
    {"TransferRunningAgain",
     [](StreamSnapshot& previous, StreamSnapshot&, EventMemory&) { previous.running = 0; },
     {"transfer running"}},

    // The port.
    {"PortFailedWithTheSystemsReason",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         now.portIsOpen = 0;
         now.portError = 5;
         std::snprintf(now.portReason, sizeof now.portReason, "Input/output error");
     },
     {"port COM3 failed: Input/output error"}},
    {"PortFailedWithoutAReason",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         now.portIsOpen = 0;
     },
     {"port COM3 failed"}},
    {"PortBackWithTheTimeAway",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         memory.portLostAtMs = 1000;
         previous.portIsOpen = 0;
         now.atMs = 4299;  // 3.299 s: tenths are truncated
     },
     {"port COM3 back after 3.2 s away"}},
    {"PortOpenedForTheFirstTime",
     [](StreamSnapshot& previous, StreamSnapshot&, EventMemory&) { previous.portIsOpen = 0; },
     {"port COM3 opened"}},
    {"PortStillAwayWithAnotherReasonIsNoPortEvent",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         previous.portIsOpen = 0;
         now.portIsOpen = 0;
         now.portError = 2;
         std::snprintf(now.portReason, sizeof now.portReason, "No such file or directory");
     },
     {}},

    // Bytes skipped, at most one line a second.
    {"FirstSkippedBytes",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.counts.bytesSkipped = 57; },
     {"skipped 57 bytes outside frames, searching for the sync byte (57 in all)"}},
    {"SkippedWithinASecondOfTheLastLineWait",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.skippedTold = 57;
         memory.skippedLineWritten = true;
         memory.skippedLineAtMs = now.atMs - 999;
         previous.counts.bytesSkipped = 57;
         now.counts.bytesSkipped = 80;
     },
     {}},
    {"SkippedASecondAfterTheLastLineTellHowManySince",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.skippedTold = 57;
         memory.skippedLineWritten = true;
         memory.skippedLineAtMs = now.atMs - 1000;
         previous.counts.bytesSkipped = 70;  // counted since the line, not since the last tick
         now.counts.bytesSkipped = 80;
     },
     {"skipped 23 bytes outside frames, searching for the sync byte (80 in all)"}},

    // Samples lost.
    {"SamplesLostWithTheStatusThen",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         SetStatus(previous, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         previous.counts.samplesLost = 100;
         now.counts.samplesLost = 1124;
     },
     {"lost 1024 samples, overwritten before the transfer read them (1124 in all); status: input buffers "
      "overflowed"}},

    // The consumer.
    {"ConsumerStalled",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) {
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {"consumer stalled: output file not consumed", "status: output file not consumed"}},
    {"StallGoesOnThroughALoss",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.consumerStalled = true;
         memory.stallBeganAtMs = 0;
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
     },
     {"status: input buffers overflowed"}},
    {"ConsumerResumedWhenAFileIsHandedOver",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.consumerStalled = true;
         memory.stallBeganAtMs = 1000;
         SetStatus(previous, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed");
         previous.counts.filesHandedOver = 4;
         now.counts.filesHandedOver = 5;
         now.atMs = 3500;
     },
     {"consumer resumed after 2.5 s"}},
    {"ConsumerResumedWhenTheStatusClears",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory& memory) {
         memory.consumerStalled = true;
         memory.stallBeganAtMs = 1000;
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         now.atMs = 13100;
     },
     {"consumer resumed after 12.1 s", "status: no error"}},
    {"StandingStallIsNotANewOne",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         SetStatus(previous, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {}},
    {"HandOverWithoutAStallIsNoEvent",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory&) { now.counts.filesHandedOver = 1; },
     {}},

    // The status text, exactly as it reads.
    {"StatusTextChangedWithTheSameCode",
     [](StreamSnapshot& previous, StreamSnapshot& now, EventMemory&) {
         SetStatus(previous, ERR_CREATE_FILE, "CreateFile failed: out/audio.tmp (Permission denied)");
         SetStatus(now, ERR_CREATE_FILE, "CreateFile failed: out/audio.tmp (No space left on device)");
     },
     {"status: CreateFile failed: out/audio.tmp (No space left on device)"}},

    // Several at once, in the order of the log.
    {"EverythingInOneTick",
     [](StreamSnapshot&, StreamSnapshot& now, EventMemory& memory) {
         memory.portWasOpen = true;
         now.running = 0;
         now.portIsOpen = 0;
         now.counts.bytesSkipped = 3;
         now.counts.samplesLost = 2;
         SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed");
     },
     {"transfer stopped", "port COM3 failed",
      "skipped 3 bytes outside frames, searching for the sync byte (3 in all)",
      "lost 2 samples, overwritten before the transfer read them (2 in all); status: output file not "
      "consumed",
      "consumer stalled: output file not consumed", "status: output file not consumed"}},
};

class EventDetection : public testing::TestWithParam<DetectionCase> {};

TEST_P(EventDetection, WritesTheExpectedLines) {
    const DetectionCase& c = GetParam();
    StreamSnapshot previous = Calm(900);
    StreamSnapshot now = Calm(1000);
    EventMemory memory;
    c.change(previous, now, memory);
    EventLines lines;
    DetectEvents(previous, now, memory, lines);
    EXPECT_EQ(Texts(lines), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Health, EventDetection, testing::ValuesIn(kDetectionCases),
                         [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

// What a tick remembers decides the next tick's lines: run a sequence of ticks.
struct TickRun {
    StreamSnapshot previous = Calm(0);
    EventMemory memory;
    std::vector<std::string> lines;

    void Tick(const std::function<void(StreamSnapshot&)>& change) {
        StreamSnapshot now = previous;
        now.atMs += 100;
        change(now);
        EventLines found;
        DetectEvents(previous, now, memory, found);
        for (const std::string& line : Texts(found)) {
            lines.push_back(std::to_string(now.atMs) + " " + line);
        }
        previous = now;
    }
};

TEST(EventSequence, SkippedBytesAreCoalescedToOneLineASecond) {
    TickRun run;
    // 10 bytes in each of 25 ticks (2.5 s): lines at 0.1 s, 1.1 s and 2.1 s, the rest at the stop.
    for (int tick = 0; tick < 25; ++tick) {
        run.Tick([](StreamSnapshot& now) { now.counts.bytesSkipped += 10; });
    }
    EventLines stop;
    DescribeStop(run.previous, run.previous, run.memory, stop);
    ASSERT_GE(stop.count, 1);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "100 skipped 10 bytes outside frames, searching for the sync byte (10 in all)",
                  "1100 skipped 100 bytes outside frames, searching for the sync byte (110 in all)",
                  "2100 skipped 100 bytes outside frames, searching for the sync byte (210 in all)",
              }));
    EXPECT_EQ(std::string(stop.lines[0]),
              "skipped 40 bytes outside frames, searching for the sync byte (250 in all)");
}

TEST(EventSequence, PortAwayAndBackThenAStallAndItsEnd) {
    TickRun run;
    run.memory.portWasOpen = true;
    run.Tick([](StreamSnapshot& now) {
        now.portIsOpen = 0;
        now.portError = 5;
        std::snprintf(now.portReason, sizeof now.portReason, "Input/output error");
        SetStatus(now, ERR_PORT_NOT_OPEN, "serial port not open: COM3 (Input/output error)");
    });
    for (int tick = 0; tick < 20; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    run.Tick([](StreamSnapshot& now) {
        now.portIsOpen = 1;
        now.portError = 0;
        now.portReason[0] = '\0';
        SetStatus(now, 0, "no error");
    });
    run.Tick(
        [](StreamSnapshot& now) { SetStatus(now, ERR_OUTPUT_NOT_CONSUMED, "output file not consumed"); });
    for (int tick = 0; tick < 15; ++tick) {
        run.Tick([](StreamSnapshot&) {});
    }
    run.Tick([](StreamSnapshot& now) { SetStatus(now, ERR_INPUT_OVERFLOW, "input buffers overflowed"); });
    run.Tick([](StreamSnapshot& now) { now.counts.filesHandedOver = 1; });
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "100 port COM3 failed: Input/output error",
                             "100 status: serial port not open: COM3 (Input/output error)",
                             "2200 port COM3 back after 2.1 s away",
                             "2200 status: no error",
                             "2300 consumer stalled: output file not consumed",
                             "2300 status: output file not consumed",
                             "3900 status: input buffers overflowed",
                             "4000 consumer resumed after 1.7 s",
                         }));
}

TEST(EventStart, TellsTheCommandLineThePortAndTheStatus) {
    StreamSnapshot now = Calm(0);
    EventMemory memory;
    memory.consumerStalled = true;  // left from an earlier run: a start forgets it
    EventLines lines;
    DescribeStart(now, "/port=COM3 /log=run.log", memory, lines);
    EXPECT_EQ(Texts(lines),
              (std::vector<std::string>{"start, transfer running, command line \"/port=COM3 /log=run.log\"",
                                        "port COM3 opened", "status: no error"}));
    EXPECT_FALSE(memory.consumerStalled);
    EXPECT_TRUE(memory.portWasOpen);
}

TEST(EventStart, APortMissingAtTheLaunchIsNotOpenThenOpened) {
    StreamSnapshot start = Calm(0);
    start.running = 0;
    start.portIsOpen = 0;
    start.portError = 2;
    std::snprintf(start.portReason, sizeof start.portReason, "No such file or directory");
    SetStatus(start, ERR_UNKNOWN_COMMAND, "unknown command argument");
    EventMemory memory;
    EventLines lines;
    DescribeStart(start, "", memory, lines);
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"start, transfer stopped, command line \"\"",
                                                      "port COM3 not open: No such file or directory",
                                                      "status: unknown command argument"}));
    StreamSnapshot opened = start;
    opened.atMs = 5000;
    opened.portIsOpen = 1;
    EventLines next;
    DetectEvents(start, opened, memory, next);
    EXPECT_EQ(Texts(next), (std::vector<std::string>{"port COM3 opened"}))
        << "no time away: it was never open";
}

TEST(EventStop, GivesTheFinalCountersInOneLine) {
    StreamSnapshot now = Calm(0);
    now.counts.framesDecoded = 123456;
    now.counts.bytesSkipped = 7;
    now.counts.resyncs = 2;
    now.counts.portFailures = 1;
    now.counts.portReopenings = 1;
    now.counts.portAwayMs = 3250;
    now.counts.samplesLost = 4096;
    now.counts.lossEvents = 3;
    now.counts.filesHandedOver = 42;
    now.counts.longestConsumerWaitMs = 1999;
    now.counts.notConsumedMs = 60000;
    EventMemory memory;
    memory.skippedTold = 7;
    EventLines lines;
    DescribeStop(now, now, memory, lines);
    EXPECT_EQ(
        Texts(lines),
        (std::vector<std::string>{
            "stop; frames decoded 123456, bytes skipped 7, resyncs 2, port failures 1, port reopenings 1, "
            "port away 3.2 s, samples lost 4096 in 3 events, files handed over 42, longest consumer wait "
            "1.9 s, output file not consumed 60.0 s"}));
}

// The end stops the reader, which closes the port: no failure. What else changed since the
// last tick is told before the stop.
TEST(EventStop, ThePortClosedByTheEndIsNoFailure) {
    const StreamSnapshot previous = Calm(1000);
    StreamSnapshot now = Calm(1100);
    now.portIsOpen = 0;
    now.counts.samplesLost = 5;
    now.counts.lossEvents = 1;
    EventMemory memory;
    memory.portWasOpen = true;
    EventLines lines;
    DescribeStop(previous, now, memory, lines);
    EXPECT_EQ(
        Texts(lines),
        (std::vector<std::string>{
            "lost 5 samples, overwritten before the transfer read them (5 in all); status: no error",
            "stop; frames decoded 0, bytes skipped 0, resyncs 0, port failures 0, port reopenings 0, port "
            "away 0.0 s, samples lost 5 in 1 events, files handed over 0, longest consumer wait 0.0 s, "
            "output file not consumed 0.0 s"}));
}

}  // namespace
