#include "health/event_log_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/append_stream.h"

size_t NewerHalfStart(const char* text, size_t size, int64_t limit) {
    const size_t half = static_cast<size_t>(limit / 2);
    size_t at = size > half ? size - half : 0;
    // A line starts at the beginning of the text or right behind a line end.
    while (at < size && at > 0 && text[at - 1] != '\n') {
        ++at;
    }
    return at;
}

void EventLogFile::SetPath(const char* newPath) {
    Close();
    std::snprintf(path, sizeof path, "%s", newPath);
}

void EventLogFile::Close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

bool EventLogFile::Fail() {
    lastError = errno;
    Close();
    return false;
}

// Appended to, never truncated: a log outlives the runs that write it.
bool EventLogFile::Open() {
    errno = 0;
    file = OpenAppendStream(path);
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
        return Fail();
    }
    const long end = std::ftell(file);
    if (end < 0) {
        return Fail();
    }
    size = end;
    return true;
}

bool EventLogFile::WriteLine(const char* text) {
    if (path[0] == '\0') {
        return true;
    }
    if (file == nullptr && !Open()) {
        return false;
    }
    const size_t length = std::strlen(text);
    errno = 0;
    if (std::fwrite(text, 1, length, file) != length || std::fputc('\n', file) == EOF ||
        std::fflush(file) != 0) {
        return Fail();
    }
    size += static_cast<int64_t>(length) + 1;
    return size <= limit || DropOlderHalf();
}

// Reads the whole log back and writes only its newer half: the log is small, and this happens
// once for every half a limit written.
bool EventLogFile::DropOlderHalf() {
    Close();
    errno = 0;
    std::FILE* reading = std::fopen(path, "rb");
    if (reading == nullptr) {
        return Fail();
    }
    const auto capacity = static_cast<size_t>(size);
    std::unique_ptr<char[]> text(new (std::nothrow) char[capacity > 0 ? capacity : 1]);
    const size_t read = text != nullptr ? std::fread(text.get(), 1, capacity, reading) : 0;
    std::fclose(reading);
    if (text == nullptr) {
        errno = ENOMEM;
        return Fail();
    }
    const size_t keptStart = NewerHalfStart(text.get(), read, limit);
    std::FILE* writing = std::fopen(path, "wb");
    if (writing == nullptr) {
        return Fail();
    }
    const size_t kept = read - keptStart;
    const bool written = std::fwrite(text.get() + keptStart, 1, kept, writing) == kept;
    if (std::fclose(writing) != 0 || !written) {
        return Fail();
    }
    return Open();
}
