#pragma once

#include <cstdint>

#include "base/settings.h"

// A second start hands its command line to the running instance in one message with this
// tag: the bytes 63 6D 64 64 ("cmdd") in memory order.
inline constexpr uint32_t REMOTE_COMMAND_TAG = 0x64646D63u;

// Turns a received remote-command message into a terminated command line. Refuses (false,
// text untouched) a foreign tag or a message without data; otherwise takes the bytes up to
// the first zero byte, at most 255 of them and never part of an option (a longer text loses
// the option that the bound cuts, and all after it), and always terminates.
bool ExtractRemoteCommand(uintptr_t tag, uint32_t byteCount, const void* data,
                          char (&text)[kCommandLineLimit + 1]);

// Keeps at most 255 characters of a start's own command line, without the option that the
// bound cuts (and all after it), always terminated; a null text gives an empty line.
void StoreCommandLine(const char* source, char (&text)[kCommandLineLimit + 1]);
