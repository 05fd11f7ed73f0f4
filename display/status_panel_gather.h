#pragma once

#include <cstdint>

#include "display/status_panel_inputs.h"

// Everything the status panel shows, each value read once from its owner; the peaks and the
// byte count are written by the reader thread meanwhile, so each is one atomic load. The
// rectangles and the line spacing are the caller's: a window's, or none for a terminal.
StatusPanelInputs GatherStatusPanelInputs(const PanelRect& clientArea, int32_t lineSpacing);
