#include "display/terminal_status.h"

#include <gtest/gtest.h>

#include "output/status_codes.h"

namespace {

// A running capture: 12.3 s, 30750 samples, a 12 KiB temporary file; levels at half and a
// quarter of full scale, a tenth of the buffer waiting.
StatusPanelInputs RunningInputs() {
    StatusPanelInputs inputs{};
    inputs.channelCount = 2;
    inputs.tickCount = 123;
    inputs.totalSampleCount = 30750;
    inputs.bytesWritten = 12 * 1024 + 1023;
    inputs.peakLevel[0] = 16384.0;
    inputs.peakLevel[1] = 8192.0;
    inputs.pendingSamples = 410;
    inputs.bufferCapacity = 4096;
    return inputs;
}

TEST(TerminalStatus, ShowsThePanelsLinesAndBarsOnAWideTerminal) {
    TerminalStatus status;
    FormatTerminalStatus(RunningInputs(), 200, status);
    EXPECT_STREQ(status.rows[0], "Timer: 12.3 sec | Samples: 30750 | TempFile : 12 kByte");
    // 20 cells per bar: 10 % of the buffer fills 2, half scale 10, a quarter 5.
    EXPECT_STREQ(
        status.rows[1],
        "bu [##..................]  10 %  L [##########..........]  50 %  R [#####...............]  25 %");
    EXPECT_STREQ(status.rows[2], "no error");
}

TEST(TerminalStatus, FitsTheBarsAndCutsTheRowsToTheWidth) {
    StatusPanelInputs inputs = RunningInputs();
    inputs.lastStatus = ERR_OUTPUT_NOT_CONSUMED;
    TerminalStatus status;
    FormatTerminalStatus(inputs, 60, status);
    // (59 - 3 meters of 8 with labels of 3, 2 and 2 - 2 gaps of 2) / 3 = 8 cells: the row is
    // 59 characters long.
    EXPECT_STREQ(status.rows[1], "bu [........]  10 %  L [####....]  50 %  R [##......]  25 %");
    EXPECT_STREQ(status.rows[0], "Timer: 12.3 sec | Samples: 30750 | TempFile : 12 kByte");
    EXPECT_STREQ(status.rows[2], "output file not consumed");

    FormatTerminalStatus(inputs, 20, status);
    EXPECT_STREQ(status.rows[0], "Timer: 12.3 sec | S");
    // Never fewer than 4 cells: the row is cut instead.
    EXPECT_STREQ(status.rows[1], "bu [....]  10 %  L ");
    EXPECT_STREQ(status.rows[2], "output file not con");
}

TEST(TerminalStatus, FollowsTheDisplayModeAndTheChannelCount) {
    StatusPanelInputs inputs = RunningInputs();
    inputs.displayMode = 1;
    inputs.channelCount = 1;
    inputs.latestComponents[0] = -2.54;
    inputs.peakLevel[0] = 32768.0;
    inputs.pendingSamples = 4096;
    TerminalStatus status;
    FormatTerminalStatus(inputs, 80, status);
    // One channel: its value, then the count; a single level bar without a label.
    EXPECT_STREQ(status.rows[0], "Chn1: -2.5 | Samples: 30750 | TempFile : 12 kByte");
    EXPECT_STREQ(status.rows[1], "bu [####################] 100 %  [####################] 100 %");
}

TEST(TerminalStatus, ShowsTheByteCountBeforeTheFirstSample) {
    StatusPanelInputs inputs{};
    inputs.channelCount = 2;
    inputs.bytesReceived = 517;
    TerminalStatus status;
    FormatTerminalStatus(inputs, 80, status);
    EXPECT_STREQ(status.rows[0], "Timer: 0.0 sec | 517 byte rcvd | TempFile : 0 kByte");
    // No buffer yet: an empty usage bar; (79 - 35) / 3 = 14 cells.
    EXPECT_STREQ(status.rows[1],
                 "bu [..............]   0 %  L [..............]   0 %  R [..............]   0 %");
}

}  // namespace
