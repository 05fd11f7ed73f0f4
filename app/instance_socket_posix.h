#pragma once

#include <sys/types.h>

#include <cstddef>

#include "base/settings.h"

// One velmar per user: the running one listens on a Unix-domain socket in a directory only
// this user can enter ($XDG_RUNTIME_DIR, or else /tmp/velmar-<uid>), and a second start
// hands its command line over that socket, as a Win32 start sends it to the running window.
// Binding the socket's path is what makes a start the running one; a lock file beside it
// keeps the removal of a stale socket and the binding of a new one apart from other starts.

inline constexpr size_t kInstancePathCapacity = 108;  // sun_path of a Unix-domain address

struct InstanceSocket {
    char directory[kInstancePathCapacity];
    char socketPath[kInstancePathCapacity];
    char lockPath[kInstancePathCapacity];
    int listener = -1;
    // The socket file this start bound, so that its end removes that file and no other.
    dev_t device = 0;
    ino_t inode = 0;
};

// Chooses and checks the directory. False, with the reason in error, when it cannot be used:
// it is not a directory of this user that no one else may enter, or its paths are too long.
bool FindInstanceDirectory(InstanceSocket& instance, char* error, size_t errorSize);

enum class InstanceStart {
    Forwarded,  // a running velmar took the command line: this start ends
    Running,    // this start is the running one and listens
    Failed,     // neither (the reason is in error)
};

// Hands the command line to the running velmar, or, when none answers, makes this start the
// running one. A socket nobody listens on, or whose listener does not answer within a few
// seconds, is stale: it is removed and replaced.
InstanceStart ForwardOrListen(InstanceSocket& instance, const char* commandLine, char* error,
                              size_t errorSize);

// Accepts a waiting connection, non-blocking. -1 when there is none, or when it comes from
// another user (it is closed at once).
int AcceptSameUser(const InstanceSocket& instance);

// Reads the one message of a readable connection into text. False when it holds no command
// line (a foreign tag, a short message): it is refused then, as a Win32 window refuses it.
bool ReceiveRemoteCommand(int connection, char (&text)[kCommandLineLimit + 1]);

// Tells the sender whether its command line was parsed (1) or refused (0).
void AnswerRemoteCommand(int connection, bool parsed);

// Stops listening and removes the socket file, unless another start has replaced it by now.
void ReleaseInstance(InstanceSocket& instance);
