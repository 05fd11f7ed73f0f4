#pragma once

#include <cstddef>

// Appends formatted text at the end of a caller's buffer, never beyond its capacity: the text
// is always terminated, and what does not fit is cut.
class TextAppender {
public:
    TextAppender(char* text, size_t capacity);

    [[gnu::format(printf, 2, 3)]] void Append(const char* format, ...);

    size_t Length() const { return length; }

private:
    char* text;
    size_t capacity;
    size_t length = 0;
};
