#include "serial/serial_thread_posix.h"

#include "serial/frame_arrivals.h"
#include "serial/frame_decoder.h"
#include "serial/reader_loop.h"
#include "serial/serial_port_posix.h"
#include "serial/serial_thread.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

// The bytes are taken by the 100 ms cycle itself (TakeWaitingBytes), so that a running velmar
// wakes once per cycle, capturing or idle: the kernel keeps what the line brings meanwhile (a
// pty or a USB adapter holds several KiB, 100 ms of the line is about 1.2 KB). The reader
// thread only brings the port back: it sleeps while the port is open, and opens it again once
// the cycle has given it up, where an open that blocks holds up no cycle.
namespace {

// At 115200 baud a cycle's bytes come in one read.
constexpr size_t kReadSize = 4096;
// A cycle reads at most this much (64 KiB, more than a port's kernel buffers hold), so that a
// line that never pauses cannot hold it up.
constexpr int kMostReadsPerCycle = 16;
constexpr int kStopPolls = 20;

pthread_t readerThread;
bool readerExists = false;
std::atomic<bool> readerEnded{false};
// Wakes the reader thread: a stop is requested, or the cycle has given the port up.
int wakeEvent = -1;
// The cycle's reads that failed in a row.
FailedReads failedReads;

void WakeReader() {
    // One write per stop or port given up cannot overflow the event's counter.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeEvent, &one, sizeof one);
}

// Waits until the reader is woken, or `milliseconds` pass (-1: no limit), and takes the wake.
void WaitForWake(int milliseconds) {
    pollfd wake{wakeEvent, POLLIN, 0};
    if (poll(&wake, 1, milliseconds) > 0) {
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t taken = read(wakeEvent, &wakes, sizeof wakes);
    }
}

bool WaitUnlessStopped(int32_t milliseconds) {
    WaitForWake(milliseconds);
    return !exitRequested.load();
}

// The port has hung up or keeps failing: closed, its frame cut short dropped (so that none
// mixes bytes of two connections), and the reader thread told to open it again once it is back.
void GiveUpPort() {
    failedReads.Clear();
    CloseSerialPort();
    if (EnterDecoder()) {
        RestartFrameSearch();
        NoteStreamBreak();
        LeaveDecoder();
    }
    WakeReader();
}

void* SerialThreadProc(void*) {
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        if (portDescriptor.load() < 0) {
            // Missing since the launch, or given up by the cycle: wait for it to come back.
            if (!WaitForPortBack(reopenSerialPort, WaitUnlessStopped)) break;
            continue;
        }
        WaitForWake(-1);
    }
    readerEnded.store(true);
    return nullptr;
}

// The reader takes no signal: they go to the program's own threads, which handle them (Ctrl-C,
// SIGTERM) or wait for them.
bool StartReader() {
    wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent < 0) return false;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    readerEnded.store(false);
    const bool started = pthread_create(&readerThread, nullptr, SerialThreadProc, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        close(wakeEvent);
        wakeEvent = -1;
    }
    return started;
}

void RequestStop() {
    exitRequested.store(1);
    WakeReader();
}

}  // namespace

int32_t (*reopenSerialPort)(const char* portName) = OpenSerialPort;

void TakeWaitingBytes() {
    const int descriptor = portDescriptor.load();
    if (descriptor < 0) return;
    uint8_t buffer[kReadSize];
    for (int reads = 0; reads < kMostReadsPerCycle; ++reads) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            failedReads.Clear();
            DeliverBytes(buffer, static_cast<uint32_t>(count));
            // Less than asked for: all the port had ready; what the kernel passes on meanwhile
            // waits for the next cycle.
            if (static_cast<size_t>(count) < sizeof buffer) return;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EAGAIN) {
            // Nothing waiting: a healthy line, silent since the last read.
            failedReads.Clear();
            return;
        }
        // The end of the file, or EIO, is how a terminal reports its hang-up: the device has
        // gone (an adapter pulled, a pty closed).
        if (count == 0 || errno == EIO) {
            NotePortFailed(EIO);
            GiveUpPort();
            return;
        }
        // A failure that may pass: tried again at the next cycle.
        if (failedReads.Count(errno)) GiveUpPort();
        return;
    }
}

// As on Windows, the reader thread starts whether or not the port opens, and goes on trying to
// open a missing port about once a second.
int32_t LaunchSerialThread() {
    const int32_t opened = BeginLaunch(OpenSerialPort);
    LimitChunkSize();
    failedReads.Clear();
    if (!readerExists) readerExists = StartReader();
    if (!readerExists) return 0;
    return opened;
}

// Every wait of the reader ends at a stop request, so it ends well within the second given it,
// unless the open of a returning port blocks. A thread cannot be ended by force here: one that
// has not ended by then is left to end by itself, and the stop event it may still use stays
// open. Shut out of the decoder, it leaves the end of the capture safe to finish. The bytes the
// port still holds are taken before it closes.
int32_t StopSerialThread() {
    if (readerExists) {
        RequestStop();
        for (int poll = 0; poll < kStopPolls && !readerEnded.load(); ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPassMs));
        }
        readerExists = false;
        if (!readerEnded.load()) {
            pthread_detach(readerThread);
            return ShutReaderOutOfDecoder() ? 1 : 0;
        }
        pthread_join(readerThread, nullptr);
        close(wakeEvent);
        wakeEvent = -1;
    }
    TakeWaitingBytes();
    CloseSerialPort();
    portModuleReady.store(0);
    return 1;
}
