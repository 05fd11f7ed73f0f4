#include "health/event_log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/settings.h"
#include "health/event_detection.h"
#include "health/event_log_writer.h"
#include "health/stream_snapshot.h"
#include "health/timestamp_text.h"

namespace {

bool begun = false;
// Whole: the Linux program reads command lines of any length (a line of the log holds what fits).
std::string startCommandLine;
StreamSnapshot previous;
StreamSnapshot current;
EventMemory memory;
// The file the lines go to now: a forwarded "/log" changes it from one line to the next.
char currentPath[kFileNameLimit + 1] = "";
// Made with the first line. One that is stuck at the end is left to the program's end.
std::unique_ptr<EventLogWriter> writer;
EventLogWriter* abandonedWriter = nullptr;

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Stamped now, as the event happens, however late the writer gets to it.
void WriteEvent(const char* body) {
    if (currentPath[0] == '\0') {
        return;
    }
    // A run without a log starts no thread.
    if (writer == nullptr) {
        writer = std::make_unique<EventLogWriter>();
    }
    EventLogEntry entry;
    std::memcpy(entry.path, currentPath, sizeof entry.path);
    FormatTimestamp(ReadLocalTime(), entry.stamp);
    std::snprintf(entry.body, sizeof entry.body, "%s", body);
    writer->Add(entry);
}

void WriteEvents(const EventLines& lines) {
    for (int i = 0; i < lines.count; ++i) {
        WriteEvent(lines.lines[i]);
    }
}

void SwitchTo(const char* path) {
    char oldPath[kFileNameLimit + 1];
    std::snprintf(oldPath, sizeof oldPath, "%s", currentPath);
    char line[kEventLineSize];
    if (path[0] != '\0') {
        std::snprintf(line, sizeof line, "event log continues in \"%s\" (forwarded /log)", path);
    } else {
        std::snprintf(line, sizeof line, "event log ends here (forwarded /log without a file)");
    }
    WriteEvent(line);

    std::snprintf(currentPath, sizeof currentPath, "%s", path);
    if (oldPath[0] != '\0') {
        std::snprintf(line, sizeof line,
                      "event log continued from \"%s\" (forwarded /log); command line \"%s\"", oldPath,
                      startCommandLine.c_str());
    } else {
        std::snprintf(line, sizeof line, "event log begins (forwarded /log); command line \"%s\"",
                      startCommandLine.c_str());
    }
    WriteEvent(line);
}

// A forwarded "/log" takes effect, then the state of the stream now.
void TakeCurrentSnapshot() {
    if (std::strcmp(settings.logFileName, currentPath) != 0) {
        SwitchTo(settings.logFileName);
    }
    TakeStreamSnapshot(MonotonicMs(), current);
}

}  // namespace

void BeginEventLog(const char* commandLine) {
    startCommandLine = commandLine;
    std::snprintf(currentPath, sizeof currentPath, "%s", settings.logFileName);
    begun = true;
    TakeStreamSnapshot(MonotonicMs(), previous);
    EventLines lines;
    DescribeStart(previous, startCommandLine.c_str(), memory, lines);
    WriteEvents(lines);
}

void RunEventLogTick() {
    if (!begun) {
        return;
    }
    TakeCurrentSnapshot();
    EventLines lines;
    DetectEvents(previous, current, memory, lines);
    WriteEvents(lines);
    previous = current;
}

void EndEventLog() {
    if (!begun) {
        return;
    }
    TakeCurrentSnapshot();
    EventLines lines;
    DescribeStop(previous, current, memory, lines);
    WriteEvents(lines);
    begun = false;
    if (writer == nullptr || writer->Finish(std::chrono::milliseconds(kEventLogEndPatienceMs))) {
        writer.reset();
    } else {
        // Its thread still waits in the file system and uses it until the program ends.
        abandonedWriter = writer.release();
    }
}

void LogForwardedCommandLine(const char* commandLine) {
    if (!begun) {
        return;
    }
    char line[kEventLineSize];
    std::snprintf(line, sizeof line, "forwarded command line: \"%s\"", commandLine);
    WriteEvent(line);
}

bool TakeEventLogFailureNote(char* text, size_t size) {
    return writer != nullptr && writer->TakeFailureNote(text, size);
}
