/*
 * Runs a thread that takes log entries from a bounded queue and appends them to the file each
 * entry names. Add, Finish and TakeFailureNote are called from outside that thread, while Run,
 * Write and WriteStamped work on it. The two sides meet only in the queue and the failure note, so
 * the file and the missed-line count need no lock. Closing the queue is what lets Run leave its
 * loop, so it has to come before a join.
 */
#include "health/event_log_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/system_error.h"

EventLogWriter::EventLogWriter() {
    try {
        thread = std::thread([this] { Run(); });
        started = true;
    } catch (const std::system_error&) {
        // Without a thread no line is written: each is counted as missed.
        queue.Close();
    }
}

EventLogWriter::~EventLogWriter() {
    if (thread.joinable()) {
        queue.Close();
        thread.join();
    }
}

void EventLogWriter::Add(const EventLogEntry& entry) {
    queue.TryPush(entry);
}

bool EventLogWriter::Finish(std::chrono::milliseconds patience) {
    queue.Close();
    if (!started) {
        return true;
    }
    if (queue.WaitDrained(patience)) {
        thread.join();
        return true;
    }
    // A join here would block for as long as the write hangs, and destroying a std::thread that is
    // still joinable would end the program.
    thread.detach();
    return false;
}

bool EventLogWriter::TakeFailureNote(char* text, size_t size) {
    return failureNote.Take(text, size);
}

void EventLogWriter::Run() {
    EventLogEntry entry{};
    int64_t droppedBefore = 0;
    while (queue.Pop(entry, droppedBefore)) {
        Write(entry, droppedBefore);
    }
    // Lines that found the queue full at the very end are told after the last one.
    if (droppedBefore > 0 && entry.path[0] != '\0') {
        char stamp[kTimestampTextSize];
        FormatTimestamp(ReadLocalTime(), stamp);
        char missed[96];
        std::snprintf(missed, sizeof missed, "%" PRId64 " event line(s) at the end could not be written",
                      missedLines + droppedBefore);
        WriteStamped(stamp, missed);
    }
    file.Close();
}

bool EventLogWriter::WriteStamped(const char* stamp, const char* body) {
    char line[kTimestampTextSize + kEventLineSize];
    std::snprintf(line, sizeof line, "%s %s", stamp, body);
    if (file.WriteLine(line)) {
        return true;
    }
    // failureNoted holds until Write switches to another path, so a file that keeps failing posts
    // one note and not one per line.
    if (!failureNoted) {
        failureNoted = true;
        char reason[256];
        DescribeSystemError(file.LastError(), reason, sizeof reason);
        failureNote.Post("cannot write the event log \"%s\": %s", file.Path(), reason);
    }
    return false;
}

void EventLogWriter::Write(const EventLogEntry& entry, int64_t droppedBefore) {
    if (std::strcmp(entry.path, file.Path()) != 0) {
        file.SetPath(entry.path);
        missedLines = 0;
        failureNoted = false;
    }
    // With 3 lines dropped and none missed before, the note says 3; if that note fails, the count
    // becomes 4 and the entry's body is not tried.
    missedLines += droppedBefore;
    if (missedLines > 0) {
        char missed[96];
        std::snprintf(missed, sizeof missed, "%" PRId64 " event line(s) before this one could not be written",
                      missedLines);
        // A note that fails too is written afresh before the next line, with this one counted.
        if (!WriteStamped(entry.stamp, missed)) {
            ++missedLines;
            return;
        }
        missedLines = 0;
    }
    if (!WriteStamped(entry.stamp, entry.body)) {
        ++missedLines;
    }
}
