#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "platform/quit_request_posix.h"

extern char** environ;

ProcessOperations processOperations{GetOwnExecutablePath, StartProgram, RequestQuit};

namespace {

constexpr int kNoQuitRequest = std::numeric_limits<int>::min();

std::atomic<int> quitRequest{kNoQuitRequest};

// The words of a command line as a Win32 start splits it: blanks separate them, and double
// quotes (which are dropped) hold blanks inside one word. Nothing else is special: no shell
// sees the text, so a "$", "*" or ";" in a file name stays what it is.
std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char* c = commandLine; *c != '\0'; ++c) {
        if (*c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (*c == ' ' && !quoted) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += *c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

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
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        return false;
    }
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    // The new program starts with no signal blocked and the usual actions, whatever this
    // one has blocked or ignored for itself.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return false;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int result = posix_spawnp(&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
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
