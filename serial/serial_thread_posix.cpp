#include "serial/serial_thread.h"

#include "serial/reader_loop.h"
#include "serial/serial_port_posix.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr size_t kReadSize = 512;
// A read returns what has arrived, and waits at most this long when nothing has (the meaning
// of the Windows port's read time-out).
constexpr int kReadWaitMs = 20;
constexpr int kStopPolls = 20;

pthread_t readerThread;
bool readerExists = false;
std::atomic<bool> readerEnded{false};

// What one read found on the line.
enum class ReadResult {
    Bytes,   // bytes arrived (or nothing within the wait: a healthy, silent line)
    Failed,  // the read failed; the line may recover
    Gone,    // the line hung up: the device has gone (an adapter pulled, a pty closed)
};

// One read: up to kReadSize bytes, delivered as they came. `error` tells why a read failed.
ReadResult ReadOnce(int descriptor, uint8_t (&buffer)[kReadSize], int& error) {
    pollfd line{descriptor, POLLIN, 0};
    const int ready = poll(&line, 1, kReadWaitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return ReadResult::Bytes;
    if (ready < 0) {
        error = errno;
        return ReadResult::Failed;
    }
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
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        const int descriptor = portDescriptor.load();
        if (descriptor < 0) {
            // Missing since the launch, or closed after it went: wait for it to come back.
            if (!OpenAgainWhenBack(OpenSerialPort)) break;
            continue;
        }
        int error = 0;
        switch (ReadOnce(descriptor, readBuffer, error)) {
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
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    readerEnded.store(false);
    const bool started = pthread_create(&readerThread, nullptr, SerialThreadProc, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

// As on Windows, the reader thread starts whether or not the port opens, and goes on trying to
// open a missing port about once a second.
int32_t LaunchSerialThread() {
    const int32_t opened = BeginLaunch(OpenSerialPort);
    if (!readerExists) readerExists = StartReader();
    if (!readerExists) return 0;
    return opened;
}

// Every pass of the reader waits at most 50 ms, so it ends well within the second given it. A
// thread cannot be ended by force here: one that has not ended by then is left to end by itself,
// and the port it may still use stays open.
int32_t StopSerialThread() {
    if (readerExists) {
        exitRequested.store(1);
        for (int poll = 0; poll < kStopPolls && !readerEnded.load(); ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPassMs));
        }
        readerExists = false;
        if (!readerEnded.load()) {
            pthread_detach(readerThread);
            return 0;
        }
        pthread_join(readerThread, nullptr);
    }
    CloseSerialPort();
    portModuleReady.store(0);
    return 1;
}
