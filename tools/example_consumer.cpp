// The other side of the hand-off: takes every file the producer renames into place.
// The C++ library and the clock seam: the same source builds for Linux and, with mingw-w64,
// for Windows, where it takes the files velmar.exe hands over.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "health/timestamp_text.h"
#include "platform/local_time.h"
#include "tools/consumer_take.h"
#include "tools/example_consumer_options.h"
#include "tools/option_values.h"
#include "tools/tool_help.h"

namespace {

constexpr const char* kTool = "example_consumer";

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

bool StopRequested() {
    return stopRequested != 0;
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

// A file Windows holds (its rename into place, a virus scanner) is tried again for this long.
constexpr double kBusySeconds = 5.0;
constexpr int32_t kBusyPauseMs = 20;

// Every line begins with the local time it was printed, as the program's event log does.
__attribute__((format(printf, 1, 2))) void PrintLine(const char* format, ...) {
    char stamp[kTimestampTextSize];
    FormatTimestamp(ReadLocalTime(), stamp);
    std::printf("%s ", stamp);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The metadata of the watched file: its name with ".sigmf-meta" for its extension.
std::filesystem::path MetadataOf(const std::string& watchedFile) {
    return std::filesystem::path(watchedFile).replace_extension(".sigmf-meta");
}

// A rename, or where `to` is on another file system, a copy under a name of its own renamed
// into place (whole or absent) and the original removed after it.
bool MoveFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    std::filesystem::rename(from, to, error);
    if (error != std::errc::cross_device_link) return !error;
    std::filesystem::path copy = to;
    copy += ".new";
    error.clear();
    std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (!error) std::filesystem::rename(copy, to, error);
    if (!error) std::filesystem::remove(from, error);
    return !error;
}

enum class MetadataTake {
    Taken,
    None,    // the file (or one an earlier run left under the private name) goes without
    NoFile,  // no file yet: nothing may be taken in this turn
    Failed,
};

// The producer hands the metadata over just before the file, and the next pair only once both
// names are free: when the file stands there, its metadata do too. They are taken first, named
// by where the file's bytes will begin in the capture, into `taken`. Not while a file an earlier
// run left under the private name waits: that one goes into the capture first. A file that
// appears only after this look comes with metadata not taken yet: it waits for the next turn.
MetadataTake TakeMetadata(const ConsumerOptions& options, const TakePaths& paths, std::FILE* capture,
                          std::filesystem::path& taken, std::string& problem) {
    std::error_code error;
    const std::filesystem::path meta = MetadataOf(options.watchedFile);
    if (std::filesystem::exists(paths.pending, error)) return MetadataTake::None;
    if (!std::filesystem::exists(paths.watched, error)) return MetadataTake::NoFile;
    if (!std::filesystem::exists(meta, error)) return MetadataTake::None;
    std::fseek(capture, 0, SEEK_END);
    const long offset = std::ftell(capture);
    taken = std::filesystem::path(options.metaFolder) /
            (std::filesystem::path(options.captureFile).filename().string() + "-at-" + std::to_string(offset) +
             ".sigmf-meta");
    if (!MoveFile(meta, taken, error)) {
        problem = "cannot move " + meta.string() + " to " + taken.string() + ": " + error.message();
        return MetadataTake::Failed;
    }
    return MetadataTake::Taken;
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
    if (options.version) {
        PrintToolVersion(kTool);
        return kExitDone;
    }
    const TakePaths paths = TakePathsFor(options.watchedFile, options.captureFile);
    if (!ClearStaleJournal(paths, problem)) return ReportFailure(kTool, problem);
    std::FILE* capture = std::fopen(options.captureFile.c_str(), "ab");
    if (capture == nullptr) {
        return ReportFailure(kTool, "cannot open " + options.captureFile + ": " + std::strerror(errno));
    }
    std::error_code folderError;
    if (!options.metaFolder.empty()) std::filesystem::create_directories(options.metaFolder, folderError);
    if (folderError) {
        std::fclose(capture);
        return ReportFailure(kTool, "cannot make " + options.metaFolder + ": " + folderError.message());
    }
    InstallStopHandlers();
    const auto start = std::chrono::steady_clock::now();
    int64_t files = 0;
    int64_t totalBytes = 0;
    int exitCode = kExitDone;
    auto busySince = std::chrono::steady_clock::time_point::max();
    while (stopRequested == 0 && (options.maxFiles == 0 || files < options.maxFiles) &&
           (options.maxSeconds == 0.0 || SecondsSince(start) < options.maxSeconds)) {
        std::filesystem::path metadata;
        const MetadataTake metadataTake = options.metaFolder.empty()
                                              ? MetadataTake::None
                                              : TakeMetadata(options, paths, capture, metadata, problem);
        if (metadataTake == MetadataTake::Failed) {
            exitCode = ReportFailure(kTool, problem);
            break;
        }
        if (metadataTake == MetadataTake::NoFile) {
            Pause(options.pollMilliseconds);
            continue;
        }
        int64_t bytes = 0;
        const TakeResult result = TakeNext(paths, capture, StopRequested, bytes, problem);
        if (result == TakeResult::Busy) {
            if (busySince == std::chrono::steady_clock::time_point::max())
                busySince = std::chrono::steady_clock::now();
            if (SecondsSince(busySince) < kBusySeconds) {
                Pause(kBusyPauseMs);
                continue;
            }
            problem = "cannot take " + options.watchedFile + ": held by another program";
        }
        busySince = std::chrono::steady_clock::time_point::max();
        if (result == TakeResult::Failed || result == TakeResult::Busy) {
            exitCode = ReportFailure(kTool, problem);
            break;
        }
        if (result == TakeResult::NoFile) {
            Pause(options.pollMilliseconds);
            continue;
        }
        if (result == TakeResult::TakenAlready) {
            PrintLine("%s: %lld bytes, left by an earlier run, were in the capture already: removed",
                      paths.pending.c_str(), static_cast<long long>(bytes));
            continue;
        }
        ++files;
        totalBytes += bytes;
        if (!options.quiet && metadata.empty())
            PrintLine("file %lld: %lld bytes", static_cast<long long>(files), static_cast<long long>(bytes));
        if (!options.quiet && !metadata.empty())
            PrintLine("file %lld: %lld bytes, metadata %s", static_cast<long long>(files),
                      static_cast<long long>(bytes), metadata.string().c_str());
    }
    std::fclose(capture);
    PrintLine("files %lld bytes %lld", static_cast<long long>(files), static_cast<long long>(totalBytes));
    return exitCode;
}
