#pragma once

// When the program's file is removed while it runs, as a package upgrade that replaces it does,
// Linux names it "PATH (deleted)". If a regular file exists at PATH again, that is the new
// program and `path` is cut back to PATH; otherwise (nothing there, or the text names a file that
// exists as it stands) `path` stays as it is.
void TakeReplacedExecutablePath(char* path);
