#include "app/instance_socket_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/remote_command.h"
#include "platform/system_error.h"

namespace {

constexpr const char* kSocketName = "velmar.sock";
constexpr const char* kLockName = "velmar.lock";
// How long a start waits for the running velmar to take its command line: far longer than a
// healthy one needs, short enough for a user at a prompt.
constexpr time_t kAnswerTimeoutSeconds = 3;
// A listener that closes without answering is ending: try it again, then take over.
constexpr int kForwardAttempts = 3;
// A socket that another start bound meanwhile is tried again, a bounded number of times.
constexpr int kMostAttempts = 2 * kForwardAttempts;
constexpr useconds_t kRetryPauseUs = 200 * 1000;
constexpr int kListenBacklog = 8;

// The message a second start sends: the remote-command tag, the length of the text, and the
// text without its terminator, in one packet.
struct RemoteMessageHeader {
    uint32_t tag;
    uint32_t byteCount;
};
constexpr size_t kLargestMessage = sizeof(RemoteMessageHeader) + kCommandLineLimit;

void SetError(char* error, size_t size, const char* format, const char* subject, int systemError) {
    std::snprintf(error, size, format, subject);
    if (systemError != 0) {
        char reason[128];
        DescribeSystemError(systemError, reason, sizeof reason);
        const size_t length = std::strlen(error);
        std::snprintf(error + length, size - length, " (%s)", reason);
    }
}

// Only a directory of this user that nobody else may enter keeps other users away from the
// socket and from its removal.
bool IsPrivateDirectory(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

bool CheckRuntimeDirectory(const char* path, char* error, size_t size) {
    struct stat status;
    if (path[0] != '/') {
        SetError(error, size, "XDG_RUNTIME_DIR %s is not an absolute path", path, 0);
        return false;
    }
    if (stat(path, &status) != 0) {
        SetError(error, size, "cannot use XDG_RUNTIME_DIR %s", path, errno);
        return false;
    }
    if (!IsPrivateDirectory(status)) {
        SetError(error, size, "XDG_RUNTIME_DIR %s is not a directory of this user with mode 0700", path, 0);
        return false;
    }
    return true;
}

// /tmp/velmar-<uid>, made if missing. A name that someone else made first, or that is not a
// plain directory (a link, a file), is refused rather than used.
bool MakeFallbackDirectory(const char* path, char* error, size_t size) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        SetError(error, size, "cannot make %s", path, errno);
        return false;
    }
    struct stat status;
    if (lstat(path, &status) != 0) {
        SetError(error, size, "cannot use %s", path, errno);
        return false;
    }
    if (!IsPrivateDirectory(status) || (status.st_mode & 0777) != 0700) {
        SetError(error, size, "%s is not a directory of this user with mode 0700: refused", path, 0);
        return false;
    }
    return true;
}

bool JoinPath(char (&path)[kInstancePathCapacity], const char* directory, const char* name) {
    const int length = std::snprintf(path, sizeof path, "%s/%s", directory, name);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

sockaddr_un SocketAddress(const InstanceSocket& instance) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, instance.socketPath, std::strlen(instance.socketPath) + 1);
    return address;
}

void SetTimeouts(int socket, time_t seconds) {
    const timeval timeout{seconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

enum class ForwardResult {
    Delivered,   // the running velmar answered
    NoListener,  // no socket, or nobody listens on it
    NoAnswer,    // a listener took the connection but gave no answer
};

ForwardResult TryForward(const InstanceSocket& instance, const char* commandLine) {
    const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return ForwardResult::NoAnswer;
    }
    SetTimeouts(connection, kAnswerTimeoutSeconds);
    const sockaddr_un address = SocketAddress(instance);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int failure = errno;
        close(connection);
        return failure == ENOENT || failure == ECONNREFUSED ? ForwardResult::NoListener
                                                            : ForwardResult::NoAnswer;
    }
    char message[kLargestMessage];
    const size_t length = std::strlen(commandLine);
    const RemoteMessageHeader header{REMOTE_COMMAND_TAG, static_cast<uint32_t>(length)};
    std::memcpy(message, &header, sizeof header);
    std::memcpy(message + sizeof header, commandLine, length);
    uint8_t answer = 0;
    const bool delivered = send(connection, message, sizeof header + length, MSG_NOSIGNAL) >= 0 &&
                           recv(connection, &answer, sizeof answer, 0) == 1;
    close(connection);
    return delivered ? ForwardResult::Delivered : ForwardResult::NoAnswer;
}

// True when something listens on the socket path right now.
bool SomeoneListens(const InstanceSocket& instance) {
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    SetTimeouts(probe, kAnswerTimeoutSeconds);
    const sockaddr_un address = SocketAddress(instance);
    const bool listening = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return listening;
}

