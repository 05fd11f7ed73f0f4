/*
 * Writes help and version text to standard output; fputs keeps any percent sign in usage literal.
 */
#include "tools/tool_help.h"

#include <cstdio>

#include "base/velmar_version.h"

void PrintToolHelp(const char* toolName, const char* usage) {
    std::printf("%s %s\n\n", toolName, VELMAR_VERSION);
    std::fputs(usage, stdout);
}

void PrintToolVersion(const char* toolName) {
    std::printf("%s %s (compiled %s)\n", toolName, VELMAR_VERSION, __DATE__);
}
