// The other side of the hand-off: takes every file the producer renames into place.
// Only the C++ library: the same source builds for Linux and, with mingw-w64, for Windows,
// where it takes the files velmar.exe hands over.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/example_consumer_options.h"
#include "tools/option_values.h"
#include "tools/tool_help.h"

namespace {

constexpr const char* kTool = "example_consumer";

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

void InstallStopHandlers() {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sleeps in short slices, so that a stop request ends even a long pause promptly.
void Pause(int32_t milliseconds) {
    constexpr int32_t kSlice = 50;
    for (int32_t left = milliseconds; left > 0 && stopRequested == 0; left -= kSlice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(left < kSlice ? left : kSlice));
    }
}

// A file just renamed into place may be held for a moment more: on Windows the rename itself
// opens it, and so may a virus scanner. Access refused is tried again for this long.
constexpr double kBusySeconds = 5.0;
constexpr int32_t kBusyPauseMs = 20;

bool IsBusy(int error) {
    return error == EACCES || error == EBUSY;
}

enum class TakeResult { NoFile, Busy, Taken, Failed };

// Removes a file whose bytes are in the capture already: a busy file is tried again, never
// appended twice.
bool RemoveTaken(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    while (std::remove(path.c_str()) != 0) {
        if (!IsBusy(errno) || SecondsSince(start) >= kBusySeconds || stopRequested != 0) return false;
        Pause(kBusyPauseMs);
    }
    return true;
}

// Appends the whole watched file to the capture and removes it. The producer renames only
// finished files into place, so what is there is complete.
TakeResult TakeFile(const ConsumerOptions& options, std::FILE* capture, int64_t& bytes) {
    std::FILE* in = std::fopen(options.watchedFile.c_str(), "rb");
    if (in == nullptr) {
        if (errno == ENOENT) return TakeResult::NoFile;
        return IsBusy(errno) ? TakeResult::Busy : TakeResult::Failed;
    }
    bytes = 0;
    static char block[65536];
    size_t got = 0;
    bool ok = true;
    while (ok && (got = std::fread(block, 1, sizeof(block), in)) > 0) {
        ok = std::fwrite(block, 1, got, capture) == got;
        bytes += static_cast<int64_t>(got);
    }
    ok = ok && std::ferror(in) == 0 && std::fflush(capture) == 0;
    std::fclose(in);  // closed before the removal: Windows removes no open file
    if (!ok) {
        return TakeResult::Failed;
    }
    return RemoveTaken(options.watchedFile) ? TakeResult::Taken : TakeResult::Failed;
}

}  // namespace

int main(int argc, char** argv) {
    ConsumerOptions options;
    std::string problem;
    if (!ParseConsumerOptions(argc, argv, options, problem)) return ReportUsageError(kTool, problem);
    if (options.help) {
        PrintToolHelp(kTool, kConsumerUsage);
        return kExitDone;
    }
    std::FILE* capture = std::fopen(options.captureFile.c_str(), "ab");
    if (capture == nullptr) {
        return ReportFailure(kTool, "cannot open " + options.captureFile + ": " + std::strerror(errno));
    }
    InstallStopHandlers();
    const auto start = std::chrono::steady_clock::now();
    int64_t files = 0;
    int64_t totalBytes = 0;
    int exitCode = kExitDone;
    auto busySince = std::chrono::steady_clock::time_point::max();
    while (stopRequested == 0 && (options.maxFiles == 0 || files < options.maxFiles) &&
           (options.maxSeconds == 0.0 || SecondsSince(start) < options.maxSeconds)) {
        int64_t bytes = 0;
        const TakeResult result = TakeFile(options, capture, bytes);
        if (result == TakeResult::Busy) {
            if (busySince == std::chrono::steady_clock::time_point::max()) busySince = std::chrono::steady_clock::now();
            if (SecondsSince(busySince) < kBusySeconds) {
                Pause(kBusyPauseMs);
                continue;
            }
        }
        busySince = std::chrono::steady_clock::time_point::max();
        if (result == TakeResult::Failed || result == TakeResult::Busy) {
            exitCode =
                ReportFailure(kTool, "cannot take " + options.watchedFile + ": " + std::strerror(errno));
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
    std::fclose(capture);
    std::printf("files %lld bytes %lld\n", static_cast<long long>(files), static_cast<long long>(totalBytes));
    return exitCode;
}
