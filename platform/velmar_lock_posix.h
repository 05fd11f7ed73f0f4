#pragma once

#include "platform/file_io.h"

// Cooperating velmars keep off a file another one holds open, as Win32's share mode 0 makes
// them; other programs are not held back. Takes the descriptor `fd` (an open's result, -1
// passed on): locked, or closed with the lock's reason left in errno.
FileHandle LockedOrClosed(int fd);
