#include "serial/serial_port_posix.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "scratch_directory.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"
#include "serial/acquisition_setup.h"
#include "serial/reader_loop.h"
#include "serial/ring_room.h"
#include "tools/pty_endpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The Linux serial port and reader thread against pseudo-terminals: the test writes frames on
// the master side and reads what the reader thread decoded from the ring.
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

constexpr auto kCycle = std::chrono::milliseconds(100);

// Waits until `condition` holds or `seconds` pass; the bound only keeps a broken reader from
// hanging the test.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kCycle);
    }
}

// Bytes waiting in the open port, not yet read.
int WaitingBytes() {
    int count = -1;
    if (ioctl(portDescriptor.load(), FIONREAD, &count) != 0) return -1;
    return count;
}

// Wake-ups (voluntary context switches: waits that ended) of the reader thread, known by its
// name (a sanitizer's own threads wake too).
int64_t ReaderWakeUps() {
    int64_t total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::getline(std::ifstream(folder + "/comm"), name);
        if (name != kReaderThreadName) continue;
        std::ifstream status(folder + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
        }
    }
    closedir(tasks);
    return total;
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
        // No sink takes from the ring here unless a test runs one: the reader need not wait.
        NoteSinksReached(INT64_MAX);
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
        ASSERT_TRUE(WaitUntil([&] { return decimatingBuffer.GetTotalSampleCount() >= count; }))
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
    EXPECT_TRUE(WaitUntil([] { return bytesReceived.load() == 4000; })) << bytesReceived.load();

    EXPECT_EQ(StopSerialThread(), 1) << "the reader ended by itself within the second it is given";
    EXPECT_EQ(portIsOpen.load(), 0);
    EXPECT_EQ(portDescriptor.load(), -1);
}

// A silent line first, then the line trickles in as a UART delivers it, a few frames every
// 20 ms: the port stays open throughout, and the reader wakes at its own pace (ten passes a
// second), not for each piece of the line.
TEST_F(PosixSerialPortTest, TheReaderWakesAtItsOwnPaceNotForEachPieceOfTheLine) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    ASSERT_EQ(LaunchOn(link), 1);
    ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(portIsOpen.load(), 1) << "a silent line was taken for a device gone";
    ASSERT_EQ(portError.load(), 0);

    const std::vector<Frame> frames = MakeFrames(1000, 0);
    const std::vector<uint8_t> bytes = Encode(frames);
    const int64_t wakeUpsBefore = ReaderWakeUps();
    const auto start = std::chrono::steady_clock::now();
    constexpr size_t kPiece = 80;  // 20 frames: 20 ms of the line at 1000 frames a second
    for (size_t sent = 0; sent < bytes.size(); sent += kPiece) {
        ASSERT_TRUE(pty.WriteAll(&bytes[sent], kPiece, 5.0, never));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t wakeUps = ReaderWakeUps() - wakeUpsBefore;
    ASSERT_EQ(portIsOpen.load(), 1) << "the port was given up after " << bytesReceived.load() << " bytes";
    EXPECT_LE(wakeUps, static_cast<int64_t>(seconds * 10) + 3)
        << "the reader woke for the line's pieces: " << wakeUps << " wake-ups in " << seconds << " s";

    ExpectSamples(frames, EnteredSamples(1000));
    EXPECT_TRUE(WaitUntil([] { return bytesReceived.load() == 4000; })) << bytesReceived.load();
}

// Frames a pty held from before the port was opened (another program's line, a restart) were
// taken at times nobody can tell: only what comes after the open is decoded.
TEST_F(PosixSerialPortTest, WhatTheLineHeldBeforeTheOpenIsDropped) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    const int holder = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(holder, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &raw), 0);
    Send(pty, Encode(MakeFrames(300, 9000)));
    ASSERT_TRUE(WaitUntil([&] {
        int held = 0;
        return ioctl(holder, FIONREAD, &held) == 0 && held == 1200;
    })) << "the pty has not passed the stale bytes on";

    ASSERT_EQ(LaunchOn(link), 1);
    ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));
    close(holder);
    const std::vector<Frame> frames = MakeFrames(400, 0);
    Send(pty, Encode(frames));
    ExpectSamples(frames, EnteredSamples(400));
}

