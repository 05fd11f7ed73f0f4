#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "base/bounded_queue.h"
#include "base/settings.h"
#include "health/handed_note.h"
#include "health/event_detection.h"
#include "health/event_log_file.h"
#include "health/timestamp_text.h"

// One line of the log on its way to the file it was meant for.
struct EventLogEntry {
    char path[kFileNameLimit + 1];
    char stamp[kTimestampTextSize];
    char body[kEventLineSize];
};

// Lines the cycle may find no room for while the file hangs; the events of a few seconds.
inline constexpr int kEventLogQueueLines = 64;

// Writes the lines of the event log on a thread of its own, so that a file system that is slow
// or hung (a network share whose server is gone: a write then waits in the system) costs lines
// of the log, never a tick of the capture. Lines that find the queue full, and lines whose
// write fails, are counted as missed; the next line that reaches the file is preceded by one
// that says how many.
class EventLogWriter {
public:
    EventLogWriter();
    ~EventLogWriter();
    EventLogWriter(const EventLogWriter&) = delete;
    EventLogWriter& operator=(const EventLogWriter&) = delete;

    // Never waits. A line that finds no room is counted.
    void Add(const EventLogEntry& entry);

    // Takes no more lines and gives the writer `patience` to write those waiting. True when it
    // did (the thread has ended); false when it is still stuck: its thread is then left to the
    // end of the program and this object must outlive it (never be destroyed).
    bool Finish(std::chrono::milliseconds patience);

    // The first failure to open or write the current file, once.
    bool TakeFailureNote(char* text, size_t size);

private:
    void Run();
    bool WriteStamped(const char* stamp, const char* body);
    void Write(const EventLogEntry& entry, int64_t droppedBefore);

    BoundedQueue<EventLogEntry, kEventLogQueueLines> queue;
    // The writer thread's own.
    EventLogFile file;
    int64_t missedLines = 0;
    bool failureNoted = false;
    // Shared with the cycle's thread.
    HandedNote failureNote;
    bool started = false;
    std::thread thread;
};
