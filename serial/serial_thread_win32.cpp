#include "serial/serial_thread.h"

#include "serial/reader_loop.h"
#include "serial/serial_port_win32.h"

#include <windows.h>

namespace {

constexpr DWORD kReadSize = 512;
constexpr int kStopPolls = 20;

constexpr DWORD kExitNormal = 1;
constexpr DWORD kExitNoEvent = static_cast<DWORD>(-1);
constexpr DWORD kExitForced = 2;

HANDLE readerThread = nullptr;

// A failed read: pause, and once the failures keep coming (a USB adapter pulled, a board that
// reset, the other end hung up) close the port, so that the next pass opens it again.
void HandleFailedRead(FailedReads& failedReads) {
    if (failedReads.CountAndPause(static_cast<int32_t>(GetLastError()))) CloseSerialPort();
}

// The buffer is filled from an OVERLAPPED on this stack: make sure no read still writes into
// it once the thread returns.
void AbandonRead(HANDLE port, OVERLAPPED& readDescriptor) {
    DWORD ignored = 0;
    CancelIo(port);
    GetOverlappedResult(port, &readDescriptor, &ignored, TRUE);
}

DWORD WINAPI SerialThreadProc(LPVOID) {
    LimitChunkSize();

    uint8_t readBuffer[kReadSize];
    OVERLAPPED readDescriptor{};
    bool readPending = false;
    HANDLE readPort = INVALID_HANDLE_VALUE;
    const HANDLE readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (readEvent == nullptr) return kExitNoEvent;
    readDescriptor.hEvent = readEvent;

    FailedReads failedReads;
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        const HANDLE port = portHandle.load();
        if (port == INVALID_HANDLE_VALUE) {
            // Missing since the launch, or closed after it went: wait for it to come back.
            if (!OpenAgainWhenBack(reopenSerialPort)) break;
            continue;
        }
        if (!readPending) {
            DWORD count = 0;
            if (ReadFile(port, readBuffer, kReadSize, &count, &readDescriptor)) {
                failedReads.Clear();
                DeliverBytes(readBuffer, count);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                readPending = true;
                readPort = port;
            } else {
                HandleFailedRead(failedReads);
            }
        }
        if (!readPending) continue;

        if (WaitForSingleObject(readEvent, kReaderPassMs) == WAIT_OBJECT_0) {
            DWORD count = 0;
            const bool fetched = GetOverlappedResult(port, &readDescriptor, &count, FALSE);
            readPending = false;
            if (fetched) {
                failedReads.Clear();
                if (count > 0) DeliverBytes(readBuffer, count);
            } else if (GetLastError() == ERROR_TIMEOUT) {
                // Some drivers report the 20 ms time-out of an idle line as a failure: that
                // one is a healthy line with nothing to say.
                failedReads.Clear();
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

int32_t (*reopenSerialPort)(const char* portName) = OpenSerialPort;

// The reader thread starts whether or not the port opens: a port that is missing now (an
// adapter not yet plugged in) is opened as soon as it appears, and the result tells the
// window whether samples flow from the start.
int32_t LaunchSerialThread() {
    const int32_t opened = BeginLaunch(OpenSerialPort);
    if (readerThread == nullptr)
        readerThread = CreateThread(nullptr, 0, SerialThreadProc, nullptr, 0, nullptr);
    if (readerThread == nullptr) return 0;
    SetThreadPriority(readerThread, THREAD_PRIORITY_ABOVE_NORMAL);
    return opened;
}

int32_t StopSerialThread() {
    int32_t result = 1;
    if (readerThread != nullptr) {
        DWORD exitCode = STILL_ACTIVE;
        exitRequested.store(1);
        for (int poll = 0; poll < kStopPolls; ++poll) {
            if (!GetExitCodeThread(readerThread, &exitCode)) break;
            Sleep(kReaderPassMs);
            if (exitCode == kExitNormal) break;
        }
        // A reader still blocked in the open of a returning port is shut out of the decoder and
        // left to end by itself (or with the process): ending a thread by force inside a system
        // call may leave behind a lock that the end of the capture needs. Only a reader caught
        // inside the decoder is ended by force, and then the capture cannot be finished.
        bool shutOut = false;
        if (exitCode == STILL_ACTIVE) {
            shutOut = ShutReaderOutOfDecoder();
            if (!shutOut) TerminateThread(readerThread, kExitForced);
        }
        CloseHandle(readerThread);
        readerThread = nullptr;
        if (exitCode != kExitNormal && !shutOut) result = 0;
    }
    CloseSerialPort();
    portModuleReady.store(0);
    return result;
}
