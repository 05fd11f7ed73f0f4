#pragma once

// Longest command line that "/fs" starts; the buffer holds one more byte for the terminator.
inline constexpr int kRestartCommandLimit = 255;

// The command that starts the program at executablePath again with the options text that
// followed "/fs", unchanged. The path is put in double quotes: unquoted, a path with blanks
// ("C:\Program Files\...") would be taken as a shorter program name followed by arguments,
// and could start another program. The command holds at most 255 characters: options that do
// not fit are left out whole, never cut (the new program would apply a cut value).
void BuildRestartCommand(const char* executablePath, const char* options,
                         char (&command)[kRestartCommandLimit + 1]);
