#include "tools/consumer_take.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

// Only the C++ library: the same source builds for Windows.
namespace fs = std::filesystem;

namespace {

// A file just renamed into place may be held for a moment more: on Windows the rename itself
// opens it, and so may a virus scanner. Access refused is tried again for this long.
constexpr double kBusySeconds = 5.0;
constexpr int32_t kBusyPauseMs = 20;

bool IsBusy(int error) {
    return error == EACCES || error == EBUSY;
}

std::string Reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// Removes a file whose bytes are in the capture already; a busy file is tried again.
bool RemoveTaken(const std::string& path, bool (*stopRequested)(), std::string& problem) {
    const auto start = std::chrono::steady_clock::now();
    while (std::remove(path.c_str()) != 0) {
        const int error = errno;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!IsBusy(error) || waited >= kBusySeconds || stopRequested()) {
            problem = "cannot remove " + Reason(path, error);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
    return true;
}

// What the journal says: a file of `length` bytes appended to a capture of `offset` bytes.
struct JournalEntry {
    long long length = 0;
    long long offset = 0;
};

enum class JournalRead { Absent, Read, Unreadable };

JournalRead ReadJournal(const std::string& path, JournalEntry& entry) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return errno == ENOENT ? JournalRead::Absent : JournalRead::Unreadable;
    const bool read = std::fscanf(file, "%lld %lld", &entry.length, &entry.offset) == 2 &&
                      entry.length >= 0 && entry.offset >= 0;
    std::fclose(file);
    return read ? JournalRead::Read : JournalRead::Unreadable;
}

// Written under a name of its own and renamed into place: whole or absent.
bool WriteJournal(const TakePaths& paths, const JournalEntry& entry, std::string& problem) {
    const std::string fresh = paths.journal + ".new";
    std::FILE* file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr) {
        problem = "cannot write " + Reason(fresh, errno);
        return false;
    }
    const bool written =
        std::fprintf(file, "%lld %lld %s\n", entry.length, entry.offset, paths.pending.c_str()) > 0;
    if (std::fclose(file) != 0 || !written) {
        problem = "cannot write " + Reason(fresh, errno);
        return false;
    }
    // Replaces a journal left standing on every system (std::rename does not on Windows).
    std::error_code error;
    fs::rename(fresh, paths.journal, error);
    if (error) {
        problem = "cannot write " + paths.journal + ": " + error.message();
        return false;
    }
    return true;
}

int64_t SizeOf(const std::string& path, std::error_code& error) {
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// What became of the private file by the journal: true when its bytes are in the capture. A
// capture holding only part of them is cut back to its size before them, and the journal
// removed, so that the file is appended afresh.
enum class PendingState { InCapture, ToAppend, Failed };

PendingState CheckJournal(const TakePaths& paths, int64_t& bytes, std::string& problem) {
    JournalEntry entry;
    switch (ReadJournal(paths.journal, entry)) {
        case JournalRead::Absent:
            return PendingState::ToAppend;
        case JournalRead::Unreadable:
            problem =
                paths.journal + ": unreadable; it should say how far " + paths.pending + " was appended";
            return PendingState::Failed;
        case JournalRead::Read:
            break;
    }
    std::error_code error;
    const int64_t captured = SizeOf(paths.capture, error);
    if (error) {
        problem = "cannot find the size of " + paths.capture + ": " + error.message();
        return PendingState::Failed;
    }
    if (captured >= entry.offset + entry.length) {
        bytes = entry.length;
        return PendingState::InCapture;
    }
    if (captured < entry.offset) {
        problem = paths.capture + " holds " + std::to_string(captured) + " bytes, fewer than the " +
                  std::to_string(entry.offset) + " that " + paths.journal + " found before " + paths.pending;
        return PendingState::Failed;
    }
    fs::resize_file(paths.capture, static_cast<std::uintmax_t>(entry.offset), error);
    if (error || std::remove(paths.journal.c_str()) != 0) {
        problem = "cannot cut " + paths.capture + " back to " + std::to_string(entry.offset) + " bytes";
        return PendingState::Failed;
    }
    return PendingState::ToAppend;
}

TakeResult AppendPending(const TakePaths& paths, std::FILE* capture, bool (*stopRequested)(), int64_t& bytes,
                         std::string& problem) {
    std::FILE* in = std::fopen(paths.pending.c_str(), "rb");
    if (in == nullptr) {
        if (IsBusy(errno)) return TakeResult::Busy;
        problem = "cannot open " + Reason(paths.pending, errno);
        return TakeResult::Failed;
    }
    std::error_code error;
    JournalEntry entry;
    entry.length = SizeOf(paths.pending, error);
    entry.offset = error ? 0 : SizeOf(paths.capture, error);
    if (error || std::fflush(capture) != 0) {
        std::fclose(in);
        problem =
            "cannot find the sizes of " + paths.pending + " and " + paths.capture + ": " + error.message();
        return TakeResult::Failed;
    }
    if (!WriteJournal(paths, entry, problem)) {
        std::fclose(in);
        return TakeResult::Failed;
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
        problem = "cannot append " + paths.pending + " to " + Reason(paths.capture, errno);
        return TakeResult::Failed;
    }
    return RemoveTaken(paths.pending, stopRequested, problem) &&
                   RemoveTaken(paths.journal, stopRequested, problem)
               ? TakeResult::Taken
               : TakeResult::Failed;
}

}  // namespace

TakePaths TakePathsFor(const std::string& watchedFile, const std::string& captureFile) {
    return TakePaths{watchedFile, watchedFile + kTakingSuffix, captureFile, captureFile + ".journal"};
}

bool ClearStaleJournal(const TakePaths& paths, std::string& problem) {
    std::error_code error;
    if (fs::exists(paths.pending, error) || !fs::exists(paths.journal, error)) return true;
    if (std::remove(paths.journal.c_str()) == 0) return true;
    problem = "cannot remove " + Reason(paths.journal, errno);
    return false;
}

TakeResult TakeNext(const TakePaths& paths, std::FILE* capture, bool (*stopRequested)(), int64_t& bytes,
                    std::string& problem) {
    std::error_code error;
    if (fs::exists(paths.pending, error)) {
        switch (CheckJournal(paths, bytes, problem)) {
            case PendingState::InCapture:
                return RemoveTaken(paths.pending, stopRequested, problem) &&
                               RemoveTaken(paths.journal, stopRequested, problem)
                           ? TakeResult::TakenAlready
                           : TakeResult::Failed;
            case PendingState::Failed:
                return TakeResult::Failed;
            case PendingState::ToAppend:
                return AppendPending(paths, capture, stopRequested, bytes, problem);
        }
    }
    // A file is complete once it is there: the producer renames only finished files into place.
    if (std::rename(paths.watched.c_str(), paths.pending.c_str()) != 0) {
        if (errno == ENOENT) return TakeResult::NoFile;
        if (IsBusy(errno)) return TakeResult::Busy;
        problem = "cannot take " + Reason(paths.watched, errno);
        return TakeResult::Failed;
    }
    return AppendPending(paths, capture, stopRequested, bytes, problem);
}
