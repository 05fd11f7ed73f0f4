#pragma once

// Shows the program, its command line and its current configuration in a modal box owned
// by the main window.
void ShowInfo();
