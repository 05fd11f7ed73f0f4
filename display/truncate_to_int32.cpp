/*
 * Settles NaN and out-of-range values first, so that the final cast is defined.
 */
#include "display/truncate_to_int32.h"

#include <limits>

int32_t TruncateToInt32(double value) {
    if (value != value) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    // -2147483648.5 still truncates into range, hence the bound one lower.
    if (value <= -2147483649.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
