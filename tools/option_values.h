#pragma once

#include <cstdint>

// Strict readers of the tools' option values: the whole text must be the number, within
// range; anything else is refused rather than read in part.
bool ReadWholeInteger(const char* text, int64_t minimum, int64_t maximum, int64_t& value);
bool ReadWholeInteger(const char* text, int32_t minimum, int32_t maximum, int32_t& value);

// A finite real number.
bool ReadWholeReal(const char* text, double& value);
