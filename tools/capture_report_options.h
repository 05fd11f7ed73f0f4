#pragma once

#include <cstdint>
#include <string>

// What capture_report is asked to analyse, and how the program was set up when it captured.
struct ReportOptions {
    std::string captureFile;       // the consumer's capture: every handed-over file, in order; or
                                   // either file of a SigMF recording, which describes itself
    std::string arrivalLog;        // the consumer's output with a time before each line; empty: none
    std::string plotDataPrefix;    // where to write the data for the plot; empty: no plot data
    int32_t formatCode = 2;        // the program's /dt format code: 1, 2, 5 or 6
    int32_t decimation = 1;        // the program's /dec
    double centerFrequency = 0.0;  // the program's /fc
    double stretchSeconds = 0.2;   // length of the stretch of samples written for the plot
    bool sigmf = false;  // the capture is a SigMF recording (its name ends .sigmf-meta or .sigmf-data)
    bool help = false;
    bool version = false;
};

// Reads the command line; false with a one-line `problem` when it is refused.
bool ParseReportOptions(int argc, char** argv, ReportOptions& options, std::string& problem);

extern const char* const kReportUsage;
