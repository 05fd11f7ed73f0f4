#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "base/bounded_queue.h"
#include "base/settings.h"
#include "health/handed_note.h"
#include "health/metrics_text.h"
#include "platform/durable_file.h"

// One metrics file's whole new text, and where it goes.
struct MetricsDocument {
    char path[kFileNameLimit + 1];
    char text[kMetricsTextSize];
    size_t length;
};

// Writes metrics files on a thread of its own, each one whole under a new name (ending in
// ".new", not ".prom": the textfile collector never reads it half written), then renamed over
// the old one: a reader finds the old text or the new, never a part. Not synced: the next
// period makes the file again, and a power cut can take it. A file
// system that is slow or hung holds up this thread only; the cycle's documents meanwhile wait
// in a queue of one, and those that find it full are dropped (the next one supersedes them).
// A failure is noted once (until a file is written again, or the path changes), and every
// later document tries again.
class MetricsWriter {
public:
    MetricsWriter();
    ~MetricsWriter();
    MetricsWriter(const MetricsWriter&) = delete;
    MetricsWriter& operator=(const MetricsWriter&) = delete;

    // Never waits on the file system. False when the document was dropped.
    bool Offer(const MetricsDocument& document);

    // The last document of a run (if any): waits up to `patience` for room, takes no more documents,
    // and gives the writer as long again to write it. True when the thread has ended; false when
    // it is still stuck: it is then left to the end of the program and this object must
    // outlive it (never be destroyed).
    bool Finish(const MetricsDocument* last, std::chrono::milliseconds patience);

    // The first failure to write the current file, once.
    bool TakeFailureNote(char* text, size_t size);

    // The seam a test replaces (before its first document).
    ReplaceOutcome (*replaceFile)(const char* path, const void* bytes, size_t size, Durability durability,
                                  Readers readers) = ReplaceFileWhole;

private:
    void Run();
    void Write(const MetricsDocument& document);
    void NoteFailure(const char* path, const char* step, int32_t error);

    BoundedQueue<MetricsDocument, 1> queue;
    // The writer thread's own.
    char lastPath[kFileNameLimit + 1] = "";
    bool failureNoted = false;
    // Shared with the cycle's thread.
    HandedNote failureNote;
    bool started = false;
    std::thread thread;
};
