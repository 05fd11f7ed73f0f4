#pragma once

#include <cstdint>
#include <limits>

// Every double becomes an integer by truncation toward zero, like a plain cast, but defined
// for every value: values beyond the int32 range saturate and NaN gives 0 (a plain cast of
// those is undefined behaviour). Header-only, so that every subsystem can follow the rule.
inline int32_t TruncateToInt32(double value) {
    if (value != value) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
