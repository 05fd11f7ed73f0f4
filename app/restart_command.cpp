#include "app/restart_command.h"

#include <cstdio>

void BuildRestartCommand(const char* executablePath, const char* options,
                         char (&command)[kRestartCommandLimit + 1]) {
    // snprintf cuts at the buffer's end and always terminates.
    std::snprintf(command, sizeof command, "\"%s\"%s", executablePath, options);
}
