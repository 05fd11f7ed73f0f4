#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/command_words.h"
#include "platform/quit_request_posix.h"
#include "platform/replaced_executable_posix.h"

extern char** environ;

ProcessOperations processOperations{GetOwnExecutablePath, StartProgram, RequestQuit};

namespace {

constexpr int kNoQuitRequest = std::numeric_limits<int>::min();

std::atomic<int> quitRequest{kNoQuitRequest};

constexpr char kDeletedMark[] = " (deleted)";

bool IsRegularFile(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void TakeReplacedExecutablePath(char* path) {
    const size_t length = std::strlen(path);
    const size_t markLength = sizeof kDeletedMark - 1;
    if (length <= markLength || std::strcmp(path + length - markLength, kDeletedMark) != 0 ||
        IsRegularFile(path)) {
        return;
    }
    path[length - markLength] = '\0';
    if (!IsRegularFile(path)) {
        path[length - markLength] = kDeletedMark[0];
    }
}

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
    // After an upgrade, "/fs" starts the program that now stands at the path.
    TakeReplacedExecutablePath(path);
    return true;
}

bool StartProgram(const char* commandLine) {
    // Executed directly, never through a shell: nothing in the line is interpreted, and the
    // program is the path given, not one looked up in PATH.
    std::vector<std::string> words;
    if (!SplitCommandWords(commandLine, words)) {
        return false;
    }
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    // The new program starts as from a fresh start: no signal blocked or ignored because this
    // one had them so.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return false;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int result = posix_spawn(&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0;
}

void RequestQuit(int exitCode) {
    quitRequest.store(exitCode);
}

bool TakeQuitRequest(int& exitCode) {
    const int request = quitRequest.exchange(kNoQuitRequest);
    if (request == kNoQuitRequest) {
        return false;
    }
    exitCode = request;
    return true;
}
