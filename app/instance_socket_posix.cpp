#include "app/instance_socket_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/system_error.h"
#include "serial/port_device_name.h"

namespace {

// A forwarded command line is applied only until this long after it was sent: far longer
// than a healthy instance needs, short enough for a user at a prompt.
constexpr uint64_t kForwardDeadlineMs = 2000;
// How much longer the sender waits for the answer: room for an answer from an instance that
// took the command line just before its deadline.
constexpr uint64_t kAnswerGraceMs = 1000;
// An instance that holds the lock without listening is starting or ending: a start waits this
// long for it to listen or to end.
constexpr uint64_t kStartPatienceMs = 5000;
constexpr useconds_t kRetryPauseUs = 100 * 1000;
constexpr int kListenBacklog = 8;
// The readable part of the socket's name: the end of the device's path, shortened.
constexpr size_t kReadableNameLength = 24;

// The message a second start sends: the remote-command tag, the length of the data, and the
// data (the deadline and the command line), in one packet.
struct RemoteMessageHeader {
    uint32_t tag;
    uint32_t byteCount;
};
// A status query: the header alone, with this tag ("stat") and no data.
constexpr uint32_t kStatusQueryTag = 0x74617473u;
constexpr size_t kLargestMessage = sizeof(RemoteMessageHeader) + kLargestTimedCommand;
// One byte more is received than any whole message holds, so that a longer one shows as longer
// and loses the option that the bound cuts, rather than arriving cut and looking whole.
constexpr size_t kReceiveSize = kLargestMessage + 1;

void SetError(char* error, size_t size, const char* format, const char* subject, int systemError) {
    std::snprintf(error, size, format, subject);
    if (systemError != 0) {
        char reason[128];
        DescribeSystemError(systemError, reason, sizeof reason);
        const size_t length = std::strlen(error);
        std::snprintf(error + length, size - length, " (%s)", reason);
    }
}

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Only a directory of this user that nobody else may enter keeps other users away from the
// socket and the lock.
bool IsPrivateDirectory(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// A runtime directory (the session's, the service's), when it is there and private; a link is
// not followed.
bool UsableRunUserDirectory(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0 && IsPrivateDirectory(status);
}

// <root>/velmar-<uid>, made if missing. A name that someone else made first, or that is not a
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

// FNV-1a, 64 bits: two devices with the same last name ("ttyUSB0" of two buses) still get
// sockets of their own.
uint64_t HashOfPath(const char* path) {
    uint64_t hash = 14695981039346656037ull;
    for (const char* c = path; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    }
    return hash;
}

// The last part of the device's path, in characters that need no quoting in a shell.
void ReadableName(const char* path, char (&name)[kReadableNameLength + 1]) {
    const char* slash = std::strrchr(path, '/');
    const char* last = slash != nullptr ? slash + 1 : path;
    size_t length = 0;
    for (; last[length] != '\0' && length < kReadableNameLength; ++length) {
        const char c = last[length];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        name[length] = plain ? c : '_';
    }
    name[length] = '\0';
}

void KeyOnPort(const char* portName, InstanceSocket& instance) {
    char device[kPortDeviceNameSize];
    LinuxPortDevice(portName, device);
    char resolved[PATH_MAX];
    const char* key = realpath(device, resolved) != nullptr ? resolved : device;
    const size_t length = strnlen(key, sizeof instance.port - 1);
    std::memcpy(instance.port, key, length);
    instance.port[length] = '\0';
}

bool JoinPath(char (&path)[kInstancePathCapacity], const char* directory, const char* stem, const char* suffix) {
    const int length = std::snprintf(path, sizeof path, "%s/%s%s", directory, stem, suffix);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

sockaddr_un SocketAddress(const InstanceSocket& instance) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, instance.socketPath, std::strlen(instance.socketPath) + 1);
    return address;
}

void SetTimeout(int socket, int option, uint64_t milliseconds) {
    const timeval timeout{static_cast<time_t>(milliseconds / 1000),
                          static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
    setsockopt(socket, SOL_SOCKET, option, &timeout, sizeof timeout);
}

enum class ForwardResult {
    Delivered,   // the running velmar answered
    NoListener,  // no socket, nobody listens on it, or it closed without an answer: it is
                 // starting or ending, and parsed nothing
    NoAnswer,    // no answer within the time: stopped or busy
    Unreadable,  // an answer that cannot be read
};

ForwardResult TryForward(const InstanceSocket& instance, const char* commandLine, InstanceAnswer& answer) {
    const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return ForwardResult::NoAnswer;
    }
    // A listener whose backlog is full (it has not accepted for a while) makes connect wait.
    SetTimeout(connection, SO_SNDTIMEO, kForwardDeadlineMs);
    const sockaddr_un address = SocketAddress(instance);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int failure = errno;
        close(connection);
        return failure == ENOENT || failure == ECONNREFUSED ? ForwardResult::NoListener
                                                            : ForwardResult::NoAnswer;
    }
    const uint64_t deadline = MonotonicMs() + kForwardDeadlineMs;
    char data[kLargestTimedCommand];
    const size_t length = ComposeTimedRemoteCommand(deadline, commandLine, data);
    const RemoteMessageHeader header{REMOTE_COMMAND_DEADLINE_TAG, static_cast<uint32_t>(length)};
    char message[kLargestMessage];
    std::memcpy(message, &header, sizeof header);
    std::memcpy(message + sizeof header, data, length);
    if (send(connection, message, sizeof header + length, MSG_NOSIGNAL) < 0) {
        close(connection);
        return ForwardResult::NoListener;
    }
    char reply[kLargestAnswer];
    ssize_t received = -1;
    for (;;) {
        const uint64_t now = MonotonicMs();
        const uint64_t answerEnd = deadline + kAnswerGraceMs;
        if (now >= answerEnd) {
            break;
        }
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(answerEnd - now)) > 0) {
            received = recv(connection, reply, sizeof reply, MSG_DONTWAIT);
            break;
        }
    }
    const int failure = errno;
    close(connection);
    if (received > 0) {
        return DecodeInstanceAnswer(reply, static_cast<size_t>(received), answer) ? ForwardResult::Delivered
                                                                                 : ForwardResult::Unreadable;
    }
    // Closed without an answer: the instance ended with this message unread.
    return received == 0 || (received < 0 && failure == ECONNRESET) ? ForwardResult::NoListener
                                                                     : ForwardResult::NoAnswer;
}

