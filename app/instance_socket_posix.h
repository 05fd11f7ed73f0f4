#pragma once

#include <cstddef>

#include "app/info_text.h"
#include "app/instance_answer.h"
#include "app/remote_command.h"
#include "base/settings.h"

// One velmar per serial port and user. The running one holds a lock on a lock file for its
// whole life and listens on a Unix-domain socket beside it, both named after the port's
// device; a second start for the same port that cannot take the lock knows that an instance
// runs, and hands its command line over the socket, as a Win32 start sends it to the running
// window. Only the lock's holder ever makes or removes the socket, so no start takes over an
// instance that is alive, however slow or stopped it is.

inline constexpr size_t kInstancePathCapacity = 108;  // sun_path of a Unix-domain address

// Where the socket and the lock go: <runUserRoot>/<uid> when that is a directory of this user
// that no one else may enter (what a login session has), else serviceDirectory when it is
// such a directory (the system service's runtime directory, which systemd makes for the
// service's user), else <fallbackRoot>/velmar-<uid>. The choice does not depend on the
// environment, so that a start from cron or sudo finds the instance that a login session or a
// service started.
struct InstancePlaces {
    const char* runUserRoot;
    const char* fallbackRoot;
    const char* serviceDirectory = nullptr;  // none when null
};
inline constexpr InstancePlaces kSystemInstancePlaces{"/run/user", "/tmp", "/run/velmar"};

struct InstanceSocket {
    char directory[kInstancePathCapacity];
    char socketPath[kInstancePathCapacity];
    char lockPath[kInstancePathCapacity];
    // The device the instance captures from: the port's path with its links resolved when it
    // exists (/dev/serial/by-id/... and /dev/ttyUSB0 are one port), the name as given otherwise.
    char port[kAnswerPortSize];
    int lockFile = -1;
    int listener = -1;
};

// Chooses the directory (making the fallback when missing) and the names for the port
// setting portName ("COM1" is /dev/ttyS0). False, with the reason in error, when the directory
// cannot be used (not a directory of this user with mode 0700) or a path is too long.
bool FindInstancePlace(const InstancePlaces& places, const char* portName, InstanceSocket& instance,
                       char* error, size_t errorSize);

enum class InstanceStart {
    Running,         // this start holds the lock and listens
    Forwarded,       // the running velmar answered (answer says what it did and who it is)
    NothingRunning,  // none runs, and the command line only talks to a running one
    NotAnswering,    // one runs (answer.processId, 0 when unknown) but did not answer in time
    Failed,          // the reason is in error
};

// Takes the lock and listens, or, when another start holds it, hands the command line to
// that one. forwardOnly: this command line means nothing without a running instance, so a
// start that gets the lock gives it back and makes nothing.
InstanceStart ForwardOrListen(InstanceSocket& instance, const char* commandLine, bool forwardOnly,
                              InstanceAnswer& answer, char* error, size_t errorSize);

// Accepts a waiting connection, non-blocking. -1 when there is none, or when it comes from
// another user (it is closed at once).
int AcceptSameUser(const InstanceSocket& instance);

enum class InstanceRequest {
    CommandLine,  // a second start's command line
    Status,       // "velmar --status": the information text, and nothing applied
};

// Reads the one message of a readable connection. A status query is Accepted with request
// Status. A command line is Accepted with text holding it; otherwise it is refused (foreign
// tag, short message) or came past its sender's deadline, and nothing may be applied.
RemoteCommandVerdict ReceiveRemoteCommand(int connection, char (&text)[kCommandLineLimit + 1],
                                          InstanceRequest& request);

// Answers a status query with the information text (CR LF line ends, as built).
void AnswerStatusQuery(int connection, const char* text);

enum class StatusAnswer {
    Answered,        // text holds the running instance's information text
    NothingRunning,  // no instance runs for the port
    NotAnswering,    // one runs (processId, 0 when unknown) but did not answer in time
};

// Asks the port's running instance for its information text, as "velmar --status" does.
// Makes no file and takes nothing from the instance: the lock file is only read.
StatusAnswer AskInstanceStatus(const InstanceSocket& instance, char (&text)[kInfoTextSize], uint32_t& processId);

// Answers the sender: whether its command line was parsed, and who this instance is.
void AnswerRemoteCommand(int connection, const InstanceAnswer& answer);

// Stops taking command lines and removes the socket: the instance is ending. Starts that
// come now wait for the lock.
void StopListening(InstanceSocket& instance);

// Stops listening and gives up the lock.
void ReleaseInstance(InstanceSocket& instance);
