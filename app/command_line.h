#pragma once

// Applies an option text (the program's own command line, or one that a second start
// forwarded) to `settings`, to `chunkSize` and `dcRejectMode` of `acquisitionState`, and
// to `lastStatus`. It never stops at an error: an unknown option or a rejected value only
// leaves its status. "/fs" and "/quit" ask the message loop to end.
void ParseCommandLine(const char* text);

// Copies the file-name value at cursor into destination (at most limit characters and a
// terminator) and moves cursor behind what it consumed: a name in double quotes, quotes
// excluded, or else every character up to the first blank or control character.
void CopyFileNameArgument(const char*& cursor, char* destination, int limit);
