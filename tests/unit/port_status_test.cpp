/*
 * Checks how the state of the serial port becomes the status shown to the user and the port's
 * information line. The tests set the shared globals portIsOpen, portError and launchedPortName,
 * call ReportPortState as a timer tick would, and look at its result and at lastStatus. The
 * silence test also runs ObserveStreamHealth before each report, under a clock it moves by hand.
 * Since this state is global, the fixture resets it around each test.
 */
#include "app/port_status.h"

#include "base/stream_counters.h"
#include "health/stream_health.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "platform/system_error.h"
#include "serial/serial_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

#ifdef _WIN32
// Windows and Wine word their messages differently: the system's own words, whatever they are.
std::string SystemText(int32_t error) {
    char text[256];
    DescribeSystemError(error, text, sizeof text);
    return text;
}
constexpr int32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED
// Filled in during static initialisation by asking the system, so the tests compare against the
// wording of the machine they run on.
const std::string kAccessDeniedText = SystemText(kAccessDenied);
constexpr int32_t kBusy = 32;  // ERROR_SHARING_VIOLATION
const std::string kBusyText = SystemText(kBusy);
#else
constexpr int32_t kAccessDenied = 13;  // EACCES
const std::string kAccessDeniedText = "Permission denied";
constexpr int32_t kBusy = 16;  // EBUSY
const std::string kBusyText = "Device or resource busy";
#endif

// Gives each test the same start: a port named COM3 that is not open, with no reason known and no
// status standing.
class PortStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(launchedPortName, "COM3");
        portIsOpen.store(0);
        portError.store(0);
        lastStatus = 0;
    }

    // The globals outlive the fixture, so they are put back for whatever test runs next in the
    // same program.
    void TearDown() override {
        launchedPortName[0] = '\0';
        portIsOpen.store(0);
        portError.store(0);
        lastStatus = 0;
    }
};

TEST_F(PortStatusTest, APortNotOpenNamesItselfAndTheSystemsReason) {
    portError.store(kAccessDenied);
    EXPECT_TRUE(ReportPortState()) << "a new status to show";
    EXPECT_EQ(lastStatus, ERR_PORT_NOT_OPEN);
    EXPECT_EQ(std::string(GetStatusText(lastStatus)),
              std::string("serial port not open: COM3 (") + kAccessDeniedText + ")");

    EXPECT_FALSE(ReportPortState()) << "nothing new on the next tick";
    EXPECT_EQ(lastStatus, ERR_PORT_NOT_OPEN);

    portError.store(kBusy);
    // The status number is the same as before and only the reason differs, so comparing lastStatus
    // alone would not notice that the text must be shown again.
    EXPECT_TRUE(ReportPortState()) << "a new reason to show";
    EXPECT_EQ(std::string(GetStatusText(lastStatus)),
              std::string("serial port not open: COM3 (") + kBusyText + ")");
}

TEST_F(PortStatusTest, APortNotOpenWithoutAReasonIsNamedAlone) {
    // With an error of 0 there is no reason to quote, and the brackets are left out as well.
    ReportPortState();
    EXPECT_EQ(lastStatus, ERR_PORT_NOT_OPEN);
    EXPECT_STREQ(GetStatusText(lastStatus), "serial port not open: COM3");
}

// Every tick while the port is missing: another status that came meanwhile gives way again.
TEST_F(PortStatusTest, APortNotOpenTakesTheStatusBackEveryTick) {
    ReportPortState();
    // Stands for another part of the program reporting its own problem between two ticks.
    lastStatus = ERR_CREATE_FILE;
    EXPECT_TRUE(ReportPortState());
    EXPECT_EQ(lastStatus, ERR_PORT_NOT_OPEN);
}

TEST_F(PortStatusTest, TheStatusClearsWhenThePortOpens) {
    portError.store(kBusy);
    ReportPortState();
    portIsOpen.store(1);
    portError.store(0);
    // Clearing counts as a change to show once; the next tick finds nothing left to clear and
    // returns false.
    EXPECT_TRUE(ReportPortState());
    EXPECT_EQ(lastStatus, 0);
    EXPECT_FALSE(ReportPortState());
    EXPECT_EQ(lastStatus, 0);
}

// An open port leaves every other status as it stands.
TEST_F(PortStatusTest, AnOpenPortLeavesOtherStatusesAlone) {
    portIsOpen.store(1);
    for (const StatusCode other : {ERR_OUTPUT_NOT_CONSUMED, ERR_CREATE_FILE, ERR_ILLEGAL_PARAMETER}) {
        lastStatus = other;
        EXPECT_FALSE(ReportPortState());
        EXPECT_EQ(lastStatus, other);
    }
}

