#pragma once

#include <cstdint>

struct HWND__;
struct tagCOPYDATASTRUCT;

// Receives the command line that a second start forwards: 1 when it was parsed, 0 when the
// message was refused (foreign tag, no data) or came after its sender's deadline.
int32_t OnCopyData(HWND__* window, uintptr_t wParam, const tagCOPYDATASTRUCT* message);

enum class HandOver {
    NoneRunning,   // no window of the class: this start may run
    Delivered,     // the running instance took the command line: this start ends
    NotAnswering,  // a window of the class did not take it in time (hung, stopped): it is left
                   // alone, and its deadline keeps it from taking the command line later
};

// Hands this start's command line to a running instance.
HandOver ForwardToRunningInstance();
