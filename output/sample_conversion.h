#pragma once

#include <cstdint>

// Conversions of one component value (a double on the scale of signed 16-bit integers) to
// the value a sample file stores. The lower bound is tested as "not at least", so a value
// that is not a number becomes the lower bound.

// FORMAT_INT8: x/256 + 128, clamped to 0..255, truncated.
inline uint8_t ToOffsetByte(double x) {
    double v = x * 0.00390625 + 128.0;
    if (!(v >= 0.0)) {
        v = 0.0;
    }
    if (v > 255.0) {
        v = 255.0;
    }
    return static_cast<uint8_t>(v);
}

// FORMAT_INT16: clamped to -32768..32767, truncated toward zero.
inline int16_t ToInt16(double x) {
    double v = x;
    if (!(v >= -32768.0)) {
        v = -32768.0;
    }
    if (v > 32767.0) {
        v = 32767.0;
    }
    return static_cast<int16_t>(v);
}

// FORMAT_FLOAT32: rounded to the nearest single, ties to even; not-a-number stays one.
inline float ToFloat32(double x) {
    return static_cast<float>(x);
}