// The holder's process id in the lock file, for starts that must say whom they could not
// reach. The lock stands without it; only such a report misses the number then.
bool NoteHolder(int lockFile) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    return ftruncate(lockFile, 0) == 0 && pwrite(lockFile, text, static_cast<size_t>(length), 0) == length;
}

// The lock: a whole-file flock, which another open of the file conflicts with even within one
// process, and which ends with the process however it ends.
bool TakeLock(int lockFile) {
    if (flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    NoteHolder(lockFile);
    return true;
}

uint32_t LockHolder(int lockFile) {
    char text[24] = "";
    const ssize_t length = pread(lockFile, text, sizeof text - 1, 0);
    if (length <= 0) {
        return 0;
    }
    text[length] = '\0';
    char* end = nullptr;
    const unsigned long holder = std::strtoul(text, &end, 10);
    return end != text && *end == '\n' && holder <= UINT32_MAX ? static_cast<uint32_t>(holder) : 0;
}

// A socket file that the lock's last holder left behind (it was killed). Anything else under
// its name is not ours to remove.
bool RemoveLeftoverSocket(const InstanceSocket& instance, char* error, size_t size) {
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
        SetError(error, size, "cannot remove the old socket %s", instance.socketPath, errno);
        return false;
    }
    return true;
}

bool Listen(InstanceSocket& instance, char* error, size_t size) {
    if (!RemoveLeftoverSocket(instance, error, size)) {
        return false;
    }
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        SetError(error, size, "cannot make a socket for %s", instance.socketPath, errno);
        return false;
    }
    const sockaddr_un address = SocketAddress(instance);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, kListenBacklog) != 0) {
        SetError(error, size, "cannot listen on %s", instance.socketPath, errno);
        close(listener);
        return false;
    }
    instance.listener = listener;
    return true;
}

}  // namespace

bool FindInstancePlace(const InstancePlaces& places, const char* portName, InstanceSocket& instance,
                       char* error, size_t errorSize) {
    const unsigned long user = geteuid();
    std::snprintf(instance.directory, sizeof instance.directory, "%s/%lu", places.runUserRoot, user);
    if (!UsableRunUserDirectory(instance.directory) && places.serviceDirectory != nullptr &&
        UsableRunUserDirectory(places.serviceDirectory)) {
        std::snprintf(instance.directory, sizeof instance.directory, "%s", places.serviceDirectory);
    } else if (!UsableRunUserDirectory(instance.directory)) {
        std::snprintf(instance.directory, sizeof instance.directory, "%s/velmar-%lu", places.fallbackRoot, user);
        if (!MakeFallbackDirectory(instance.directory, error, errorSize)) {
            return false;
        }
    }
    KeyOnPort(portName, instance);
    char readable[kReadableNameLength + 1];
    ReadableName(instance.port, readable);
    char stem[64];
    std::snprintf(stem, sizeof stem, "velmar-%s-%016llx", readable,
                  static_cast<unsigned long long>(HashOfPath(instance.port)));
    if (!JoinPath(instance.socketPath, instance.directory, stem, ".sock") ||
        !JoinPath(instance.lockPath, instance.directory, stem, ".lock")) {
        SetError(error, errorSize, "the path of the instance socket in %s is too long", instance.directory, 0);
        return false;
    }
    return true;
}

