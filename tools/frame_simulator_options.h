#pragma once

#include "tools/frame_signal.h"
#include "tools/frame_stream.h"

#include <cstdint>
#include <string>

// What the frame simulator is asked to do.
struct SimulatorOptions {
    std::string outputPath;  // empty: stream in real time on a new pty; "-": stdout
    std::string linkPath;    // symlink to the pty's slave side
    bool printPath = false;  // print the slave path on stdout
    std::string copyPath;    // every byte sent is also written here
    double frameRate = 2500.0;
    double speed = 1.0;            // multiple of real time (pty mode)
    double writeIntervalMs = 2.0;  // frames due are written together this often (pty mode)
    double latencyMs = 0.0;        // each write held a random 0 to this long (pty mode)
    std::string reportPath;        // where the schedule (frame 0's UTC time, the rate) is written
    int64_t frameCount = -1;       // -1: no limit (pty mode only)
    ChannelSignal channels[2];
    bool signedCoding = false;
    uint64_t seed = 1;
    LineFaults faults;
    bool waitForLineSpeed = false;
    double waitSeconds = 60.0;   // longest wait for the line speed
    double holdSeconds = 0.0;    // keep the pty open this long after the last frame
    int32_t fillByte = -1;       // sent at the frame byte rate while holding; -1: silence
    double stallSeconds = 10.0;  // give up when the line takes nothing for this long
    std::string dropsPath;       // not empty: never wait for the pty, report the frames dropped here
    bool help = false;
    bool version = false;
};

// Reads the command line; false with a one-line `problem` when it is refused.
bool ParseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, std::string& problem);

extern const char* const kSimulatorUsage;
