#include "app/number_reading.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/truncate_to_int32.h"

namespace {

// White space as isspace sees it in the "C" locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Far beyond any exponent a double can take, small enough that sums cannot overflow.
constexpr long kExponentCap = 1000000;

// from_chars reports a number out of the double range without saying in which direction.
// strtod gives infinity for a number too large and zero for one too small; which of the two
// applies follows from where the first significant digit stands and from the exponent.
// digitWeight is the exponent step of one digit: 1 for decimal (powers of ten), 4 for
// hexadecimal (powers of two, the unit of its "p" exponent).
bool IsTooLarge(const char* first, const char* last, long digitWeight, char exponentMarker) {
    long scale = 0;
    bool significantSeen = false;
    bool inFraction = false;
    const char* p = first;
    for (; p < last && (*p | 0x20) != exponentMarker; ++p) {
        if (*p == '.') {
            inFraction = true;
        } else if (!significantSeen && *p == '0') {
            scale -= inFraction ? digitWeight : 0;
        } else {
            significantSeen = true;
            scale += inFraction ? 0 : digitWeight;
        }
    }
    long exponent = 0;
    if (p < last) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') {
            ++p;
        }
        for (; p < last && IsDigit(*p); ++p) {
            exponent = exponent < kExponentCap ? exponent * 10 + (*p - '0') : kExponentCap;
        }
        exponent = negative ? -exponent : exponent;
    }
    return scale + exponent > 0;
}

// Reads an unsigned real at text; returns the end of the number, or nullptr when there is
// none. from_chars is locale-independent, but it also takes a sign, which strtod does not
// allow a second time, so a sign here means "no number".
const char* ReadUnsignedReal(const char* text, double& value) {
    if (*text == '+' || *text == '-') {
        return nullptr;
    }
    const char* last = text + std::strlen(text);
    // "0x" counts as a hexadecimal prefix only when a hexadecimal digit follows it (with or
    // without a point); otherwise strtod reads the "0" alone.
    if (text[0] == '0' && (text[1] | 0x20) == 'x' &&
        (IsHexDigit(text[2]) || (text[2] == '.' && IsHexDigit(text[3])))) {
        const std::from_chars_result hex = std::from_chars(text + 2, last, value, std::chars_format::hex);
        if (hex.ec == std::errc::result_out_of_range) {
            value = IsTooLarge(text + 2, hex.ptr, 4, 'p') ? HUGE_VAL : 0.0;
        }
        return hex.ptr;
    }
    const std::from_chars_result decimal = std::from_chars(text, last, value);
    if (decimal.ec == std::errc::invalid_argument) {
        return nullptr;
    }
    if (decimal.ec == std::errc::result_out_of_range) {
        value = IsTooLarge(text, decimal.ptr, 1, 'e') ? HUGE_VAL : 0.0;
    }
    return decimal.ptr;
}

}  // namespace

int32_t ReadInteger(const char* text) {
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    constexpr int64_t kSmallest = std::numeric_limits<int32_t>::min();
    while (IsSpace(*text)) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    // Accumulate the magnitude, stopping its growth just past the 32-bit range.
    int64_t magnitude = 0;
    for (; IsDigit(*text); ++text) {
        if (magnitude <= kLargest) {
            magnitude = magnitude * 10 + (*text - '0');
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(value > kLargest ? kLargest : value < kSmallest ? kSmallest : value);
}

double ReadReal(const char*& cursor) {
    const char* text = cursor;
    while (IsSpace(*text)) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    double magnitude = 0.0;
    const char* end = ReadUnsignedReal(text, magnitude);
    if (end == nullptr) {
        return 0.0;
    }
    cursor = end;
    return negative ? -magnitude : magnitude;
}

int64_t ReadByteCount(const char*& cursor) {
    const char* start = cursor;
    double bytes = ReadReal(cursor);
    if (cursor == start) {
        return -1;
    }
    static constexpr char kUnits[] = "kmgt";
    const char* unit =
        *cursor != '\0' ? std::strchr(kUnits, std::tolower(static_cast<unsigned char>(*cursor))) : nullptr;
    if (unit != nullptr) {
        ++cursor;
        bytes = std::ldexp(bytes, 10 * static_cast<int>(unit - kUnits + 1));
    }
    // The comparison is false for a NaN too.
    if (!(bytes >= 0.0 && bytes <= std::ldexp(1.0, 62))) {
        return -1;
    }
    return static_cast<int64_t>(bytes);
}

int32_t ReadSize(const char*& cursor) {
    double bytes = ReadReal(cursor);
    if (*cursor == 'k' || *cursor == 'K') {
        ++cursor;
        bytes *= 1024.0;
    }
    return TruncateToInt32(bytes);
}
