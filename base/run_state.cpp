/*
 * Defines the run's shared state, which starts as running.
 */
#include "base/run_state.h"

int32_t isRunning = 1;
int32_t tickCount = 0;
PanelRect textArea{};
char commandLineText[kCommandLineLimit + 1] = "";
