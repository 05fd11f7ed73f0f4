#pragma once

// The suffix of a path: its last dot within the file-name part, or null when that part has
// none. A dot in a folder's name ("data.d/capture", "C:\Users\first.last\audio") is no suffix.
// Either slash separates, whichever system the path was written for.
const char* FileNameSuffix(const char* path);
