/*
 * Turns the consumer's printed log into a list of file arrivals and works out from that list how
 * fast samples came in. Parsing keeps the order of the log, and the rate relies on it: the first
 * and last entries give the time span.
 */
#include "tools/arrival_log.h"

#include <cstdio>
#include <sstream>

std::vector<FileArrival> ParseArrivalLog(const std::string& text) {
    std::vector<FileArrival> arrivals;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        FileArrival arrival;
        long long number = 0;
        long long bytes = 0;
        char tail = '\0';
        // The %c after "bytes" must find nothing: a longer line is not the consumer's. The
        // consumer's own time stamp may stand between the time and "file".
        const bool read = std::sscanf(line.c_str(), "%lf file %lld: %lld bytes%c", &arrival.time, &number,
                                      &bytes, &tail) == 3 ||
                          std::sscanf(line.c_str(), "%lf %*s file %lld: %lld bytes%c", &arrival.time, &number,
                                      &bytes, &tail) == 3;
        // The file number is read only to prove the line's shape. %lld accepts a minus sign, so
        // negative sizes are dropped here; an empty file still counts as an arrival.
        if (read && bytes >= 0) {
            arrival.bytes = bytes;
            arrivals.push_back(arrival);
        }
    }
    return arrivals;
}

// With 4 bytes per sample, files of 1000, 4000 and 4000 bytes at 0, 1 and 2 s give 8000 / 4 = 2000
// samples over 2 s: 1000 per second.
std::optional<MeasuredRate> MeasureRate(const std::vector<FileArrival>& arrivals, int64_t bytesPerSample) {
    if (arrivals.size() < 2 || bytesPerSample <= 0) {
        return std::nullopt;
    }
    MeasuredRate rate;
    int64_t bytes = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        bytes += arrivals[i].bytes;
    }
    rate.samples = bytes / bytesPerSample;
    rate.seconds = arrivals.back().time - arrivals.front().time;
    // Written as a negated comparison so that a NaN time is refused along with a zero or backward
    // span.
    if (!(rate.seconds > 0.0)) {
        return std::nullopt;
    }
    rate.samplesPerSecond = static_cast<double>(rate.samples) / rate.seconds;
    return rate;
}
