#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One handed-over file as the consumer took it: when (seconds on any clock) and how big.
struct FileArrival {
    double time = 0.0;
    int64_t bytes = 0;
};

// Reads the consumer's per-file lines ("STAMP file N: B bytes", STAMP its own local time
// stamp), each prefixed with the time it was printed in seconds ("T STAMP file N: B bytes"; also
// "T file N: B bytes", as older consumers printed them); other lines are passed over.
std::vector<FileArrival> ParseArrivalLog(const std::string& text);

// The sample rate that reached the consumer: the samples of the second to the last file,
// over the time from the first file's arrival to the last one's. The first file's samples
// were made before the clock started, so they do not count.
struct MeasuredRate {
    double samplesPerSecond = 0.0;
    int64_t samples = 0;
    double seconds = 0.0;
};

// None when fewer than two files came, or they came at the same time.
std::optional<MeasuredRate> MeasureRate(const std::vector<FileArrival>& arrivals, int64_t bytesPerSample);
