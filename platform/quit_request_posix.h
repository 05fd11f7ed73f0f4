#pragma once

// On POSIX no message loop ends when RequestQuit is called: the request is kept, and the
// program's own loop takes it after each event it has handled. True once per request, with
// the request's exit code.
bool TakeQuitRequest(int& exitCode);