// A backlog far larger than the ring (the line kept 20 s of frames while nobody read, as after
// a stall of the machine) is decoded in steps that a sink taking its samples every 100 ms keeps
// up with: every frame reaches the sink, in order, and the ring never overwrites one.
TEST_F(PosixSerialPortTest, ABacklogLargerThanTheRingReachesASinkThatKeepsUp) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    ASSERT_EQ(LaunchOn(link), 1);
    ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));
    // The sink is there from the start, as the cycle says after the launch.
    NoteSinksReached(0);

    constexpr int kFrames = 16000;
    const std::vector<Frame> frames = MakeFrames(kFrames, 0);
    std::vector<double> taken;
    int64_t cursor = 0;
    bool lapped = false;
    std::atomic<bool> stop{false};
    std::thread sink([&] {
        std::vector<double> scratch(static_cast<size_t>(kRingSamples) * 2);
        while (!stop.load()) {
            std::this_thread::sleep_for(kCycle);
            for (;;) {
                const int64_t before = cursor;
                const int32_t read = decimatingBuffer.ReadSamples(kRingSamples, cursor, scratch.data());
                if (read <= 0) break;
                lapped = lapped || cursor - read != before;
                taken.insert(taken.end(), scratch.begin(), scratch.begin() + 2 * read);
            }
            NoteSinksReached(cursor);
        }
    });
    // The whole backlog is written at once: the pty takes what it can hold and the rest as the
    // reader takes from it.
    Send(pty, Encode(frames));
    const bool arrived = WaitUntil([] { return bytesReceived.load() == 4 * kFrames; }, 30.0);
    std::this_thread::sleep_for(3 * kCycle);
    stop.store(true);
    sink.join();
    ASSERT_TRUE(arrived) << bytesReceived.load();
    EXPECT_FALSE(lapped) << "the ring overwrote samples the sink had not taken";
    ASSERT_EQ(static_cast<int64_t>(taken.size()) / 2, EnteredSamples(kFrames));
    for (int64_t i = 0; i < EnteredSamples(kFrames); ++i) {
        ASSERT_EQ(taken[2 * i], frames[i].channel1 * 8.0) << "sample " << i;
        ASSERT_EQ(taken[2 * i + 1], frames[i].channel2 * 8.0) << "sample " << i;
    }
}

// What the line brought since the reader's last pass still reaches the decoder at the stop,
// and the frames staged there are the end's to enter.
TEST_F(PosixSerialPortTest, TheStopTakesTheBytesTheLineBroughtSinceTheLastPass) {
    PtyEndpoint pty;
    std::string error;
    ASSERT_TRUE(pty.Open(link, error)) << error;
    ASSERT_EQ(LaunchOn(link), 1);
    ASSERT_TRUE(pty.WaitForLineSpeed(10.0, never));

    const std::vector<Frame> frames = MakeFrames(300, 0);
    std::vector<uint8_t> bytes = Encode(frames);
    bytes.push_back(0xFF);  // the sync that confirms the last frame
    Send(pty, bytes);
    ASSERT_TRUE(WaitUntil([&] {
        return WaitingBytes() + bytesReceived.load() == static_cast<int>(bytes.size());
    })) << "the pty has not passed the bytes on";

    EXPECT_EQ(StopSerialThread(), 1);
    EXPECT_EQ(bytesReceived.load(), static_cast<int32_t>(bytes.size()));
    FlushStagedSamples();
    ExpectSamples(frames, 300);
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
    // The lock alone claims it: the terminal's exclusive mode would outlive a velmar that was
    // killed (nothing would clear it) and keep the next start out.
    int exclusive = 1;
    ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);

    CloseSerialPort();
    EXPECT_EQ(portIsOpen.load(), 0);
    ASSERT_EQ(tcgetattr(watcher, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B9600) << "the speed the device had before";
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

// An adapter pulled mid-frame and plugged back in: the reader notices the hang-up, the half
// frame is dropped, the new line's frames follow the old ones, and waiting for it costs next to
// nothing.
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
        ASSERT_TRUE(WaitUntil([] { return bytesReceived.load() == 2002; })) << bytesReceived.load();
    }
    ASSERT_TRUE(WaitUntil([] { return portIsOpen.load() == 0; })) << "the hang-up went unnoticed";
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
