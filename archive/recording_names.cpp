/*
 * Converts between a recording's first-sample time and its file name, and finds where a recording
 * must end. Times are UTC nanoseconds; names hold whole seconds, so reading a name back gives the
 * start of its second.
 */
#include "archive/recording_names.h"

#include "sigmf/sigmf_file.h"
#include "sigmf/sigmf_metadata.h"

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// Rounds down for a positive divisor: -1 ns belongs to second -1, where plain division would give
// 0.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The caller must make sure that the text reaches `from + count`; the characters are read
// unchecked.
bool IsDigits(const std::string& text, size_t from, size_t count) {
    for (size_t at = from; at < from + count; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

}  // namespace

std::string RecordingBaseName(int64_t utcNs, int n) {
    // "2026-12-17T16:00:00.000000Z" without its separators and fraction.
    const std::string datetime = FormatSigmfDatetime(FloorDivide(utcNs, kNsPerSecond) * 1'000'000);
    std::string compact;
    for (size_t at = 0; at < datetime.size() && datetime[at] != '.'; ++at) {
        if (datetime[at] != '-' && datetime[at] != ':') compact += datetime[at];
    }
    // The loop stopped at the fraction, before the closing Z, so it is put back here.
    const std::string base = kRecordingNamePrefix + compact + "Z";
    return n > 1 ? base + "-" + std::to_string(n) : base;
}

std::optional<int64_t> RecordingNameTime(const std::string& fileName) {
    const std::string prefix = kRecordingNamePrefix;
    // velmar-YYYYMMDDTHHMMSSZ
    const size_t stampLength = 16;
    std::string extension;
    if (fileName.size() > prefix.size() + stampLength) extension = fileName.substr(prefix.size() + stampLength);
    // The number of a second's later recording: "-" and digits, not starting with 0.
    if (extension.size() > 2 && extension[0] == '-' && extension[1] >= '1' && extension[1] <= '9') {
        // Starts after the dash and stops at the first non-digit: "-12.sigmf-data" leaves
        // ".sigmf-data".
        size_t digits = 1;
        while (digits < extension.size() && IsDigits(extension, digits, 1)) ++digits;
        extension = extension.substr(digits);
    }
    // Must come before the stamp is cut out: a name too short for a stamp has an empty extension
    // and ends here, so the substr below stays in range and the stamp has its full 16 characters.
    if (fileName.compare(0, prefix.size(), prefix) != 0 ||
        (extension != kSigmfDataExtension && extension != kSigmfMetaExtension)) {
        return std::nullopt;
    }
    const std::string stamp = fileName.substr(prefix.size(), stampLength);
    if (!IsDigits(stamp, 0, 8) || stamp[8] != 'T' || !IsDigits(stamp, 9, 6) || stamp[15] != 'Z') {
        return std::nullopt;
    }
    const std::string datetime = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + "T" +
                                 stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "Z";
    const std::optional<int64_t> microseconds = ReadSigmfDatetime(datetime);
    if (!microseconds) return std::nullopt;
    return *microseconds * 1000;
}

int64_t NextRotationBoundaryNs(int64_t utcNs, int32_t rotateSeconds) {
    const int64_t period = int64_t{rotateSeconds > 0 ? rotateSeconds : 1} * kNsPerSecond;
    // The + 1 makes the boundary strictly later: with a rotation of 3600, an instant exactly at
    // 7200 s gives 10800 s.
    return (FloorDivide(utcNs, period) + 1) * period;
}
