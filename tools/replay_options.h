#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What replay is asked to do; the acquisition values mirror the program's options.
struct ReplayOptions {
    std::string inputPath;
    std::string outputPath;  // empty: standard output (text only); with --sigmf the recording's data
    int32_t format = 0;      // 1, 2, 5 or 6: a raw sample file; 0: text
    std::string sigmfBase;   // a SigMF recording BASE.sigmf-data and BASE.sigmf-meta; empty: none
    std::optional<int64_t> startUtcMicroseconds;  // the UTC time of the first sample, for the recording
    int32_t decimation = 1;
    double centerFrequency = 0.0;
    bool signedSamples = false;
    int32_t chunkSize = 2048;
    bool help = false;
    bool version = false;
};

// Reads the command line; false with a one-line `problem` when it is refused.
bool ParseReplayOptions(int argc, char** argv, ReplayOptions& options, std::string& problem);

extern const char* const kReplayUsage;