// Holds the lock file while it exists: other starts wait for it.
class InstanceLock {
public:
    explicit InstanceLock(const char* path)
        : file(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (file >= 0) {
            while (flock(file, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~InstanceLock() {
        if (file >= 0) {
            close(file);
        }
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool Held() const { return file >= 0; }

private:
    int file;
};

// Removes a socket file that nobody answers on. Anything else under its name is not ours to
// remove.
bool RemoveStaleSocket(const InstanceSocket& instance, char* error, size_t size) {
    struct stat status;
    if (lstat(instance.socketPath, &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        SetError(error, size, "cannot look at %s", instance.socketPath, errno);
        return false;
    }
    if (!S_ISSOCK(status.st_mode) || status.st_uid != geteuid()) {
        SetError(error, size, "%s is not a socket of this user: refused", instance.socketPath, 0);
        return false;
    }
    if (unlink(instance.socketPath) != 0 && errno != ENOENT) {
        SetError(error, size, "cannot remove the stale socket %s", instance.socketPath, errno);
        return false;
    }
    return true;
}

bool Listen(InstanceSocket& instance, char* error, size_t size) {
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        SetError(error, size, "cannot make a socket for %s", instance.socketPath, errno);
        return false;
    }
    const sockaddr_un address = SocketAddress(instance);
    struct stat status;
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, kListenBacklog) != 0 || lstat(instance.socketPath, &status) != 0) {
        SetError(error, size, "cannot listen on %s", instance.socketPath, errno);
        close(listener);
        return false;
    }
    instance.listener = listener;
    instance.device = status.st_dev;
    instance.inode = status.st_ino;
    return true;
}

}  // namespace

bool FindInstanceDirectory(InstanceSocket& instance, char* error, size_t errorSize) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        if (!CheckRuntimeDirectory(runtime, error, errorSize)) {
            return false;
        }
        std::snprintf(instance.directory, sizeof instance.directory, "%s", runtime);
    } else {
        std::snprintf(instance.directory, sizeof instance.directory, "/tmp/velmar-%lu",
                      static_cast<unsigned long>(geteuid()));
        if (!MakeFallbackDirectory(instance.directory, error, errorSize)) {
            return false;
        }
    }
    if (std::strlen(instance.directory) + 1 >= sizeof instance.directory ||
        !JoinPath(instance.socketPath, instance.directory, kSocketName) ||
        !JoinPath(instance.lockPath, instance.directory, kLockName)) {
        SetError(error, errorSize, "the path of the instance socket in %s is too long", instance.directory,
                 0);
        return false;
    }
    return true;
}

InstanceStart ForwardOrListen(InstanceSocket& instance, const char* commandLine, char* error,
                              size_t errorSize) {
    for (int attempt = 1;; ++attempt) {
        const ForwardResult result = TryForward(instance, commandLine);
        if (result == ForwardResult::Delivered) {
            return InstanceStart::Forwarded;
        }
        if (result == ForwardResult::NoAnswer && attempt < kForwardAttempts) {
            usleep(kRetryPauseUs);
            continue;
        }
        InstanceLock lock(instance.lockPath);
        if (!lock.Held()) {
            SetError(error, errorSize, "cannot lock %s", instance.lockPath, errno);
            return InstanceStart::Failed;
        }
        // Another start may have become the running one while this one waited for the lock.
        if (result == ForwardResult::NoListener && attempt < kMostAttempts && SomeoneListens(instance)) {
            continue;
        }
        if (!RemoveStaleSocket(instance, error, errorSize) || !Listen(instance, error, errorSize)) {
            return InstanceStart::Failed;
        }
        return InstanceStart::Running;
    }
}

int AcceptSameUser(const InstanceSocket& instance) {
    const int connection = accept4(instance.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
        return -1;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        close(connection);
        return -1;
    }
    return connection;
}

bool ReceiveRemoteCommand(int connection, char (&text)[kCommandLineLimit + 1]) {
    // A longer message is cut to this size by the receive, as the text is cut to 255.
    char message[kLargestMessage];
    const ssize_t received = recv(connection, message, sizeof message, MSG_DONTWAIT);
    if (received < static_cast<ssize_t>(sizeof(RemoteMessageHeader))) {
        return false;
    }
    RemoteMessageHeader header;
    std::memcpy(&header, message, sizeof header);
    const auto available = static_cast<uint32_t>(received - static_cast<ssize_t>(sizeof header));
    const uint32_t byteCount = header.byteCount < available ? header.byteCount : available;
    return ExtractRemoteCommand(header.tag, byteCount, message + sizeof header, text);
}

void AnswerRemoteCommand(int connection, bool parsed) {
    const uint8_t answer = parsed ? 1 : 0;
    send(connection, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ReleaseInstance(InstanceSocket& instance) {
    if (instance.listener < 0) {
        return;
    }
    {
        InstanceLock lock(instance.lockPath);
        struct stat status;
        if (lock.Held() && lstat(instance.socketPath, &status) == 0 && status.st_dev == instance.device &&
            status.st_ino == instance.inode) {
            unlink(instance.socketPath);
        }
    }
    close(instance.listener);
    instance.listener = -1;
}
