/*
 * Formats straight into the caller's buffer, each call continuing where the last one ended.
 */
#include "base/text_appender.h"

#include <cstdarg>
#include <cstdio>

TextAppender::TextAppender(char* text, size_t capacity) : text(text), capacity(capacity) {
    if (capacity > 0) text[0] = '\0';
}

void TextAppender::Append(const char* format, ...) {
    if (length + 1 >= capacity) return;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text + length, capacity - length, format, arguments);
    va_end(arguments);
    if (written > 0) {
        const size_t room = capacity - 1 - length;
        // vsnprintf returns the uncut length: with capacity 8, length 5 and written 4, room is 2
        // and length stops at 7.
        length += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room;
    }
}
