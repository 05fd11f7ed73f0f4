#pragma once

#include <cstddef>

// Process operations of the options that restart or end the program.
//
// The option parser reaches them only through the table `processOperations`, which starts
// out holding this platform's functions below. A test puts recording functions into the
// table (and restores it afterwards), so the options can be checked on every platform
// without starting a process or ending the test's own message loop.
struct ProcessOperations {
    bool (*getOwnExecutablePath)(char* path, size_t size);
    bool (*startProgram)(const char* commandLine);
    void (*requestQuit)(int exitCode);
};

extern ProcessOperations processOperations;

// Writes the full path of this program's executable file into path (size bytes with the
// terminator). False, with an empty path, when the platform cannot tell or when the path
// does not fit: a cut path could name a different program.
bool GetOwnExecutablePath(char* path, size_t size);

// Starts a command line (program and arguments) as a new process, shown normally, without
// waiting for it. False when the process could not be started. No shell is involved: on
// POSIX the line is split as SplitCommandWords says (platform/command_words.h) and the
// program's path is executed as it stands.
bool StartProgram(const char* commandLine);

// Asks the calling thread's message loop to end with exitCode once the current message is
// handled.
void RequestQuit(int exitCode);
