#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "platform/file_io.h"

// The event log may grow to this size; past it, its older half is dropped.
inline constexpr int64_t kEventLogLimit = 1024 * 1024;
// A longer line is cut to this many characters.
inline constexpr size_t kEventLogLineLimit = 2046;

// Where the part of a log of `size` bytes that is kept begins once it has passed `limit`: the
// newest whole lines that together hold at most half the limit, so the first line that starts
// at or after size - limit / 2. `size` when no line starts there (the last line alone is longer
// than half the limit).
size_t NewerHalfStart(const char* text, size_t size, int64_t limit);

// A text file that lines are appended to, each written through at once, kept within a size
// limit. Every failure is a false result: the file is then closed, and the next line opens it
// again. Written with the system's own calls, no stdio buffer: a write that hangs (a network
// share) holds nothing that the end of the program would try to write again.
class EventLogFile {
public:
    explicit EventLogFile(int64_t limit = kEventLogLimit) : limit(limit) {}
    ~EventLogFile() { Close(); }
    EventLogFile(const EventLogFile&) = delete;
    EventLogFile& operator=(const EventLogFile&) = delete;

    // The file the next lines go to; an empty path writes none. Closes the current one.
    void SetPath(const char* newPath);
    const char* Path() const { return path; }

    // Appends the text and a line end (opening or creating the file first when it is not open).
    // False when the line did not reach the file; the system's reason is then in LastError().
    // Lines begin with their time stamp, which the line about a trim quotes.
    bool WriteLine(const char* text);
    int32_t LastError() const { return lastError; }

    void Close();

private:
    bool Open();
    bool Fail();
    bool WriteAll(FileHandle to, const char* text, size_t length);
    void DropOlderHalf(const char* stampedLine);

    int64_t limit;
    char path[kFileNameLimit + 1] = "";
    FileHandle file = kInvalidFileHandle;
    int64_t size = 0;
    int32_t lastError = 0;
};
