#pragma once

// Prints a tool's --help: its name with the release number, then its usage text.
void PrintToolHelp(const char* toolName, const char* usage);

// Prints a tool's --version: its name with the release number (velmar's, whose tools they
// are), in the form "velmar --version" has.
void PrintToolVersion(const char* toolName);
