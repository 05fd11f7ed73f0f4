#include "health/event_log_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/append_file.h"
#include "platform/durable_file.h"

size_t NewerHalfStart(const char* text, size_t size, int64_t limit) {
    const size_t half = static_cast<size_t>(limit / 2);
    size_t at = size > half ? size - half : 0;
    // A line starts at the beginning of the text or right behind a line end.
    while (at < size && at > 0 && text[at - 1] != '\n') {
        ++at;
    }
    return at;
}

namespace {

// The first word of a line (its time stamp), cut at `size` - 1 characters.
void FirstWord(const char* line, const char* end, char* word, size_t size) {
    size_t length = 0;
    while (line + length < end && line[length] != ' ' && line[length] != '\n' && length + 1 < size) {
        ++length;
    }
    std::memcpy(word, line, length);
    word[length] = '\0';
}

// Where the last line that ends at or before `end` begins.
const char* LastLineStart(const char* text, const char* end) {
    const char* at = end > text ? end - 1 : text;  // on the last line end
    while (at > text && at[-1] != '\n') {
        --at;
    }
    return at;
}

}  // namespace

void EventLogFile::SetPath(const char* newPath) {
    Close();
    std::snprintf(path, sizeof path, "%s", newPath);
}

void EventLogFile::Close() {
    if (file != kInvalidFileHandle) {
        CloseFileHandle(file);
        file = kInvalidFileHandle;
    }
}

bool EventLogFile::Fail() {
    lastError = LastFileError();
    Close();
    return false;
}

// Appended to, never truncated: a log outlives the runs that write it.
bool EventLogFile::Open() {
    file = OpenFileForAppending(path, size);
    return file != kInvalidFileHandle || Fail();
}

bool EventLogFile::WriteAll(FileHandle to, const char* text, size_t length) {
    while (length > 0) {
        uint32_t written = 0;
        if (!WriteToFile(to, text, static_cast<uint32_t>(length), written) || written == 0) {
            return false;
        }
        text += written;
        length -= written;
    }
    return true;
}

bool EventLogFile::WriteLine(const char* text) {
    if (path[0] == '\0') {
        return true;
    }
    if (file == kInvalidFileHandle && !Open()) {
        return false;
    }
    // The line and its end in one write, so that another program appending to the same file
    // cannot come between them.
    char line[kEventLogLineLimit + 2];
    std::snprintf(line, sizeof line - 1, "%s", text);
    const size_t lineLength = std::strlen(line);
    line[lineLength] = '\n';
    if (!WriteAll(file, line, lineLength + 1)) {
        return Fail();
    }
    size += static_cast<int64_t>(lineLength) + 1;
    if (size > limit) {
        DropOlderHalf(line);
    }
    return true;
}

// The kept part and the line that tells what went, in a new file that replaces the log only
// once it is complete: a failure (or a crash) on the way leaves the log as it was, and the next
// line tries again. Not synced, as no line of the log is. The log is small, and this happens
// once for every half a limit written.
void EventLogFile::DropOlderHalf(const char* stampedLine) {
    Close();
    std::FILE* reading = std::fopen(path, "rb");
    if (reading == nullptr) {
        Open();
        return;
    }
    // Room behind the text for the note, so that the kept part and the note are one text.
    char note[400];
    const auto capacity = static_cast<size_t>(size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[capacity + sizeof note]);
    const size_t read = text != nullptr ? std::fread(text.get(), 1, capacity, reading) : 0;
    std::fclose(reading);
    const size_t keptStart = NewerHalfStart(text.get(), read, limit);
    if (text == nullptr || keptStart == 0) {
        Open();
        return;
    }
    int64_t droppedLines = 0;
    for (size_t i = 0; i < keptStart; ++i) {
        droppedLines += text[i] == '\n' ? 1 : 0;
    }
    char now[96];
    char from[96];
    char to[96];
    const char* end = stampedLine + std::strlen(stampedLine);
    FirstWord(stampedLine, end, now, sizeof now);
    FirstWord(text.get(), text.get() + keptStart, from, sizeof from);
    FirstWord(LastLineStart(text.get(), text.get() + keptStart), text.get() + keptStart, to, sizeof to);
    std::snprintf(note, sizeof note,
                  "%s event log trimmed to stay within %" PRId64 " bytes: the older %" PRId64
                  " bytes (%" PRId64 " lines, from %s to %s) were dropped\n",
                  now, limit, static_cast<int64_t>(keptStart), droppedLines, from, to);

    const size_t noteLength = std::strlen(note);
    std::memcpy(text.get() + read, note, noteLength);
    const ReplaceOutcome outcome =
        ReplaceFileWhole(path, text.get() + keptStart, read - keptStart + noteLength, Durability::Volatile);
    if (!outcome) {
        lastError = outcome.error;
    }
    Open();
}
