#include "serial/serial_port_win32.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

// Cases that need no serial device. Streaming through a real port (a pty mapped to COM1)
// is covered by the end-to-end acquisition test.
namespace {

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { settings = CaptureSettings{}; }

    void TearDown() override {
        StopSerialThread();
        settings = CaptureSettings{};
    }
};

struct UnopenableCase {
    std::string name;
    const char* portName;
};

void PrintTo(const UnopenableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnopenablePortTest : public SerialPortTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePortTest, FailsAndLeavesNoPortOpen) {
    portModuleReady.store(0);
    EXPECT_EQ(OpenSerialPort(GetParam().portName), 0);
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(portModuleReady.load(), 1) << "the first call marks the module ready, even when it fails";
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnopenablePortTest,
    ::testing::Values(UnopenableCase{"UnusedComPort", "COM87"}, UnopenableCase{"DevicePath", "\\\\.\\COM199"},
                      UnopenableCase{"NoDeviceAtAll", "NOSUCHPORT"}, UnopenableCase{"Empty", ""},
                      // Opens, but is no serial port: fails reading the line state.
                      UnopenableCase{"NotASerialDevice", "NUL"}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return info.param.name; });

TEST_F(SerialPortTest, StopWithoutAThreadSucceedsAndClearsTheModule) {
    OpenSerialPort("COM87");
    ASSERT_EQ(portModuleReady.load(), 1);

    EXPECT_EQ(StopSerialThread(), 1);
    EXPECT_EQ(portModuleReady.load(), 0);
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(StopSerialThread(), 1) << "a second stop finds nothing to do";
}

TEST_F(SerialPortTest, LaunchOnAMissingPortFailsButHasPreparedDecoderAndBuffer) {
    std::strcpy(settings.portName, "COM87");
    const uint8_t partialFrame[] = {0xFF, 0x01};
    DecodeSerialBytes(partialFrame, sizeof partialFrame);
    bytesReceived.store(1234);

    EXPECT_EQ(LaunchSerialThread(), 0);

    EXPECT_EQ(frameDecoder.state, 0);
    EXPECT_EQ(frameDecoder.stagedCount, 0);
    EXPECT_EQ(decimatingBuffer.GetBufferSizeInSamples(), 4096);
    EXPECT_EQ(decimatingBuffer.GetComponentsPerSample(), 2);
    EXPECT_EQ(bytesReceived.load(), 1234) << "a failed launch keeps the counter";
    EXPECT_EQ(portHandle.load(), kInvalidPortHandle);
    EXPECT_EQ(StopSerialThread(), 1) << "no reader thread was started";
    EXPECT_EQ(portModuleReady.load(), 0);
}

TEST_F(SerialPortTest, LaunchWithACentreFrequencyConfiguresComplexSamples) {
    std::strcpy(settings.portName, "COM87");
    settings.centerFrequency = 300.0;
    settings.decimationFactor = 4;

    EXPECT_EQ(LaunchSerialThread(), 0);
    EXPECT_EQ(decimatingBuffer.GetComponentsPerSample(), 4);
    EXPECT_EQ(decimatingBuffer.GetBufferSizeInSamples(), 4096);
}

}  // namespace
