#pragma once

// Relative names (the output file, the archive, the log, the metrics file) are meant against
// the folder velmar started in, by its name. A folder removed and made again under that name is
// a new folder, which the process's working folder is not (it stays the removed one, where
// nothing can be made): velmar then enters the start folder again.

// Remembers the working folder's path; false when the system cannot say it.
bool RememberStartFolder();

// Enters the start folder again when the working folder is no longer the folder under its name
// (removed, or replaced); nothing while no folder stands there.
void KeepStartFolder();
