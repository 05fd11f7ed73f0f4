#pragma once

#include <cstdint>

#include "display/status_panel_inputs.h"

inline constexpr int kTerminalStatusRows = 3;
// Columns beyond this are cut, however wide the terminal.
inline constexpr int32_t kTerminalRowCapacity = 256;

// The status panel as rows of text for a terminal.
struct TerminalStatus {
    char rows[kTerminalStatusRows][kTerminalRowCapacity];
};

// The panel's lines and bars, computed by the panel's own model, for a terminal `columns`
// wide: the first three lines on one row; a text bar with its percentage for the buffer
// usage ("bu") and for each channel's level on the next; the status text on the last. Every row
// is cut to columns - 1 characters, so that none wraps and the rows can be redrawn in place.
void FormatTerminalStatus(const StatusPanelInputs& inputs, int32_t columns, TerminalStatus& status);
