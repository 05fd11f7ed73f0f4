#include "serial/serial_port_posix.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "scratch_directory.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"
#include "tools/pty_endpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The Linux serial port and reader thread against pseudo-terminals: the test writes frames on
// the master side and reads what the reader decoded from the ring.
namespace {

struct Frame {
    int32_t channel1;
    int32_t channel2;
};

// Distinct, varied 12-bit values (0xFF low bytes among them), `first` telling runs apart.
std::vector<Frame> MakeFrames(int count, int first) {
    std::vector<Frame> frames;
    for (int i = first; i < first + count; ++i) {
        frames.push_back({(i * 37 + 255) % 4096, 4095 - (i * 11) % 4096});
    }
    return frames;
}

// The line's bytes, coded here by hand: 0xFF, both low bytes, both high nibbles.
std::vector<uint8_t> Encode(const std::vector<Frame>& frames) {
    std::vector<uint8_t> bytes;
    for (const Frame& f : frames) {
        bytes.push_back(0xFF);
        bytes.push_back(static_cast<uint8_t>(f.channel1 & 0xFF));
        bytes.push_back(static_cast<uint8_t>(f.channel2 & 0xFF));
        bytes.push_back(static_cast<uint8_t>((f.channel1 >> 8) | ((f.channel2 >> 8) << 4)));
    }
    return bytes;
}

// With a chunk size of 256 the decoder passes 129 samples on at a time, when the frame after
// them completes: of `frames` frames, this many reach the ring.
int64_t EnteredSamples(int64_t frames) {
    return (frames - 1) / 129 * 129;
}

// Polls `condition` until it holds or `seconds` pass; the bound only keeps a broken reader from
// hanging the test.
bool WaitFor(const std::function<bool()>& condition, double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string DescribedFailure() {
    char text[512];
    DescribePortFailure(text, sizeof text);
    return text;
}

class PosixSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(256);
        StoreSignedSamples(0);
        portIsOpen.store(0);
        portError.store(0);
    }

    void TearDown() override {
        EXPECT_EQ(StopSerialThread(), 1);
        settings = CaptureSettings{};
        acquisitionState.chunkSize.store(2048);
    }

    int32_t LaunchOn(const std::string& path) {
        std::snprintf(settings.portName, sizeof settings.portName, "%s", path.c_str());
        return LaunchSerialThread();
    }

    // A new pty with its slave linked at `link`, once the reader has configured it.
    void ExpectConfiguredPty(PtyEndpoint& pty) {
        std::string error;
        ASSERT_TRUE(pty.Open(link, error)) << error;
        ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never)) << "the reader did not open and configure the port";
    }

    void Send(PtyEndpoint& pty, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(pty.WriteAll(bytes.data(), bytes.size(), 5.0, never));
    }

    // Waits until `count` samples are in the ring, then checks them against the frames.
    void ExpectSamples(const std::vector<Frame>& frames, int64_t count) {
        ASSERT_TRUE(WaitFor([&] { return decimatingBuffer.GetTotalSampleCount() >= count; }))
            << decimatingBuffer.GetTotalSampleCount() << " samples of " << count;
        std::vector<double> samples(static_cast<size_t>(decimatingBuffer.GetBufferSizeInSamples()) * 2);
        int64_t cursor = 0;
        const int32_t read =
            decimatingBuffer.ReadSamples(static_cast<int32_t>(count), cursor, samples.data());
        ASSERT_EQ(read, count);
        for (int64_t i = 0; i < count; ++i) {
            ASSERT_EQ(samples[2 * i], frames[i].channel1 * 8.0) << "sample " << i;
            ASSERT_EQ(samples[2 * i + 1], frames[i].channel2 * 8.0) << "sample " << i;
        }
    }

    ScratchDirectory scratch;
    const std::string link = scratch.Path("port");
    std::atomic<bool> never{false};
};

TEST_F(PosixSerialPortTest, DecodesEveryFrameInOrderAndStopsWithinASecond) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    ASSERT_EQ(LaunchOn(link), 1);
    EXPECT_EQ(portIsOpen.load(), 1);
    EXPECT_EQ(portError.load(), 0);
    ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));

    const std::vector<Frame> frames = MakeFrames(1000, 0);
    Send(pty, Encode(frames));
    ExpectSamples(frames, EnteredSamples(1000));
    EXPECT_TRUE(WaitFor([] { return bytesReceived.load() == 4000; })) << bytesReceived.load();

    EXPECT_EQ(StopSerialThread(), 1) << "the reader ended by itself within the second it is given";
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_EQ(portDescriptor.load(), -1);
}

TEST_F(PosixSerialPortTest, ConfiguresTheLineAndGivesTheOldSettingsBackAtTheClose) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    const int watcher = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);

    ASSERT_EQ(OpenSerialPort(link.c_str()), 1);
    termios line{};
    ASSERT_EQ(tcgetattr(watcher, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B115200);
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "no parity, one stop bit, no hardware flow";
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u) << "raw input, no software flow";
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    int exclusive = 0;
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    CloseSerialPort();
    EXPECT_EQ(portIsOpen.load(), 0);
    ASSERT_EQ(tcgetattr(watcher, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B9600) << "the speed the device had before";
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(watcher);
}

