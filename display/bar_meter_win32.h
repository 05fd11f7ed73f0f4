#pragma once

#include <cstdint>

#include "display/colour.h"
#include "display/win32_handles.h"

// Draws one text at (x, y) in a font of the given face and height, turned by angle whole
// degrees counter-clockwise. The font lives only for this text.
void DrawAngledText(HDC dc, const char* face, int32_t height, const char* text, int32_t x, int32_t y,
                    int32_t angle);

// Draws a vertical bar meter into the given bounds: the lower part filled in proportion to
// the percentage, the percentage written upwards inside it and the label (or nullptr for
// none) at its foot. Expects left/top text alignment; leaves background mode and font as
// it found them.
void DrawBarMeter(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, Colour fillColour,
                  Colour emptyColour, double percentage, const char* label);
