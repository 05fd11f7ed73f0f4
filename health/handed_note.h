#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "base/settings.h"

// One line a writer thread leaves for the cycle's thread (a file it could not write): the
// latest one posted waits until it is taken, once.
class HandedNote {
public:
    // Writer thread: the note, formatted as printf does.
    template <typename... Values>
    void Post(const char* format, Values... values) {
        std::lock_guard<std::mutex> lock(mutex);
        pending = true;
        std::snprintf(text, sizeof text, format, values...);
    }

    // Cycle's thread: the note waiting, if any, into `out`.
    bool Take(char* out, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pending) {
            return false;
        }
        pending = false;
        std::snprintf(out, size, "%s", text);
        return true;
    }

private:
    std::mutex mutex;
    bool pending = false;
    char text[kFileNameLimit + 256 + 64] = "";  // the path, the reason and the words around them
};