TEST_F(PosixSerialPortTest, ADeviceHeldByAnotherProgramIsRefusedNamingIt) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;

    // Held by us: another program's lock is refused.
    ASSERT_EQ(OpenSerialPort(link.c_str()), 1);
    const int other = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    CloseSerialPort();

    // Held by another program: our open is refused and leaves the device as it was.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::snprintf(launchedPortName, sizeof launchedPortName, "%s", link.c_str());
    EXPECT_EQ(OpenSerialPort(link.c_str()), 0);
    EXPECT_EQ(portDescriptor.load(), -1);
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_EQ(portError.load(), EBUSY);
    EXPECT_EQ(DescribedFailure(), link + ": Device or resource busy — another program holds it");
    termios line{};
    ASSERT_EQ(tcgetattr(other, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B9600);
    close(other);
}

TEST_F(PosixSerialPortTest, APortMissingAtTheLaunchIsOpenedWhenItAppears) {
    EXPECT_EQ(LaunchOn(link), 0);
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_EQ(portError.load(), ENOENT);
    EXPECT_EQ(DescribedFailure(), link + ": No such file or directory");

    PtyEndpoint pty;
    ExpectConfiguredPty(pty);
    EXPECT_EQ(portIsOpen.load(), 1);
    EXPECT_EQ(portError.load(), 0);
    const std::vector<Frame> frames = MakeFrames(400, 0);
    Send(pty, Encode(frames));
    ExpectSamples(frames, EnteredSamples(400));
}

// An adapter pulled mid-frame and plugged back in: the half frame is dropped, the new line's
// frames follow the old ones, and waiting for it costs next to nothing.
TEST_F(PosixSerialPortTest, AVanishedPortIsOpenedAgainAndDecodingResumes) {
    const std::vector<Frame> before = MakeFrames(500, 0);
    const std::vector<Frame> after = MakeFrames(1000, 5000);
    {
        PtyEndpoint pty;
        std::string error;
        ASSERT_TRUE(pty.Open(link, error)) << error;
        ASSERT_EQ(LaunchOn(link), 1);
        ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));
        std::vector<uint8_t> bytes = Encode(before);
        bytes.push_back(0xFF);
        bytes.push_back(0x12);
        Send(pty, bytes);
        ASSERT_TRUE(WaitFor([] { return bytesReceived.load() == 2002; })) << bytesReceived.load();
    }
    ASSERT_TRUE(WaitFor([] { return portIsOpen.load() == 0; })) << "the hang-up went unnoticed";
    EXPECT_EQ(portError.load(), EIO);

    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.3) << "the reader spins while the port is gone";
    EXPECT_EQ(portError.load(), ENOENT) << "the reopening has been tried";

    PtyEndpoint pty;
    ExpectConfiguredPty(pty);
    Send(pty, Encode(after));
    std::vector<Frame> all = before;
    all.insert(all.end(), after.begin(), after.end());
    ExpectSamples(all, EnteredSamples(1500));
}

TEST_F(PosixSerialPortTest, AReaderWaitingForAMissingPortStopsWithinASecond) {
    EXPECT_EQ(LaunchOn(link), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(StopSerialThread(), 1) << "the reader ended by itself within the second it is given";
    EXPECT_EQ(portModuleReady.load(), 0);
    EXPECT_EQ(StopSerialThread(), 1) << "a second stop finds nothing to do";
}

TEST_F(PosixSerialPortTest, AFileThatIsNoTerminalIsRefused) {
    const std::string file = scratch.Path("plain");
    WriteWholeFile(file, {1, 2, 3});
    std::snprintf(launchedPortName, sizeof launchedPortName, "%s", file.c_str());
    EXPECT_EQ(OpenSerialPort(file.c_str()), 0);
    EXPECT_EQ(portDescriptor.load(), -1);
    EXPECT_EQ(portError.load(), ENOTTY);
    EXPECT_EQ(DescribedFailure(), file + ": Inappropriate ioctl for device — is it a serial port?");
}

TEST(PosixSerialPortFailure, NamesTheDeviceTheReasonAndAHint) {
    struct Case {
        const char* portName;
        int32_t error;
        const char* text;
    };
    const Case cases[] = {
        {"COM1", EACCES, "/dev/ttyS0: Permission denied — is the user in the dialout group?"},
        {"/dev/ttyUSB0", EBUSY, "/dev/ttyUSB0: Device or resource busy — another program holds it"},
        {"/dev/ttyUSB0", ENOENT, "/dev/ttyUSB0: No such file or directory"},
        {"/dev/ttyACM1", EIO, "/dev/ttyACM1: Input/output error"},
        {"COM3", 0, "/dev/ttyS2: not open"},
    };
    for (const Case& c : cases) {
        std::snprintf(launchedPortName, sizeof launchedPortName, "%s", c.portName);
        portError.store(c.error);
        EXPECT_EQ(DescribedFailure(), c.text);
    }
    launchedPortName[0] = '\0';
    portError.store(0);
}

}  // namespace
