/*
 * Creates a pseudo-terminal, writes the stream to its master side and watches the line settings
 * through its own descriptor of the slave side. Open comes first, as the other calls use the
 * descriptors it sets. Both descriptors are non-blocking: the write methods decide themselves
 * whether to wait, and each drains echoed bytes before writing. Close undoes Open and also runs
 * from the destructor.
 */
#include "tools/pty_endpoint.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyEndpoint::~PtyEndpoint() {
    Close();
}

bool PtyEndpoint::Open(const std::string& link, std::string& error) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of this process.
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (masterFd < 0 || grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(masterFd);
    if (name == nullptr) {
        error = "cannot name the pseudo-terminal's slave side";
        return false;
    }
    slavePath = name;
    slaveFd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd < 0) {
        error = "cannot open " + slavePath + ": " + std::strerror(errno);
        return false;
    }
    // Raw from the start and at a speed the program will change, so that its configuration
    // of the port shows as a change to 115200.
    termios settings{};
    tcgetattr(slaveFd, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(slaveFd, TCSANOW, &settings);

    if (!link.empty()) {
        // symlink fails when the name exists, whereas rename replaces an old link in one step, so
        // a program opening the path finds either the old link or the new one. A leftover
        // temporary from an earlier run is removed first.
        const std::string temporary = link + ".new";
        unlink(temporary.c_str());
        if (symlink(slavePath.c_str(), temporary.c_str()) != 0 ||
            rename(temporary.c_str(), link.c_str()) != 0) {
            error = "cannot link " + link + " to " + slavePath + ": " + std::strerror(errno);
            unlink(temporary.c_str());
            return false;
        }
        // Set only once the link is in place, so that Close never removes a path this object did
        // not create.
        linkPath = link;
    }
    return true;
}

// The speed is set first of several line settings, and a later step may still discard
// input: the line counts as configured once it has kept 115200 and every other setting
// unchanged for kSettleTime.
bool PtyEndpoint::WaitForLineSpeed(double timeoutSeconds, const std::atomic<bool>& stop) {
    constexpr auto kSettleTime = std::chrono::milliseconds(250);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    termios seen{};
    bool configured = false;
    auto configuredSince = std::chrono::steady_clock::now();
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
        termios now{};
        // Line settings belong to the terminal and not to a descriptor, so a change made by the
        // other program shows up here.
        const bool fast = tcgetattr(slaveFd, &now) == 0 && cfgetispeed(&now) == B115200;
        const auto time = std::chrono::steady_clock::now();
        if (!fast) {
            configured = false;
        } else if (!configured || std::memcmp(&now, &seen, sizeof now) != 0) {
            // Any change restarts the settling time: with the speed set at 0 ms and another
            // setting changed at 100 ms, success comes no earlier than about 350 ms.
            configured = true;
            configuredSince = time;
            seen = now;
        } else if (time - configuredSince >= kSettleTime) {
            return true;
        }
        DrainEcho();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool PtyEndpoint::WriteAll(const uint8_t* bytes, size_t count, double stallSeconds,
                           const std::atomic<bool>& stop) {
    const int stallMs = static_cast<int>(stallSeconds * 1000.0);
    while (count > 0) {
        if (stop.load()) return false;
        DrainEcho();
        const ssize_t written = write(masterFd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        // EAGAIN means the pty is full and EINTR that a signal came first; both lead to the wait
        // below and another attempt.
        if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd writable{masterFd, POLLOUT, 0};
        // The time limit applies to each wait, so a slow reader that keeps taking bytes never
        // trips it.
        if (poll(&writable, 1, stallMs) == 0) return false;
    }
    return true;
}

ssize_t PtyEndpoint::WriteWhatFits(const uint8_t* bytes, size_t count) {
    DrainEcho();
    ssize_t written;
    do {
        written = write(masterFd, bytes, count);
    } while (written < 0 && errno == EINTR);
    // A full pty counts as 0 bytes taken, which keeps -1 for real failures.
    if (written < 0 && errno == EAGAIN) return 0;
    return written;
}

void PtyEndpoint::DrainEcho() {
    uint8_t discard[256];
    // Ends when nothing is left, because the non-blocking read then returns -1 instead of waiting.
    while (read(masterFd, discard, sizeof discard) > 0) {
    }
}

void PtyEndpoint::Close() {
    // Clearing the path here and setting the descriptors to -1 below makes a second call harmless,
    // as when the destructor follows an explicit Close.
    if (!linkPath.empty()) {
        unlink(linkPath.c_str());
        linkPath.clear();
    }
    if (slaveFd >= 0) close(slaveFd);
    if (masterFd >= 0) close(masterFd);
    slaveFd = masterFd = -1;
}
