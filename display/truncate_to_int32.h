#pragma once

#include <cstdint>

// Truncates toward zero like a plain cast, but defined for every double: values beyond the
// int32 range saturate and NaN gives 0 (a plain cast of those is undefined behaviour).
int32_t TruncateToInt32(double value);
