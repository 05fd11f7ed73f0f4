#pragma once

#include <cstdint>

// The acquisition's fixed shape. The program's readers and replay share it, so that replay
// decodes and decimates a recorded stream exactly as the program did.
inline constexpr int32_t kRingSamples = 4096;  // decimated samples the ring keeps
inline constexpr double kInputRate = 2500.0;   // frames per second the microcontroller sends
inline constexpr int32_t kInputChannels = 2;   // values per frame, whatever the display shows

// Resets the frame decoder and configures decimatingBuffer from the settings: their
// decimation and centre frequency, complex above 0 Hz. False when the buffer refused them.
bool PrepareAcquisition();
