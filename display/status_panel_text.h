#pragma once

#include "display/status_panel_inputs.h"

inline constexpr int kStatusLineCount = 4;
inline constexpr int kStatusLineCapacity = 100;

// The panel's four lines: timer or first channel value, sample/byte count or second channel
// value, size of the temporary file, status text.
void FormatStatusLines(const StatusPanelInputs& inputs, char (&lines)[kStatusLineCount][kStatusLineCapacity]);
