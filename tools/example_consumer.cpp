// The other side of the hand-off: takes every file the producer renames into place.
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tools/example_consumer_options.h"
#include "tools/tool_help.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Pause(int32_t milliseconds) {
    const timespec pause{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);  // a signal cuts it short, which is what we want
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

enum class TakeResult { NoFile, Taken, Failed };

// Appends the whole watched file to the capture and removes it. The producer renames only
// finished files into place, so what is there is complete.
TakeResult TakeFile(const ConsumerOptions& options, int captureFd, int64_t& bytes) {
    const int fd = open(options.watchedFile.c_str(), O_RDONLY);
    if (fd < 0) {
        return errno == ENOENT ? TakeResult::NoFile : TakeResult::Failed;
    }
    bytes = 0;
    char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, block, sizeof(block));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!WriteAll(captureFd, block, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
        bytes += got;
    }
    close(fd);
    if (!ok) {
        return TakeResult::Failed;
    }
    return unlink(options.watchedFile.c_str()) == 0 ? TakeResult::Taken : TakeResult::Failed;
}

}  // namespace

int main(int argc, char** argv) {
    ConsumerOptions options;
    std::string error;
    if (!ParseConsumerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "example_consumer: %s\n%s", error.c_str(), kConsumerUsage);
        return 2;
    }
    if (options.help) {
        PrintToolHelp("example_consumer", kConsumerUsage);
        return 0;
    }
    const int captureFd = open(options.captureFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (captureFd < 0) {
        std::fprintf(stderr, "example_consumer: cannot open %s: %s\n", options.captureFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    InstallStopHandlers();
    const double start = Now();
    int64_t files = 0;
    int64_t totalBytes = 0;
    int exitCode = 0;
    while (stopRequested == 0 && (options.maxFiles == 0 || files < options.maxFiles) &&
           (options.maxSeconds == 0.0 || Now() - start < options.maxSeconds)) {
        int64_t bytes = 0;
        const TakeResult result = TakeFile(options, captureFd, bytes);
        if (result == TakeResult::Failed) {
            std::fprintf(stderr, "example_consumer: cannot take %s: %s\n", options.watchedFile.c_str(),
                         std::strerror(errno));
            exitCode = 1;
            break;
        }
        if (result == TakeResult::NoFile) {
            Pause(options.pollMilliseconds);
            continue;
        }
        ++files;
        totalBytes += bytes;
        if (!options.quiet) {
            std::printf("file %lld: %lld bytes\n", static_cast<long long>(files),
                        static_cast<long long>(bytes));
            std::fflush(stdout);
        }
    }
    close(captureFd);
    std::printf("files %lld bytes %lld\n", static_cast<long long>(files), static_cast<long long>(totalBytes));
    return exitCode;
}
