/*
 * Loads a capture and splits its interleaved values into one vector of doubles per component, with
 * the integer formats brought to a common scale so that later measurements need not know the
 * format. FindSampleFormat gives the entry for a code, ReadWholeFile the bytes, and DecodeCapture
 * combines the two. Leftover bytes and unusual values are counted beside the data, not treated as
 * errors, which leaves the verdict to the caller.
 */
#include "tools/capture_samples.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kFullScale = 32768.0;

// The codes have gaps, so the table is searched, not indexed. A new entry also needs a case in
// DecodeValue, whose default reads 8 bytes.
constexpr SampleFormat kFormats[] = {
    {1, 1, "8 bit integer"},
    {2, 2, "16 bit integer"},
    {5, 4, "32 bit float"},
    {6, 8, "64 bit float"},
};

// Starts at the highest byte, so the result does not depend on the host's byte order: hex 34 12
// becomes 0x12, then 0x1234.
uint64_t LittleEndian(const unsigned char* bytes, int32_t width) {
    uint64_t value = 0;
    for (int32_t i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The caller must provide as many readable bytes as the format's bytesPerValue. Code 1 maps bytes
// 0 to 255 onto -32768 to 32512.
double DecodeValue(const unsigned char* bytes, int32_t code) {
    switch (code) {
        case 1:
            // Offset code: 128 stands for 0, one step is 256 on the program's scale.
            return (static_cast<double>(bytes[0]) - 128.0) * 256.0;
        case 2:
            // The step through int16_t brings back the sign: bytes FF FF give 65535, then -1.
            return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(LittleEndian(bytes, 2))));
        case 5: {
            const auto bits = static_cast<uint32_t>(LittleEndian(bytes, 4));
            float value = 0.0f;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
        default: {
            const uint64_t bits = LittleEndian(bytes, 8);
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
    }
}

}  // namespace

const SampleFormat* FindSampleFormat(int32_t code) {
    for (const SampleFormat& format : kFormats) {
        if (format.code == code) {
            return &format;
        }
    }
    return nullptr;
}

// componentsPerSample must be at least 1, since the sample size is a divisor. Ten bytes of format
// 2 with two components make 4 bytes per sample, 2 samples and 2 trailing bytes.
CaptureComponents DecodeCapture(const std::vector<unsigned char>& bytes, const SampleFormat& format,
                                int32_t componentsPerSample) {
    CaptureComponents capture;
    const int64_t bytesPerSample = static_cast<int64_t>(format.bytesPerValue) * componentsPerSample;
    const int64_t samples = static_cast<int64_t>(bytes.size()) / bytesPerSample;
    capture.trailingBytes = static_cast<int64_t>(bytes.size()) - samples * bytesPerSample;
    capture.component.assign(static_cast<size_t>(componentsPerSample),
                             std::vector<double>(static_cast<size_t>(samples)));
    const unsigned char* cursor = bytes.data();
    for (int64_t i = 0; i < samples; ++i) {
        for (auto& values : capture.component) {
            const double value = DecodeValue(cursor, format.code);
            values[static_cast<size_t>(i)] = value;
            // NaN is tested by itself because it compares false with everything and would slip
            // past the range test; an infinity counts as out of range. Either way the value stays
            // in the data.
            if (std::isnan(value))
                ++capture.valuesNotANumber;
            else if (std::fabs(value) > kFullScale)
                ++capture.valuesOutOfRange;
            cursor += format.bytesPerValue;
        }
    }
    return capture;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    unsigned char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}
