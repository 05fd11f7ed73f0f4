#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/pty_endpoint.h"

// A line that never waits for its reader, as a UART overruns when nobody takes its bytes: what
// the pty cannot take now is dropped, whole frames at a time (a frame the pty took in part is
// finished before any other), and each run of dropped frames is reported as
// "dropped FIRST COUNT" with FIRST the frame's number in the schedule. Every byte the pty took
// goes to the copy.
class OverrunLine {
public:
    OverrunLine(PtyEndpoint& pty, std::FILE* copy, std::FILE* drops) : pty(pty), copy(copy), drops(drops) {}

    // Sends the frames (4 bytes each) numbered from `firstFrame`; false when the pty or a file
    // failed. `bytesSent` grows by the bytes the pty took.
    bool Send(const std::vector<uint8_t>& frames, int64_t firstFrame, int64_t& bytesSent);
    // Reports the run of dropped frames still open; false when the report failed.
    bool Finish();

private:
    bool Write(const uint8_t* bytes, size_t count, size_t& taken, int64_t& bytesSent);
    bool Drop(int64_t first, int64_t count);

    PtyEndpoint& pty;
    std::FILE* copy;
    std::FILE* drops;
    // The rest of a frame the pty took in part.
    std::vector<uint8_t> unfinished;
    int64_t dropFirst = 0;
    int64_t dropCount = 0;
};
