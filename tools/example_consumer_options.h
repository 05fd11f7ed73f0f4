#pragma once

#include <cstdint>
#include <string>

// What the example consumer is asked to do.
struct ConsumerOptions {
    std::string watchedFile = "audio.dat";    // the file the producer hands over
    std::string captureFile = "capture.raw";  // every taken file's bytes are appended here
    int64_t maxFiles = 0;                     // stop after this many files; 0: no limit
    double maxSeconds = 0.0;                  // stop after this long; 0: until stopped
    int32_t pollMilliseconds = 20;            // pause between two looks for the file
    std::string metaFolder;                   // where each file's metadata go; empty: not taken
    bool quiet = false;                       // print only the summary
    bool help = false;
    bool version = false;
};

// Reads the command line; false with a one-line `problem` when it is refused.
bool ParseConsumerOptions(int argc, char** argv, ConsumerOptions& options, std::string& problem);

extern const char* const kConsumerUsage;
