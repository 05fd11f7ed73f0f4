#pragma once

// Handles of the running program that the window side shares. The platform's handle types
// are named by their tags so that this header stays free of the platform headers.
struct HINSTANCE__;
struct HWND__;

extern HINSTANCE__* appInstance;  // the module instance, for the window class and the buttons
extern HWND__* mainWindow;        // the main window once it exists

inline constexpr const char* kWindowClassName = "VELMAR";
inline constexpr const char* kWindowCaption = "Velmar";
