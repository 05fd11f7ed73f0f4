#include "serial/serial_thread.h"

#include "base/stream_counters.h"
#include "platform/clock_reading.h"
#include "serial/frame_arrivals.h"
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

// A stall of the machine: the reader's passes, at most kReaderPassMs apart while it runs, found
// one far later. The driver's input queue then holds the line's backlog, read on in kReadSize
// pieces; the first read that comes back short has emptied it.
class StallWatch {
public:
    // At the top of every pass and after every wait. A stall is told to the sample clock, with
    // the frames the backlog surely held (those decoded so far and those waiting in the driver's
    // queue, less one that may have come after a drop).
    void Pass(HANDLE port) {
        const ClockReading now = ReadClocks();
        const int64_t late = now.monotonicNs - lastPassNs - int64_t{kReaderPassMs} * 1'000'000;
        lastPassNs = now.monotonicNs;
        if (late <= kReaderStallNs) return;
        COMSTAT queue{};
        DWORD errors = 0;
        const int64_t waiting = ClearCommError(port, &errors, &queue) ? int64_t{queue.cbInQue} / 4 : 0;
        const int64_t decoded = streamCounters.framesDecoded.load(std::memory_order_relaxed);
        NoteReaderStall(now, late, decoded + (waiting > 0 ? waiting - 1 : 0));
        backlogPending = true;
    }
    // A wait of the reader's own that may be long (for a port to come back) is no stall.
    void Restart() { lastPassNs = ReadClocks().monotonicNs; }
    // Decodes a read of `count` bytes, marking the one that emptied a stall's backlog.
    void Deliver(const uint8_t* bytes, DWORD count) {
        const bool backlogRead = backlogPending && count < kReadSize;
        if (backlogRead) backlogPending = false;
        DeliverBytesReadAt(bytes, count, ReadClocks(), backlogRead);
    }

private:
    int64_t lastPassNs = 0;
    bool backlogPending = false;
};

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
    StallWatch stallWatch;
    stallWatch.Restart();
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        const HANDLE port = portHandle.load();
        if (port == INVALID_HANDLE_VALUE) {
            // Missing since the launch, or closed after it went: wait for it to come back.
            if (!OpenAgainWhenBack(reopenSerialPort)) break;
            stallWatch.Restart();
            continue;
        }
        stallWatch.Pass(port);
        if (!readPending) {
            DWORD count = 0;
            if (ReadFile(port, readBuffer, kReadSize, &count, &readDescriptor)) {
                failedReads.Clear();
                stallWatch.Deliver(readBuffer, count);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                readPending = true;
                readPort = port;
            } else {
                HandleFailedRead(failedReads);
            }
        }
        if (!readPending) continue;

        const DWORD waited = WaitForSingleObject(readEvent, kReaderPassMs);
        // A stall most likely caught the reader in its wait: told before what it read is decoded.
        stallWatch.Pass(port);
        if (waited == WAIT_OBJECT_0) {
            DWORD count = 0;
            const bool fetched = GetOverlappedResult(port, &readDescriptor, &count, FALSE);
            readPending = false;
            if (fetched) {
                failedReads.Clear();
                if (count > 0) stallWatch.Deliver(readBuffer, count);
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
