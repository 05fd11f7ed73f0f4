#pragma once

#include <cstdint>

// The one status number shown on the panel: 0 is "no error", the named codes are the
// program's own, and any other number (a system error of a failed rename) shares the
// same space.
using StatusCode = int32_t;

inline constexpr StatusCode ERR_MEMORY = 2100;
inline constexpr StatusCode ERR_UNKNOWN_COMMAND = 2120;
inline constexpr StatusCode ERR_ILLEGAL_PARAMETER = 2121;
inline constexpr StatusCode ERR_OUTPUT_NOT_CONSUMED = 2124;
inline constexpr StatusCode ERR_CREATE_FILE = 2125;

extern StatusCode lastStatus;

// The text of any status number. Numbers without an entry are formatted into one static
// buffer that the next such call overwrites.
const char* GetStatusText(StatusCode code);
