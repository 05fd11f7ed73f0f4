#include "health/event_log.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/settings.h"
#include "health/event_detection.h"
#include "health/event_log_file.h"
#include "health/stream_snapshot.h"
#include "health/timestamp_text.h"

namespace {

EventLogFile logFile;
bool begun = false;
char startCommandLine[kCommandLineLimit + 1];
StreamSnapshot previous;
StreamSnapshot current;
EventMemory memory;
// Lines that did not reach the current file, told in it once it can be written again.
int64_t missedLines = 0;
bool failureNoted = false;
bool failurePending = false;
char failureText[kFileNameLimit + 256];

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NoteFailure() {
    if (failureNoted) {
        return;
    }
    failureNoted = true;
    failurePending = true;
    std::snprintf(failureText, sizeof failureText, "cannot write the event log \"%s\": %s", logFile.Path(),
                  std::strerror(logFile.LastError()));
}

bool WriteWithStamp(const char* stamp, const char* body) {
    char line[kTimestampTextSize + kEventLineSize];
    std::snprintf(line, sizeof line, "%s %s", stamp, body);
    if (logFile.WriteLine(line)) {
        return true;
    }
    NoteFailure();
    return false;
}

void WriteEvent(const char* body) {
    if (logFile.Path()[0] == '\0') {
        return;
    }
    char stamp[kTimestampTextSize];
    FormatTimestamp(ReadLocalTime(), stamp);
    if (missedLines > 0) {
        char missed[96];
        std::snprintf(missed, sizeof missed, "%" PRId64 " event line(s) before this one could not be written",
                      missedLines);
        if (!WriteWithStamp(stamp, missed)) {
            ++missedLines;
            return;
        }
        missedLines = 0;
    }
    if (!WriteWithStamp(stamp, body)) {
        ++missedLines;
    }
}

void WriteEvents(const EventLines& lines) {
    for (int i = 0; i < lines.count; ++i) {
        WriteEvent(lines.lines[i]);
    }
}

void SwitchTo(const char* path) {
    char oldPath[kFileNameLimit + 1];
    std::snprintf(oldPath, sizeof oldPath, "%s", logFile.Path());
    char line[kEventLineSize];
    if (path[0] != '\0') {
        std::snprintf(line, sizeof line, "event log continues in \"%s\" (forwarded /log)", path);
    } else {
        std::snprintf(line, sizeof line, "event log ends here (forwarded /log without a file)");
    }
    WriteEvent(line);

    logFile.SetPath(path);
    missedLines = 0;
    failureNoted = false;
    if (oldPath[0] != '\0') {
        std::snprintf(line, sizeof line,
                      "event log continued from \"%s\" (forwarded /log); command line \"%s\"", oldPath,
                      startCommandLine);
    } else {
        std::snprintf(line, sizeof line, "event log begins (forwarded /log); command line \"%s\"",
                      startCommandLine);
    }
    WriteEvent(line);
}

// A forwarded "/log" takes effect, then the state of the stream now.
void TakeCurrentSnapshot() {
    if (std::strcmp(settings.logFileName, logFile.Path()) != 0) {
        SwitchTo(settings.logFileName);
    }
    TakeStreamSnapshot(MonotonicMs(), current);
}

}  // namespace

void BeginEventLog(const char* commandLine) {
    std::snprintf(startCommandLine, sizeof startCommandLine, "%s", commandLine);
    logFile.SetPath(settings.logFileName);
    missedLines = 0;
    failureNoted = false;
    failurePending = false;
    begun = true;
    TakeStreamSnapshot(MonotonicMs(), previous);
    EventLines lines;
    DescribeStart(previous, startCommandLine, memory, lines);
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
    logFile.Close();
    begun = false;
}

bool TakeEventLogFailureNote(char* text, size_t size) {
    if (!failurePending) {
        return false;
    }
    failurePending = false;
    std::snprintf(text, size, "%s", failureText);
    return true;
}
