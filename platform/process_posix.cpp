#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

extern char** environ;

ProcessOperations processOperations{GetOwnExecutablePath, StartProgram, RequestQuit};

bool GetOwnExecutablePath(char* path, size_t size) {
    if (size == 0) {
        return false;
    }
    const ssize_t length = readlink("/proc/self/exe", path, size);
    // readlink does not terminate, and a result that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        path[0] = '\0';
        return false;
    }
    path[length] = '\0';
    return true;
}

bool StartProgram(const char* commandLine) {
    // The command line is one text with the program and its arguments, as on Win32; the
    // shell splits it, quotes included.
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, const_cast<char*>(commandLine), nullptr};
    pid_t child = 0;
    return posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0;
}

void RequestQuit(int) {
    // No message loop here: the request to end goes to the process, whose handler (or the
    // default action) ends it. The exit code of a signalled end cannot be chosen.
    std::raise(SIGTERM);
}
