#include "serial/reader_loop.h"

#include "base/settings.h"
#include "base/stream_counters.h"
#include "serial/acquisition_setup.h"
#include "serial/frame_arrivals.h"
#include "serial/frame_decoder.h"
#include "serial/ring_room.h"
#include "serial/serial_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

static_assert(sizeof launchedPortName == sizeof CaptureSettings::portName);

namespace {

constexpr int32_t kMaxChunkSize = 4096;

// Set once the launched port has been open: a reopening wait that starts after that follows a
// port given up, while one that starts before it waits for a port missing at the launch. The
// launch (window thread) sets it while no reader runs; the reader thread then owns it.
std::atomic<bool> portHasBeenOpen{false};

enum DecoderOwner : int { kReaderOutside, kReaderInside, kReaderShutOut };
std::atomic<int> decoderOwner{kReaderOutside};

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

void DeliverBytesReadAt(const uint8_t* bytes, uint32_t count, const ClockReading& at, bool backlogRead) {
    for (uint32_t done = 0; done < count;) {
        WaitForRingRoom();
        const uint32_t step = std::min(count - done, kRingStepBytes);
        if (!EnterDecoder()) return;
        bytesReceived.fetch_add(static_cast<int32_t>(step));
        DecodeSerialBytes(bytes + done, step);
        done += step;
        if (done == count) NoteFrameArrivalAt(at, backlogRead);
        LeaveDecoder();
    }
}

bool EnterDecoder() {
    int outside = kReaderOutside;
    return decoderOwner.compare_exchange_strong(outside, kReaderInside);
}

void LeaveDecoder() {
    decoderOwner.store(kReaderOutside);
}

bool ShutReaderOutOfDecoder() {
    int outside = kReaderOutside;
    return decoderOwner.compare_exchange_strong(outside, kReaderShutOut) || outside == kReaderShutOut;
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

bool FailedReads::Count(int32_t systemError) {
    NotePortFailed(systemError);
    if (++count < kFailedReadsBeforeReopen) return false;
    count = 0;
    return true;
}

bool FailedReads::CountAndPause(int32_t systemError) {
    const bool reopen = Count(systemError);
    std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPassMs));
    return reopen;
}

int32_t BeginLaunch(int32_t (*openPort)(const char* portName)) {
    PrepareAcquisition();
    NoteSinksReached(INT64_MAX);
    NoteLaunchFirstFrame(streamCounters.framesDecoded.load(std::memory_order_relaxed));
    NoteStreamBreak();
    std::memcpy(launchedPortName, settings.portName, sizeof launchedPortName);
    const int32_t opened = openPort(launchedPortName);
    portHasBeenOpen.store(opened != 0);
    decoderOwner.store(kReaderOutside);
    bytesReceived.store(0);
    exitRequested.store(0);
    return opened;
}

// The reader comes here right after it has closed a port that kept failing, or with a port
// missing since the launch. Only the first is a failure, and only its return a reopening: the
// first opening of a port that was missing at the launch is the start of the stream, not its
// return. The time away is counted from the giving up to the opening.
bool WaitForPortBack(int32_t (*openPort)(const char* portName), bool (*waitUnlessStopped)(int32_t milliseconds)) {
    const bool givenUp = portHasBeenOpen.load();
    const auto awaySince = std::chrono::steady_clock::now();
    if (givenUp) streamCounters.portFailures.fetch_add(1, std::memory_order_relaxed);
    while (waitUnlessStopped(kReopenIntervalMs)) {
        if (openPort(launchedPortName)) {
            // The open may have taken long enough for the capture to end meanwhile: its
            // counters have been told.
            if (exitRequested.load()) return false;
            if (givenUp) {
                const auto away = std::chrono::steady_clock::now() - awaySince;
                streamCounters.portAwayMs.fetch_add(
                    std::chrono::duration_cast<std::chrono::milliseconds>(away).count(), std::memory_order_relaxed);
                streamCounters.portReopenings.fetch_add(1, std::memory_order_relaxed);
            }
            portHasBeenOpen.store(true);
            return true;
        }
    }
    return false;
}

bool OpenAgainWhenBack(int32_t (*openPort)(const char* portName)) {
    if (!WaitForPortBack(openPort, SleepUnlessStopped)) return false;
    // The open may have taken long enough for the stop to shut the reader out.
    if (!EnterDecoder()) return false;
    RestartFrameSearch();
    NoteStreamBreak();
    LeaveDecoder();
    return true;
}
