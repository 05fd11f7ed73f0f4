#pragma once

#include <string>
#include <vector>

// Splits a command line as the program start on POSIX executes it, with no shell between:
// the first word is the program's path, in double quotes when it holds blanks (the quotes
// are removed); the rest is split at blanks (spaces, tabs) outside double quotes into the
// arguments, each kept exactly as written, quotes included, so that joined with blanks they
// give the program its options text as it was (the text a Win32 program receives whole).
// Nothing else is special: no variables, no globbing, no command separators. False, with no
// words, when there is no program.
bool SplitCommandWords(const char* commandLine, std::vector<std::string>& words);
