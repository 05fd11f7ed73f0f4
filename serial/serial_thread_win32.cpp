#include "serial/serial_thread.h"

#include "base/settings.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"
#include "serial/serial_port_win32.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kReadSize = 512;
constexpr DWORD kPassWaitMs = 50;
constexpr int32_t kMaxChunkSize = 4096;
constexpr int kStopPolls = 20;

constexpr DWORD kExitNormal = 1;
constexpr DWORD kExitNoEvent = static_cast<DWORD>(-1);
constexpr DWORD kExitForced = 2;

constexpr int32_t kRingSamples = 4096;
constexpr double kInputRate = 2500.0;
constexpr int32_t kInputChannels = 2;

HANDLE readerThread = nullptr;

void DeliverBytes(const uint8_t* bytes, DWORD count) {
    bytesReceived.fetch_add(static_cast<int32_t>(count));
    DecodeSerialBytes(bytes, count);
}

// Reads that keep failing mean the device has gone (a USB adapter pulled, a board that
// reset, the other end hung up): after this many in a row the port is closed and the same
// name opened again, about once a second, until it comes back.
constexpr int kFailedReadsBeforeReopen = 3;
constexpr DWORD kReopenIntervalMs = 1000;

static_assert(sizeof launchedPortName == sizeof CaptureSettings::portName);

// False as soon as a stop is requested, so that a waiting reader still ends within a pass.
bool SleepUnlessStopped(DWORD milliseconds) {
    for (DWORD slept = 0; slept < milliseconds; slept += kPassWaitMs) {
        if (exitRequested.load()) return false;
        Sleep(kPassWaitMs);
    }
    return !exitRequested.load();
}

// Closes the failed port and opens it again until that works or a stop is requested. The
// decoder then waits for the next sync byte, so that no frame mixes bytes of the two
// connections; samples it has already staged are kept.
void ReopenPort() {
    CloseHandle(portHandle.exchange(INVALID_HANDLE_VALUE));
    while (SleepUnlessStopped(kReopenIntervalMs)) {
        if (OpenSerialPort(launchedPortName)) {
            RestartFrameSearch();
            return;
        }
    }
}

// A line that has failed fails the next read at once: pause for one pass instead of spinning
// on it, and reopen the port once the failures keep coming.
void HandleFailedRead(int& failedReads) {
    Sleep(kPassWaitMs);
    if (++failedReads < kFailedReadsBeforeReopen) return;
    failedReads = 0;
    ReopenPort();
}

// The buffer is filled from an OVERLAPPED on this stack: make sure no read still writes into
// it once the thread returns.
void AbandonRead(HANDLE port, OVERLAPPED& readDescriptor) {
    DWORD ignored = 0;
    CancelIo(port);
    GetOverlappedResult(port, &readDescriptor, &ignored, TRUE);
}

DWORD WINAPI SerialThreadProc(LPVOID) {
    if (acquisitionState.chunkSize.load() > kMaxChunkSize) acquisitionState.chunkSize.store(kMaxChunkSize);

    uint8_t readBuffer[kReadSize];
    OVERLAPPED readDescriptor{};
    bool readPending = false;
    HANDLE readPort = INVALID_HANDLE_VALUE;
    const HANDLE readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (readEvent == nullptr) return kExitNoEvent;
    readDescriptor.hEvent = readEvent;

    int failedReads = 0;
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        const HANDLE port = portHandle.load();
        if (port == INVALID_HANDLE_VALUE) {
            Sleep(kPassWaitMs);
            continue;
        }
        if (!readPending) {
            DWORD count = 0;
            if (ReadFile(port, readBuffer, kReadSize, &count, &readDescriptor)) {
                failedReads = 0;
                DeliverBytes(readBuffer, count);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                readPending = true;
                readPort = port;
            } else {
                HandleFailedRead(failedReads);
            }
        }
        if (!readPending) continue;

        if (WaitForSingleObject(readEvent, kPassWaitMs) == WAIT_OBJECT_0) {
            DWORD count = 0;
            const bool fetched = GetOverlappedResult(port, &readDescriptor, &count, FALSE);
            readPending = false;
            if (fetched) {
                failedReads = 0;
                if (count > 0) DeliverBytes(readBuffer, count);
            } else if (GetLastError() == ERROR_TIMEOUT) {
                // Some drivers report the 20 ms time-out of an idle line as a failure: that
                // one is a healthy line with nothing to say.
                failedReads = 0;
            } else {
                HandleFailedRead(failedReads);
            }
        }
    }

    if (readPending) AbandonRead(readPort, readDescriptor);
    CloseHandle(readEvent);
    return kExitNormal;
}

}  // namespace

int32_t LaunchSerialThread() {
    ResetFrameDecoder();
    const double centerFrequency = settings.centerFrequency;
    decimatingBuffer.Init(kRingSamples, kInputRate, settings.decimationFactor, centerFrequency,
                          centerFrequency > 0.0, kInputChannels);
    std::memcpy(launchedPortName, settings.portName, sizeof launchedPortName);
    if (!OpenSerialPort(launchedPortName)) return 0;

    bytesReceived.store(0);
    exitRequested.store(0);
    if (readerThread == nullptr)
        readerThread = CreateThread(nullptr, 0, SerialThreadProc, nullptr, 0, nullptr);
    if (readerThread == nullptr) return 0;
    SetThreadPriority(readerThread, THREAD_PRIORITY_ABOVE_NORMAL);
    return 1;
}

int32_t StopSerialThread() {
    int32_t result = 1;
    if (readerThread != nullptr) {
        DWORD exitCode = STILL_ACTIVE;
        exitRequested.store(1);
        for (int poll = 0; poll < kStopPolls; ++poll) {
            if (!GetExitCodeThread(readerThread, &exitCode)) break;
            Sleep(kPassWaitMs);
            if (exitCode == kExitNormal) break;
        }
        if (exitCode == STILL_ACTIVE) TerminateThread(readerThread, kExitForced);
        CloseHandle(readerThread);
        readerThread = nullptr;
        if (exitCode != kExitNormal) result = 0;
    }
    const HANDLE port = portHandle.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    portModuleReady.store(0);
    return result;
}
