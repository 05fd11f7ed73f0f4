#include "tools/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool ReadWholeInteger(const char* text, int64_t minimum, int64_t maximum, int64_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool ReadWholeInteger(const char* text, int32_t minimum, int32_t maximum, int32_t& value) {
    int64_t wide = 0;
    if (!ReadWholeInteger(text, int64_t{minimum}, int64_t{maximum}, wide)) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool ReadWholeReal(const char* text, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}