InstanceStart ForwardOrListen(InstanceSocket& instance, const char* commandLine, bool forwardOnly,
                              InstanceAnswer& answer, char* error, size_t errorSize) {
    // No lock file: no instance ever ran here, and a start that only forwards leaves nothing.
    const int lockFile =
        open(instance.lockPath, O_RDWR | O_CLOEXEC | O_NOFOLLOW | (forwardOnly ? 0 : O_CREAT), 0600);
    if (lockFile < 0 && forwardOnly && errno == ENOENT) {
        return InstanceStart::NothingRunning;
    }
    if (lockFile < 0) {
        SetError(error, errorSize, "cannot open %s", instance.lockPath, errno);
        return InstanceStart::Failed;
    }
    const uint64_t patienceEnd = MonotonicMs() + kStartPatienceMs;
    for (;;) {
        if (TakeLock(lockFile)) {
            if (forwardOnly) {
                close(lockFile);
                return InstanceStart::NothingRunning;
            }
            if (!Listen(instance, error, errorSize)) {
                close(lockFile);
                return InstanceStart::Failed;
            }
            instance.lockFile = lockFile;
            return InstanceStart::Running;
        }
        const ForwardResult result = TryForward(instance, commandLine, answer);
        if (result == ForwardResult::NoListener && MonotonicMs() < patienceEnd) {
            usleep(kRetryPauseUs);
            continue;
        }
        if (result != ForwardResult::Delivered) {
            answer.processId = LockHolder(lockFile);
        }
        close(lockFile);
        switch (result) {
            case ForwardResult::Delivered:
                return InstanceStart::Forwarded;
            case ForwardResult::Unreadable:
                SetError(error, errorSize, "the answer on %s cannot be read", instance.socketPath, 0);
                return InstanceStart::Failed;
            case ForwardResult::NoListener:
            case ForwardResult::NoAnswer:
                break;
        }
        return InstanceStart::NotAnswering;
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

RemoteCommandVerdict ReceiveRemoteCommand(int connection, char (&text)[kCommandLineLimit + 1],
                                          InstanceRequest& request) {
    request = InstanceRequest::CommandLine;
    char message[kReceiveSize];
    const ssize_t received = recv(connection, message, sizeof message, MSG_DONTWAIT);
    if (received < static_cast<ssize_t>(sizeof(RemoteMessageHeader))) {
        return RemoteCommandVerdict::Refused;
    }
    RemoteMessageHeader header;
    std::memcpy(&header, message, sizeof header);
    if (header.tag == kStatusQueryTag) {
        request = InstanceRequest::Status;
        return RemoteCommandVerdict::Accepted;
    }
    const auto available = static_cast<uint32_t>(received - static_cast<ssize_t>(sizeof header));
    const uint32_t byteCount = header.byteCount < available ? header.byteCount : available;
    return AcceptRemoteCommand(header.tag, byteCount, message + sizeof header, MonotonicMs(), text);
}

void AnswerStatusQuery(int connection, const char* text) {
    send(connection, text, strnlen(text, kInfoTextSize - 1), MSG_NOSIGNAL | MSG_DONTWAIT);
}

StatusAnswer AskInstanceStatus(const InstanceSocket& instance, char (&text)[kInfoTextSize], uint32_t& processId) {
    processId = 0;
    const int lockFile = open(instance.lockPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFile < 0) {
        return StatusAnswer::NothingRunning;
    }
    // A shared lock is granted only while nobody holds the instance's exclusive one.
    if (flock(lockFile, LOCK_SH | LOCK_NB) == 0) {
        close(lockFile);
        return StatusAnswer::NothingRunning;
    }
    processId = LockHolder(lockFile);
    close(lockFile);
    const int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return StatusAnswer::NotAnswering;
    }
    SetTimeout(connection, SO_SNDTIMEO, kForwardDeadlineMs);
    const sockaddr_un address = SocketAddress(instance);
    const RemoteMessageHeader query{kStatusQueryTag, 0};
    ssize_t received = -1;
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(connection, &query, sizeof query, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof query)) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(kForwardDeadlineMs + kAnswerGraceMs)) > 0) {
            received = recv(connection, text, sizeof text - 1, MSG_DONTWAIT);
        }
    }
    close(connection);
    if (received <= 0) {
        return StatusAnswer::NotAnswering;
    }
    text[received] = '\0';
    return StatusAnswer::Answered;
}

void AnswerRemoteCommand(int connection, const InstanceAnswer& answer) {
    char bytes[kLargestAnswer];
    const size_t length = EncodeInstanceAnswer(answer, bytes);
    send(connection, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void StopListening(InstanceSocket& instance) {
    if (instance.listener < 0) {
        return;
    }
    // Only the lock's holder makes the socket: the file at its name is this one's.
    unlink(instance.socketPath);
    close(instance.listener);
    instance.listener = -1;
}

void ReleaseInstance(InstanceSocket& instance) {
    StopListening(instance);
    if (instance.lockFile >= 0) {
        close(instance.lockFile);
        instance.lockFile = -1;
    }
}
