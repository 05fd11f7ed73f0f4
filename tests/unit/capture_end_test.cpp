#include "app/capture_end.h"

#include "base/run_state.h"
#include "base/settings.h"
#include "platform/clock_reading.h"
#include "scratch_directory.h"
#include "serial/frame_decoder.h"
#include "serial/reader_loop.h"
#include "serial/serial_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

// The end of a capture whose reader does not end when asked: its port went, and the open that
// would bring it back blocks (a Bluetooth port's open can take seconds).
namespace {

std::atomic<bool> openEntered{false};
std::atomic<bool> openReleased{false};

// Blocks until the test lets it go, then reports the port open.
int32_t BlockingOpen(const char*) {
    openEntered.store(true);
    while (!openReleased.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

bool WaitFor(const std::atomic<bool>& flag, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Frame i carries 100 + i on the first channel and 4000 - i on the second; coded by hand:
// 0xFF, both low bytes, both high nibbles.
std::vector<uint8_t> Frames(int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const int first = 100 + i;
        const int second = 4000 - i;
        bytes.insert(bytes.end(),
                     {0xFF, static_cast<uint8_t>(first & 0xFF), static_cast<uint8_t>(second & 0xFF),
                      static_cast<uint8_t>((first >> 8) | ((second >> 8) << 4))});
    }
    return bytes;
}

void CopyName(char (&field)[kFileNameLimit + 1], const std::string& path) {
    std::snprintf(field, sizeof field, "%s", path.c_str());
}

int32_t NoPort(const char*) {
    return 0;
}

// The stop may shut out only a reader that is not decoding just then; once shut out, the reader
// never decodes again; a new launch gives the decoder to its new reader.
TEST(ReaderShutOut, OnlyAReaderOutsideTheDecoderIsShutOut) {
    BeginLaunch(NoPort);
    ASSERT_TRUE(EnterDecoder());
    EXPECT_FALSE(ShutReaderOutOfDecoder()) << "the reader is inside the decoder";
    LeaveDecoder();
    EXPECT_TRUE(ShutReaderOutOfDecoder());
    EXPECT_TRUE(ShutReaderOutOfDecoder()) << "shut out stays shut out";
    EXPECT_FALSE(EnterDecoder());
    const uint8_t frame[] = {0xFF, 1, 2, 0};
    DeliverBytesReadAt(frame, sizeof frame, ReadClocks(), false);
    EXPECT_EQ(bytesReceived.load(), 0) << "bytes reached the decoder of a reader shut out";
    BeginLaunch(NoPort);
    EXPECT_TRUE(EnterDecoder()) << "a new launch gives the decoder to its reader";
    LeaveDecoder();
}

TEST(FinishCapture, AReaderBlockedInAPortsOpenStillLeavesEverySampleToTheFile) {
    ScratchDirectory dir;
    settings = CaptureSettings{};
    CopyName(settings.outputFileName, dir.Path("audio.dat"));
    CopyName(settings.tempFileName, dir.Path("audio.tmp"));
    std::snprintf(settings.portName, sizeof settings.portName, "%s", dir.Path("missing").c_str());
    settings.minFileSize = 1 << 20;  // nothing is handed over: every sample stays in audio.tmp
    settings.maxFileSize = 0;
    isRunning = 1;
    reopenSerialPort = BlockingOpen;

    ASSERT_EQ(LaunchSerialThread(), 0) << "the port is missing at the launch";
    ASSERT_TRUE(WaitFor(openEntered, 30.0)) << "the reader never tried to open the port again";

    // What the line brought before the port went: 300 frames, and the sync byte that confirms
    // the last one. Most of it waits staged in the decoder, which the end must not lose. The
    // reader is stuck in its open, so the test decodes in its place.
    std::vector<uint8_t> line = Frames(300);
    line.push_back(0xFF);
    DecodeSerialBytes(line.data(), static_cast<uint32_t>(line.size()));

    FinishCapture();

    const std::vector<uint8_t> file = ReadWholeFile(dir.Path("audio.tmp"));
    ASSERT_EQ(file.size(), 300u * 4) << "every frame's sample in the temporary file";
    for (int i = 0; i < 300; ++i) {
        int16_t first = 0;
        int16_t second = 0;
        std::memcpy(&first, &file[4 * i], 2);
        std::memcpy(&second, &file[4 * i + 2], 2);
        ASSERT_EQ(first, (100 + i) * 8) << "sample " << i;
        ASSERT_EQ(second, (4000 - i) * 8) << "sample " << i;
    }

    // The open comes back at last: the reader, shut out, leaves the decoder alone and ends.
    const int32_t bytesBefore = bytesReceived.load();
    openReleased.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint8_t more[] = {0xFF, 1, 2, 0};
    DeliverBytesReadAt(more, sizeof more, ReadClocks(), false);
    EXPECT_EQ(bytesReceived.load(), bytesBefore) << "bytes reached the decoder after the end";
}

}  // namespace
