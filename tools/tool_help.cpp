#include "tools/tool_help.h"

#include <cstdio>

#include "base/velmar_version.h"

void PrintToolHelp(const char* toolName, const char* usage) {
    std::printf("%s %s\n\n", toolName, VELMAR_VERSION);
    std::fputs(usage, stdout);
}
