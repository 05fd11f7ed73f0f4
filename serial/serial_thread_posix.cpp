#include "serial/serial_thread.h"

#include "serial/reader_loop.h"
#include "serial/serial_port_posix.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr size_t kReadSize = 512;
// Bytes are taken at most this often, as a Windows read completes when its 20 ms time-out is
// up: a line that delivers every millisecond or two then wakes the reader 50 times a second,
// not hundreds, and no byte waits longer than this for the decoder.
constexpr auto kReadInterval = std::chrono::milliseconds(20);
constexpr int kStopPolls = 20;

pthread_t readerThread;
bool readerExists = false;
std::atomic<bool> readerEnded{false};
// Wakes the reader's waits when a stop is requested, so that a silent line costs no wake-ups.
int stopEvent = -1;

// Waits until `deadline`, or less when a stop is requested meanwhile.
void WaitUnlessStopped(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd stop{stopEvent, POLLIN, 0};
    poll(&stop, 1, static_cast<int>(left.count()));
}

// What one read found on the line.
enum class ReadResult {
    Bytes,   // bytes arrived (or nothing within the wait: a healthy, silent line)
    Failed,  // the read failed; the line may recover
    Gone,    // the line hung up: the device has gone (an adapter pulled, a pty closed)
};

// One read: up to kReadSize bytes, delivered as they came. It begins kReadInterval after the
// previous one at the earliest, then waits for a byte, a hang-up or a stop, without a limit.
// `error` tells why a read failed.
ReadResult ReadOnce(int descriptor, uint8_t (&buffer)[kReadSize], int& error,
                    std::chrono::steady_clock::time_point& previousRead) {
    WaitUnlessStopped(previousRead + kReadInterval);
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {stopEvent, POLLIN, 0}};
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) return ReadResult::Bytes;
    if (ready < 0) {
        error = errno;
        return ReadResult::Failed;
    }
    const pollfd& line = watched[0];
    if (line.revents == 0) return ReadResult::Bytes;  // a stop was requested
    previousRead = std::chrono::steady_clock::now();
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count > 0) {
        DeliverBytes(buffer, static_cast<uint32_t>(count));
        return ReadResult::Bytes;
    }
    // The end of the file, or EIO, is how a terminal reports its hang-up.
    if (count == 0 || errno == EIO) {
        error = EIO;
        return ReadResult::Gone;
    }
    // Nothing to read after all: fine, unless the wait woke for an error, which would come back
    // at once on every pass.
    error = errno;
    const bool lineError = (line.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    return (error == EAGAIN || error == EINTR) && !lineError ? ReadResult::Bytes : ReadResult::Failed;
}

void* SerialThreadProc(void*) {
    LimitChunkSize();
    uint8_t readBuffer[kReadSize];
    FailedReads failedReads;
    std::chrono::steady_clock::time_point previousRead{};
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        const int descriptor = portDescriptor.load();
        if (descriptor < 0) {
            // Missing since the launch, or closed after it went: wait for it to come back.
            if (!OpenAgainWhenBack(reopenSerialPort)) break;
            continue;
        }
        int error = 0;
        switch (ReadOnce(descriptor, readBuffer, error, previousRead)) {
            case ReadResult::Bytes:
                failedReads.Clear();
                break;
            case ReadResult::Failed:
                if (failedReads.CountAndPause(error)) CloseSerialPort();
                break;
            case ReadResult::Gone:
                NotePortFailed(error);
                failedReads.Clear();
                CloseSerialPort();
                break;
        }
    }
    readerEnded.store(true);
    return nullptr;
}

// The reader takes no signal: they go to the program's own threads, which handle them (Ctrl-C,
// SIGTERM) or wait for them.
bool StartReader() {
    stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent < 0) return false;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    readerEnded.store(false);
    const bool started = pthread_create(&readerThread, nullptr, SerialThreadProc, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        close(stopEvent);
        stopEvent = -1;
    }
    return started;
}

void RequestStop() {
    exitRequested.store(1);
    // One write per stop cannot overflow the event's counter.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stopEvent, &one, sizeof one);
}

}  // namespace

int32_t (*reopenSerialPort)(const char* portName) = OpenSerialPort;

// As on Windows, the reader thread starts whether or not the port opens, and goes on trying to
// open a missing port about once a second.
int32_t LaunchSerialThread() {
    const int32_t opened = BeginLaunch(OpenSerialPort);
    if (!readerExists) readerExists = StartReader();
    if (!readerExists) return 0;
    return opened;
}

// Every wait of the reader ends at a stop request, so it ends well within the second given it,
// unless the open of a returning port blocks. A thread cannot be ended by force here: one that
// has not ended by then is left to end by itself, and the port and the stop event it may still
// use stay open. Shut out of the decoder, it leaves the end of the capture safe to finish.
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
        close(stopEvent);
        stopEvent = -1;
    }
    CloseSerialPort();
    portModuleReady.store(0);
    return 1;
}
