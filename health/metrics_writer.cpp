#include "health/metrics_writer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"

namespace {

bool WriteAll(FileHandle file, const char* bytes, size_t count) {
    while (count > 0) {
        uint32_t written = 0;
        if (!WriteToFile(file, bytes, static_cast<uint32_t>(count), written) || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// Windows refuses to replace a file while a reader holds it open (the exporter scraping it):
// such a reader is done within moments, so the rename is tried a few times before the update
// counts as failed. Only this thread waits.
constexpr int kRenameAttempts = 5;
constexpr auto kRenamePause = std::chrono::milliseconds(20);

bool RenameIntoPlace(const char* from, const char* to) {
    for (int attempt = 1;; ++attempt) {
        if (RenameReplacing(from, to)) {
            return true;
        }
        if (attempt == kRenameAttempts) {
            return false;
        }
        std::this_thread::sleep_for(kRenamePause);
    }
}

}  // namespace

MetricsWriter::MetricsWriter() {
    try {
        thread = std::thread([this] { Run(); });
        started = true;
    } catch (const std::system_error&) {
        // Without a thread no file is written.
        queue.Close();
    }
}

MetricsWriter::~MetricsWriter() {
    if (thread.joinable()) {
        queue.Close();
        thread.join();
    }
}

bool MetricsWriter::Offer(const MetricsDocument& document) {
    return queue.TryPush(document);
}

bool MetricsWriter::Finish(const MetricsDocument* last, std::chrono::milliseconds patience) {
    if (last != nullptr) {
        queue.PushWithin(*last, patience);
    }
    queue.Close();
    if (!started) {
        return true;
    }
    if (queue.WaitDrained(patience)) {
        thread.join();
        return true;
    }
    thread.detach();
    return false;
}

bool MetricsWriter::TakeFailureNote(char* text, size_t size) {
    return failureNote.Take(text, size);
}

void MetricsWriter::Run() {
    MetricsDocument document;
    int64_t dropped = 0;
    while (queue.Pop(document, dropped)) {
        Write(document);
    }
}

void MetricsWriter::Write(const MetricsDocument& document) {
    if (std::strcmp(document.path, lastPath) != 0) {
        std::snprintf(lastPath, sizeof lastPath, "%s", document.path);
        failureNoted = false;
    }
    char newPath[kFileNameLimit + sizeof kMetricsNewSuffix];
    std::snprintf(newPath, sizeof newPath, "%s%s", document.path, kMetricsNewSuffix);
    const FileHandle file = CreateFileForWriting(newPath);
    if (file == kInvalidFileHandle) {
        NoteFailure(newPath, "cannot create", LastFileError());
        return;
    }
    const bool written = WriteAll(file, document.text, document.length) && SyncFileToDisk(file);
    const int32_t writeError = LastFileError();
    if (!CloseFileHandle(file) || !written) {
        NoteFailure(newPath, "cannot write", written ? LastFileError() : writeError);
        RemoveFile(newPath);
        return;
    }
    if (!RenameIntoPlace(newPath, document.path)) {
        NoteFailure(document.path, "cannot replace", LastFileError());
        RemoveFile(newPath);
        return;
    }
    // Written again: a failure after this one is news.
    failureNoted = false;
}

void MetricsWriter::NoteFailure(const char* path, const char* step, int32_t error) {
    if (failureNoted) {
        return;
    }
    failureNoted = true;
    char reason[256];
    DescribeSystemError(error, reason, sizeof reason);
    failureNote.Post("metrics file: %s \"%s\": %s", step, path, reason);
}
