#pragma once

#include <cstdint>

struct HWND__;
struct tagCOPYDATASTRUCT;

// Receives the command line that a second start forwards: 1 when it was parsed, 0 when the
// message was refused (foreign tag, no data).
int32_t OnCopyData(HWND__* window, uintptr_t wParam, const tagCOPYDATASTRUCT* message);

// Hands this start's command line to a running instance. True when none runs, or when the
// running one did not take it within a few seconds (it is taken for hung and left alone), and
// this start goes on; false when the command line was handed over and this start must end.
bool ForwardToRunningInstance();
