/*
 * Writes finished metrics documents to their file on a thread of its own, so that a slow file
 * system holds up that thread and not the cycle. Offer queues a document, Run takes it out and
 * Write replaces the file; a failure comes back as a note through TakeFailureNote. Finish is the
 * last call: it closes the queue, then joins the thread or lets it go.
 */
#include "health/metrics_writer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/durable_file.h"
#include "platform/system_error.h"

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
    // After Finish nothing is left to do here. Without it, this waits for the thread with no time
    // limit.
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
        // The patience is spent twice, here and in WaitDrained: with 1000 ms, about two seconds in
        // all.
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
    // The thread goes on using this object's members, so after false the caller must keep the
    // object alive, as EndMetrics does.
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
    // Another file starts with a clear record: its first failure is noted even if the previous
    // file's was.
    if (std::strcmp(document.path, lastPath) != 0) {
        std::snprintf(lastPath, sizeof lastPath, "%s", document.path);
        failureNoted = false;
    }
    // Made again within a period: no sync. Its figures are no secret, and the exporter that
    // reads it runs as another user: readable by all whatever the umask (a service's is 0027).
    const ReplaceOutcome outcome =
        replaceFile(document.path, document.text, document.length, Durability::Volatile, Readers::Everyone);
    if (!outcome) {
        char newPath[kFileNameLimit + sizeof kReplacementSuffix];
        std::snprintf(newPath, sizeof newPath, "%s%s", document.path, kReplacementSuffix);
        switch (outcome.step) {
            case ReplaceOutcome::CreateNew:
                NoteFailure(newPath, "cannot create", outcome.error);
                break;
            case ReplaceOutcome::WriteNew:
                NoteFailure(newPath, "cannot write", outcome.error);
                break;
            default:
                NoteFailure(document.path, "cannot replace", outcome.error);
                break;
        }
        // Leaves failureNoted set, so a file that fails every period gives one note until a write
        // succeeds.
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
