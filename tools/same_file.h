#pragma once

#include <string>

// True when the two paths lead to one and the same file, whatever the spelling: a symlink,
// a hard link, "./x" beside "x", "d/../x". Also for a file that does not exist yet: two
// names that opening for writing would create as one file. A tool refuses to write to a
// file it reads (or writes) under another name, which would destroy it.
bool NameTheSameFile(const std::string& first, const std::string& second);
