#include "app/restart_handshake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"

namespace {

constexpr const char* kPredecessorVariable = "VELMAR_PREDECESSOR_FD";
constexpr auto kPredecessorWait = std::chrono::seconds(10);

// A pipe whose write end only this process holds. A successor that inherits the read end
// reads its end of file once this process has ended (and with it its socket, its port and
// its files), whoever reaps it and whatever process number comes next.
int lifeReadEnd = -1;

bool OpenLifePipe() {
    if (lifeReadEnd >= 0) {
        return true;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // The read end goes to whatever this process starts; the write end to nothing.
    if (fcntl(ends[0], F_SETFD, 0) != 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    lifeReadEnd = ends[0];
    return true;
}

// The inherited read end named by the variable, or -1.
int PredecessorDescriptor(const char* value) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || number < 0 || number > INT_MAX) {
        return -1;
    }
    struct stat status;
    const int descriptor = static_cast<int>(number);
    return fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode) ? descriptor : -1;
}

// True once every write end is closed, false while the pipe stays open.
bool WaitForEndOfFile(int descriptor, int milliseconds) {
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, milliseconds) <= 0) {
        return false;
    }
    char ignored;
    return read(descriptor, &ignored, 1) == 0;
}

}  // namespace

void ParseCommandLineAsPredecessor(const char* text, OptionProblems* problems, CommandLineOrigin origin) {
    const bool named = OpenLifePipe();
    if (named) {
        char descriptor[16];
        std::snprintf(descriptor, sizeof descriptor, "%d", lifeReadEnd);
        setenv(kPredecessorVariable, descriptor, 1);
    }
    ParseCommandLine(text, problems, origin);
    if (named) {
        unsetenv(kPredecessorVariable);
    }
}

void WaitForPredecessor() {
    const char* value = std::getenv(kPredecessorVariable);
    if (value == nullptr) {
        return;
    }
    const int descriptor = PredecessorDescriptor(value);
    unsetenv(kPredecessorVariable);  // not for our own children
    if (descriptor < 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kPredecessorWait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitForEndOfFile(descriptor, static_cast<int>(left.count()))) {
            break;
        }
    }
    close(descriptor);
}
