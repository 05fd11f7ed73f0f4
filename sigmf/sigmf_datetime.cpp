// UTC times of SigMF captures: ISO 8601 with 'Z', from and to microseconds since 1970.
#include "sigmf/sigmf_metadata.h"

#include <cinttypes>
#include <cstdio>

#include "base/civil_date.h"

namespace {

constexpr int64_t kMicrosecondsPerDay = int64_t{86400} * 1000000;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of `count` digits at `at`; false when any is not a digit.
bool ReadDigits(const std::string& text, size_t at, size_t count, int64_t& value) {
    // Checked before `value` is touched; a bad digit further on leaves a partial number in it.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// `month` must be 1 to 12, since it indexes the table; the reader below tests it before it calls.
// 2000 is a leap year, 1900 is not.
int64_t DaysInMonth(int64_t year, int64_t month) {
    static const int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string FormatSigmfDatetime(int64_t utcMicroseconds) {
    // Rounding down keeps the time of day from going negative before 1970: -1 microsecond is day
    // -1 with 86399999999 left, printed as 1969-12-31T23:59:59.999999Z.
    const int64_t days = FloorDivide(utcMicroseconds, kMicrosecondsPerDay);
    const int64_t ofDay = utcMicroseconds - days * kMicrosecondsPerDay;
    const CivilDate date = CivilFromDays(days);
    const int64_t seconds = ofDay / 1000000;
    char text[64];
    std::snprintf(
        text, sizeof text,
        "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64 "Z",
        date.year, date.month, date.day, seconds / 3600, seconds / 60 % 60, seconds % 60, ofDay % 1000000);
    return text;
}

std::optional<int64_t> ReadSigmfDatetime(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    int64_t year, month, day, hour, minute, second;
    // The length test comes before any single character is looked at. Twenty characters is the
    // shortest form, 1970-01-01T00:00:00Z, so text[19] exists below as well.
    if (!ReadDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !ReadDigits(text, 5, 2, month) || text[7] != '-' || !ReadDigits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't') || !ReadDigits(text, 11, 2, hour) || text[13] != ':' ||
        !ReadDigits(text, 14, 2, minute) || text[16] != ':' || !ReadDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    size_t at = 19;
    int64_t micro = 0;
    if (text[at] == '.') {
        ++at;
        // The first digit counts 100000 microseconds, so ".25" gives 200000 + 50000. From the
        // seventh digit on the scale is 0: further digits are accepted but cut off, not rounded.
        int64_t scale = 100000;
        const size_t first = at;
        for (; at < text.size() && IsDigit(text[at]); ++at, scale /= 10) {
            micro += (text[at] - '0') * scale;
        }
        if (at == first) return std::nullopt;
    }
    // Exactly one character may be left, the Z; an offset such as +01:00 or trailing blanks are
    // refused.
    if (at + 1 != text.size() || (text[at] != 'Z' && text[at] != 'z')) return std::nullopt;
    // A leap second (:60) is counted as the first instant of the next minute.
    const int64_t seconds = DaysFromCivil({year, month, day}) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000000 + micro;
}
