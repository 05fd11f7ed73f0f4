#include "base/stream_counters.h"
#include "platform/clock_reading.h"
#include "serial/acquisition_setup.h"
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

// The reader thread reads the port every kReadIntervalMs and never touches a disk, so that no
// wait of the cycle (a slow disk, a full terminal) delays a read and makes the line look silent.
// Each pass reads all the kernel holds into memory first and decodes it after, in steps the ring
// can take: a backlog is read at once, and its end dated by the read that emptied it. A pass
// that comes more than kReaderStallNs late means velmar itself did not run (the machine
// stalled).
namespace {

constexpr size_t kReadSize = 4096;
constexpr int kReadIntervalMs = 100;
// Room for about 22 s of the line, more than a port's kernel buffers hold.
constexpr size_t kBacklogBytes = 256 * 1024;
constexpr int kMostReadsPerPass = kBacklogBytes / kReadSize;
// After a stall, a read that finds nothing waits this long for the kernel to pass on more of
// what it holds before the backlog counts as read.
constexpr int kBacklogTrickleMs = 5;
// The frames of this long before the backlog's end may already be ones that came after a drop.
constexpr int64_t kBacklogEndMarginNs = 20'000'000;
constexpr int kStopPolls = 20;

pthread_t readerThread;
bool readerExists = false;
std::atomic<bool> readerEnded{false};
// Wakes the reader thread: a stop is requested.
int wakeEvent = -1;
// Reads that failed in a row.
FailedReads failedReads;

// One pass's reads, decoded after all of them are in.
uint8_t passBytes[kBacklogBytes];
struct PassRead {
    size_t end;
    ClockReading at;
};
PassRead passReads[kMostReadsPerPass];
// A stall's backlog is being read: more than one pass may take to empty it.
bool backlogPending = false;

void WakeReader() {
    // One write per stop cannot overflow the event's counter.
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

// The port has hung up or keeps failing: closed, and its frame cut short dropped (so that none
// mixes bytes of two connections); the reader opens it again once it is back.
void GiveUpPort() {
    failedReads.Clear();
    CloseSerialPort();
    if (EnterDecoder()) {
        RestartFrameSearch();
        NoteStreamBreak();
        LeaveDecoder();
    }
}

// How a pass's reads ended: the kernel had no more, passBytes is full, or the port is to be
// given up once what was read has been decoded (or a failure that may pass: tried next pass).
enum class ReadOutcome { Emptied, Full, Failed, GiveUp };

// Reads what the port holds into passBytes, one entry in passReads per read; `count` reads were
// made. After a stall, a read that finds nothing right after a large one gives the kernel a
// moment to pass on more of the backlog: a pty hands it on in pieces. A small read means the
// live edge of the line.
ReadOutcome ReadWhatIsWaiting(int descriptor, bool afterStall, int& count) {
    size_t filled = 0;
    count = 0;
    ssize_t previous = 0;
    while (count < kMostReadsPerPass) {
        const ssize_t got = read(descriptor, passBytes + filled, kReadSize);
        if (got > 0) {
            failedReads.Clear();
            filled += static_cast<size_t>(got);
            passReads[count++] = PassRead{filled, ReadClocks()};
            previous = got;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) {
            pollfd more{descriptor, POLLIN, 0};
            const bool backlogFlowing = afterStall && previous >= static_cast<ssize_t>(kReadSize / 2);
            previous = 0;
            if (backlogFlowing && poll(&more, 1, kBacklogTrickleMs) > 0) continue;
            failedReads.Clear();
            return ReadOutcome::Emptied;
        }
        // The end of the file, or EIO, is how a terminal reports its hang-up: the device has
        // gone (an adapter pulled, a pty closed).
        if (got == 0 || errno == EIO) {
            NotePortFailed(EIO);
            return ReadOutcome::GiveUp;
        }
        return failedReads.Count(errno) ? ReadOutcome::GiveUp : ReadOutcome::Failed;
    }
    return ReadOutcome::Full;
}

// The frames the backlog surely held before anything the line dropped: all it brought but those
// that may have come in while it was being read.
int64_t SettledFramesOfBacklog(int64_t framesBefore, int reads, const ClockReading& resumedAt) {
    if (reads == 0) return framesBefore;
    const int64_t readingNs = passReads[reads - 1].at.monotonicNs - resumedAt.monotonicNs + kBacklogEndMarginNs;
    const int64_t framesWhileReading = static_cast<int64_t>(static_cast<double>(readingNs) * kInputRate / 1e9) + 1;
    return framesBefore + static_cast<int64_t>(passReads[reads - 1].end / 4) - framesWhileReading;
}

// One pass: what the port holds, read and then decoded. `stalledNs`: velmar did not run this
// long before the pass (0: it ran).
void ReadPass(int64_t stalledNs) {
    const int descriptor = portDescriptor.load();
    if (descriptor < 0) return;
    const ClockReading resumedAt = ReadClocks();
    const int64_t framesBefore = streamCounters.framesDecoded.load(std::memory_order_relaxed);
    int reads = 0;
    if (stalledNs > 0) backlogPending = true;
    const ReadOutcome outcome = ReadWhatIsWaiting(descriptor, backlogPending, reads);
    // The line passes on new frames only once the first read has made room for them.
    if (stalledNs > 0) {
        NoteReaderStall(reads > 0 ? passReads[0].at : resumedAt, stalledNs,
                        SettledFramesOfBacklog(framesBefore, reads, resumedAt));
    }
    const bool backlogEnds = backlogPending && outcome == ReadOutcome::Emptied && reads > 0;
    if (outcome == ReadOutcome::Emptied) backlogPending = false;
    size_t from = 0;
    for (int index = 0; index < reads; ++index) {
        const bool backlogRead = backlogEnds && index == reads - 1;
        DeliverBytesReadAt(passBytes + from, static_cast<uint32_t>(passReads[index].end - from), passReads[index].at,
                           backlogRead);
        from = passReads[index].end;
    }
    if (outcome == ReadOutcome::GiveUp) GiveUpPort();
}

int64_t MonotonicNow() {
    return ReadClocks().monotonicNs;
}

void* SerialThreadProc(void*) {
    while (!exitRequested.load()) {
        if (!portModuleReady.load()) break;
        if (portDescriptor.load() < 0) {
            // Missing since the launch, or given up: wait for it to come back.
            if (!WaitForPortBack(reopenSerialPort, WaitUnlessStopped)) break;
            continue;
        }
        const int64_t asleepSince = MonotonicNow();
        WaitForWake(kReadIntervalMs);
        if (exitRequested.load()) break;
        const int64_t asleep = MonotonicNow() - asleepSince;
        ReadPass(asleep - int64_t{kReadIntervalMs} * 1'000'000 > kReaderStallNs ? asleep : 0);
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
    // Named, so that a look at the threads (ps -L, top -H) tells it from the cycle.
    if (started) pthread_setname_np(readerThread, kReaderThreadName);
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
    ReadPass(0);
    CloseSerialPort();
    portModuleReady.store(0);
    return 1;
}
