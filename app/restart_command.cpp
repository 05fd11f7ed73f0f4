/*
 * Builds the successor's command line, giving the options only the room that the quoted path
 * leaves.
 */
#include "app/restart_command.h"

#include <cstdio>
#include <cstring>

#include "app/command_line.h"

void BuildRestartCommand(const char* executablePath, const char* options,
                         char (&command)[kRestartCommandLimit + 1]) {
    const size_t quotedPath = std::strlen(executablePath) + 2;
    // With its two quotes, a path of 40 characters leaves 255 - 42 = 213; one of 253 or more
    // leaves none.
    const size_t room = quotedPath < kRestartCommandLimit ? kRestartCommandLimit - quotedPath : 0;
    const size_t kept = WholeTokensLength(options, std::strlen(options), room);
    // snprintf cuts at the buffer's end and always terminates.
    std::snprintf(command, sizeof command, "\"%s\"%.*s", executablePath, static_cast<int>(kept), options);
}
