#pragma once

struct HWND__;

// Registers the main window's class; false when the platform refuses it.
bool RegisterMainWindowClass();

// Creates the main window: its creation parses the command line and launches acquisition.
// Null when the window cannot be created.
HWND__* CreateMainWindow();
