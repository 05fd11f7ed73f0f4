#pragma once

#include <cstddef>
#include <cstdint>

#include "base/settings.h"

// A second start hands its command line to the running instance in one message with this
// tag: the bytes 63 6D 64 64 ("cmdd") in memory order.
inline constexpr uint32_t REMOTE_COMMAND_TAG = 0x64646D63u;

// The same hand-over with a deadline: the bytes 63 6D 64 74 ("cmdt"). The data begins with
// the sender's deadline, 8 bytes, least significant first, in milliseconds of the host's
// monotonic clock (CLOCK_MONOTONIC, GetTickCount64), then the command line. A sender gives up
// waiting for its answer some time after that deadline and tells its user that nothing was
// forwarded; the receiver applies nothing past the deadline, so a receiver that was stopped
// or busy never applies, once it wakes, a command its sender has given up on. The sender's
// extra wait leaves a receiver that took the message in time room to answer. Both ends run on
// one host and read one clock, so the deadline needs no agreement between clocks.
inline constexpr uint32_t REMOTE_COMMAND_DEADLINE_TAG = 0x74646D63u;
inline constexpr size_t kRemoteDeadlineBytes = 8;
inline constexpr size_t kLargestTimedCommand = kRemoteDeadlineBytes + kCommandLineLimit;

// Turns a received remote-command message into a terminated command line. Refuses (false,
// text untouched) a foreign tag or a message without data; otherwise takes the bytes up to
// the first zero byte, at most 255 of them and never part of an option (a longer text loses
// the option that the bound cuts, and all after it), and always terminates.
bool ExtractRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                          char (&text)[kCommandLineLimit + 1]);

enum class RemoteCommandVerdict {
    Accepted,  // text holds the command line to parse
    Refused,   // a foreign tag, no data, a deadline cut short
    Expired,   // the sender's deadline has passed: it no longer waits
};

// Either tag: the plain one as ExtractRemoteCommand takes it, the timed one only while
// nowMs (the receiver's reading of the monotonic clock) has not passed its deadline. The text
// is untouched unless the message is accepted.
RemoteCommandVerdict AcceptRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                                         uint64_t nowMs, char (&text)[kCommandLineLimit + 1]);

// The data of a timed message: the deadline, then the command line without its terminator.
// Returns its length.
size_t ComposeTimedRemoteCommand(uint64_t deadlineMs, const char* commandLine,
                                 char (&data)[kLargestTimedCommand]);

// Keeps at most 255 characters of a start's own command line, without the option that the
// bound cuts (and all after it), always terminated; a null text gives an empty line.
void StoreCommandLine(const char* source, char (&text)[kCommandLineLimit + 1]);
// What StoreCommandLine leaves out of `source`: its tokens from the first the bound cuts on (""
// when it keeps them all).
const char* CommandLineLeftOut(const char* source);
