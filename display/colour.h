#pragma once

#include <cstdint>

// A colour as the platform's COLORREF holds it: red in the low byte, then green, then blue.
using Colour = uint32_t;

constexpr Colour MakeColour(uint32_t red, uint32_t green, uint32_t blue) {
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}

inline constexpr Colour kRed = MakeColour(255, 0, 0);
inline constexpr Colour kGreen = MakeColour(0, 255, 0);
inline constexpr Colour kWhite = MakeColour(255, 255, 255);
