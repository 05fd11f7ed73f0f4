#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The four raw sample formats the program writes, by their format code.
struct SampleFormat {
    int32_t code;
    int32_t bytesPerValue;
    const char* name;
};

// The format with that code, or nullptr for a code the program does not write.
const SampleFormat* FindSampleFormat(int32_t code);

// A capture split into its components: component[c][i] is component c of sample i, on the
// program's scale (signed 16-bit range; 8-bit files are mapped back onto it).
struct CaptureComponents {
    std::vector<std::vector<double>> component;
    int64_t trailingBytes = 0;  // bytes after the last whole sample (a cut-short capture)
    // Values a file of the format can hold but the program never writes: beyond +-32768 (its
    // scale, that of signed 16-bit integers; only the float formats reach past it), and NaN.
    int64_t valuesOutOfRange = 0;
    int64_t valuesNotANumber = 0;

    int64_t SampleCount() const { return component.empty() ? 0 : static_cast<int64_t>(component[0].size()); }
};

// Decodes raw little-endian values, componentsPerSample interleaved.
CaptureComponents DecodeCapture(const std::vector<unsigned char>& bytes, const SampleFormat& format,
                                int32_t componentsPerSample);

// Reads a whole file; false with a message in error when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