TEST_F(PortStatusTest, TheInformationLineNamesThePortAndItsState) {
    struct Case {
        int32_t isOpen;
        int32_t error;
        std::string line;
    };
    const Case cases[] = {
        {1, 0, "Serial port: COM3, open"},
        {0, 0, "Serial port: COM3, not open"},
        {0, kAccessDenied, std::string("Serial port: COM3, not open (") + kAccessDeniedText + ")"},
        {0, kBusy, std::string("Serial port: COM3, not open (") + kBusyText + ")"},
    };
    for (const Case& c : cases) {
        portIsOpen.store(c.isOpen);
        portError.store(c.error);
        char line[kPortStateTextSize];
        DescribePortState(line);
        EXPECT_EQ(std::string(line), c.line);
    }
}

TEST_F(PortStatusTest, TheLongestPortNameAndReasonFitTheLine) {
    const std::string longest(kPortNameLimit, 'p');
    // The copy needs room for kPortNameLimit characters and the terminator in launchedPortName. A
    // line buffer too small would lose the reason or the closing bracket, which the exact
    // comparison catches.
    std::strcpy(launchedPortName, longest.c_str());
    portError.store(kBusy);
    char line[kPortStateTextSize];
    DescribePortState(line);
    EXPECT_EQ(std::string(line), "Serial port: " + longest + ", not open (" + kBusyText + ")");
}

// The cycle's clock, set by the silence tests.
int64_t silenceNowMs = 0;
int64_t SilenceClockMs() {
    return silenceNowMs;
}

// An open port whose frames stand still for 2 s: the status says so while nothing else stands
// (or only an option's problem), and clears when frames come again.
struct SilenceCase {
    const char* name;
    StatusCode standing;   // the status when the line falls silent
    StatusCode whileSilent;
    StatusCode afterFrames;
};

TEST_F(PortStatusTest, ASilentLineShowsAndClearsWithTheFrames) {
    // Silence replaces no status or an option's problem, but a failed write outranks it. The
    // replaced option's problem does not return: once frames come the status is 0.
    const SilenceCase cases[] = {
        {"Calm", 0, ERR_NO_FRAMES, 0},
        {"OverAnOptionsProblem", ERR_ILLEGAL_PARAMETER, ERR_NO_FRAMES, 0},
        {"NotOverAFailedWrite", ERR_WRITE_FAILED, ERR_WRITE_FAILED, ERR_WRITE_FAILED},
    };
    int64_t (*savedClock)() = transferClockMs;
    // Silence is measured with this replaceable clock, so seconds pass without waiting.
    transferClockMs = SilenceClockMs;
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        portIsOpen.store(1);
        ResetStreamCounters();
        ResetStreamHealth();
        lastStatus = c.standing;
        silenceNowMs = 0;
        // Twenty ticks from 0 to 1900 ms. Frames are added only at 0, so the silence is counted
        // from there, and the loop leaves the clock at 2000 for the check after it.
        for (; silenceNowMs <= 1900; silenceNowMs += 100) {
            streamCounters.framesDecoded.fetch_add(silenceNowMs == 0 ? 250 : 0);
            ObserveStreamHealth();
            ReportPortState();
        }
        EXPECT_EQ(lastStatus, c.standing) << "1.9 s without frames is no silence yet";
        ObserveStreamHealth();  // 2.0 s
        ReportPortState();
        EXPECT_EQ(lastStatus, c.whileSilent);
        if (c.whileSilent == ERR_NO_FRAMES) {
            EXPECT_EQ(std::string(GetStatusText(lastStatus)), "no frames from the port: COM3");
        }
        // The last frames came at 0, so the silence that ends here lasted 6100 ms. It is recorded
        // even where a failed write kept it from being shown.
        silenceNowMs = 6100;
        streamCounters.framesDecoded.fetch_add(5);
        ObserveStreamHealth();
        ReportPortState();
        EXPECT_EQ(lastStatus, c.afterFrames);
        EXPECT_EQ(streamCounters.lastSilenceMs.load(), 6100);
    }
    // The clock is a global too, and the fixture does not restore it. The checks above are of the
    // EXPECT kind, which carry on after a failure, so this line is still reached.
    transferClockMs = savedClock;
}

}  // namespace
