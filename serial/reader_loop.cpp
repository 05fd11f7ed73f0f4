#include "serial/reader_loop.h"

#include "base/settings.h"
#include "serial/acquisition_setup.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

#include <chrono>
#include <cstring>
#include <thread>

static_assert(sizeof launchedPortName == sizeof CaptureSettings::portName);

namespace {

constexpr int32_t kMaxChunkSize = 4096;

// Sleeps in passes; false as soon as a stop is requested, so that a waiting reader still ends
// within a pass.
bool SleepUnlessStopped(int32_t milliseconds) {
    for (int32_t slept = 0; slept < milliseconds; slept += kReaderPassMs) {
        if (exitRequested.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPassMs));
    }
    return !exitRequested.load();
}

}  // namespace

void LimitChunkSize() {
    if (acquisitionState.chunkSize.load() > kMaxChunkSize) acquisitionState.chunkSize.store(kMaxChunkSize);
}

void DeliverBytes(const uint8_t* bytes, uint32_t count) {
    bytesReceived.fetch_add(static_cast<int32_t>(count));
    DecodeSerialBytes(bytes, count);
}

void NotePortOpened() {
    portError.store(0);
    portIsOpen.store(1);
}

void NotePortFailed(int32_t systemError) {
    portError.store(systemError);
}

void NotePortClosed() {
    portIsOpen.store(0);
}

bool FailedReads::CountAndPause(int32_t systemError) {
    NotePortFailed(systemError);
    std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPassMs));
    if (++count < kFailedReadsBeforeReopen) return false;
    count = 0;
    return true;
}

int32_t BeginLaunch(int32_t (*openPort)(const char* portName)) {
    PrepareAcquisition();
    std::memcpy(launchedPortName, settings.portName, sizeof launchedPortName);
    const int32_t opened = openPort(launchedPortName);
    bytesReceived.store(0);
    exitRequested.store(0);
    return opened;
}

bool OpenAgainWhenBack(int32_t (*openPort)(const char* portName)) {
    while (SleepUnlessStopped(kReopenIntervalMs)) {
        if (openPort(launchedPortName)) {
            RestartFrameSearch();
            return true;
        }
    }
    return false;
}
