#pragma once

// Prints a tool's --help: its name with the release number, then its usage text.
void PrintToolHelp(const char* toolName, const char* usage);
