/*
 * Exercises the Windows serial port and its reader thread without a device, using names that yield
 * no usable port. Some tests call OpenSerialPort directly, others go through LaunchSerialThread,
 * which takes the name from settings.portName. Results are read from globals shared by all tests,
 * so the fixture restores the settings around each test and stops the reader after it.
 */
#include "serial/serial_port_win32.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>

// Cases that need no serial device. Streaming through a real port (a pty mapped to COM1)
// is covered by the end-to-end acquisition test.
namespace {

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { settings = CaptureSettings{}; }

    // The stop comes first, as a launch on a missing port leaves a reader running that would
    // otherwise reach into the next test.
    void TearDown() override {
        StopSerialThread();
        settings = CaptureSettings{};
    }
};

struct UnopenableCase {
    std::string name;
    const char* portName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would not show the case by its name.
void PrintTo(const UnopenableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnopenablePortTest : public SerialPortTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePortTest, FailsAndLeavesNoPortOpen) {
    // Each flag starts at the opposite of what is expected, so the checks prove that the call
    // itself changed it.
    portModuleReady.store(0);
    portIsOpen.store(1);
    portError.store(0);
    EXPECT_EQ(OpenSerialPort(GetParam().portName), 0);
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(portModuleReady.load(), 1) << "the first call marks the module ready, even when it fails";
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_NE(portError.load(), 0) << "the system's reason is kept for the panel";
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, UnopenablePortTest,
    ::testing::Values(UnopenableCase{"UnusedComPort", "COM87"}, UnopenableCase{"DevicePath", "\\\\.\\COM199"},
                      UnopenableCase{"NoDeviceAtAll", "NOSUCHPORT"}, UnopenableCase{"Empty", ""},
                      // Opens, but is no serial port: fails reading the line state.
                      UnopenableCase{"NotASerialDevice", "NUL"}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return info.param.name; });

TEST_F(SerialPortTest, StopWithoutAThreadSucceedsAndClearsTheModule) {
    // This open fails; it is called only to raise portModuleReady, which the stop must then clear.
    OpenSerialPort("COM87");
    ASSERT_EQ(portModuleReady.load(), 1);

    EXPECT_EQ(StopSerialThread(), 1);
    EXPECT_EQ(portModuleReady.load(), 0);
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(StopSerialThread(), 1) << "a second stop finds nothing to do";
}

// A port missing at the launch: the result says so (the window starts not running), but the
// reader thread runs and goes on trying to open it.
TEST_F(SerialPortTest, LaunchOnAMissingPortReportsItAndStartsTheReaderAnyway) {
    std::strcpy(settings.portName, "COM87");
    // A sync byte and one data byte leave the decoder mid-frame, so state 0 after the launch shows
    // a reset.
    const uint8_t partialFrame[] = {0xFF, 0x01};
    DecodeSerialBytes(partialFrame, sizeof partialFrame);
    bytesReceived.store(1234);
    exitRequested.store(0);

    EXPECT_EQ(LaunchSerialThread(), 0);

    EXPECT_EQ(frameDecoder.state, 0);
    EXPECT_EQ(frameDecoder.stagedCount, 0);
    EXPECT_EQ(decimatingBuffer.GetBufferSizeInSamples(), 4096);
    EXPECT_EQ(decimatingBuffer.GetComponentsPerSample(), 2);
    EXPECT_EQ(bytesReceived.load(), 0) << "the reader counts from this launch on";
    EXPECT_STREQ(launchedPortName, "COM87");
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_EQ(portError.load(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StopSerialThread(), 1) << "the waiting reader ends by itself";
    EXPECT_EQ(exitRequested.load(), 1) << "a reader thread was running and was asked to end";
    EXPECT_EQ(portModuleReady.load(), 0);
}

TEST_F(SerialPortTest, LaunchWithACentreFrequencyConfiguresComplexSamples) {
    std::strcpy(settings.portName, "COM87");
    settings.centerFrequency = 300.0;
    settings.decimationFactor = 4;

    EXPECT_EQ(LaunchSerialThread(), 0);
    // Two channels, each with a real and an imaginary part, make 4 components, against 2 without a
    // centre frequency.
    EXPECT_EQ(decimatingBuffer.GetComponentsPerSample(), 4);
    EXPECT_EQ(decimatingBuffer.GetBufferSizeInSamples(), 4096);
}

}  // namespace
