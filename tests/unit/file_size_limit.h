#pragma once

#ifndef _WIN32

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

// While it lives, no file of this process may grow past `bytes`: a write that would cross
// the limit is cut short at it (a real short write), and one that starts at the limit fails
// with EFBIG. The signal the system also sends for the latter is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(int64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void Set(int64_t bytes) {
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    void Lift() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

#endif
