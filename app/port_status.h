#pragma once

#include <cstddef>

// Once per tick of the 100 ms cycle, whether the program transfers or not: while the serial
// port is not open (missing at the launch, or gone during the run) the status says so, naming
// the port and the system's reason; once it opens, that status clears. True when the status
// or its reason changed, so that the panel shows it even while nothing is transferred.
bool ReportPortState();

// Room for the port's line with the longest port name and system message, terminator included.
inline constexpr size_t kPortStateTextSize = 384;

// The port's line of the information box: "Serial port: COM3, open", or "Serial port: COM3,
// not open (<system's reason>)" with the reason of the latest failed open or read.
void DescribePortState(char (&text)[kPortStateTextSize]);
