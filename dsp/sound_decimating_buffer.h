#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

inline constexpr int kMaxDecimatorStages = 12;
inline constexpr int kFilterTaps = 25;

struct ComplexValue {
    double re;
    double im;
};

// One /2 or /3 stage of one channel's chain (ratio 1: inactive, passes values through).
struct DecimatorStage {
    int32_t ratio;
    int32_t counter;
    ComplexValue delayLine[kFilterTaps];
    ComplexValue* newest;
    const double* coefficients;
};

// Decimates one or two input channels through chains of 25-tap FIR stages (optionally
// after a complex mix-down) and keeps the results in a ring that readers drain through
// cursors of their own. One thread enters samples; readers may run on another.
class CSoundDecimatingBuffer {
public:
    CSoundDecimatingBuffer();
    virtual ~CSoundDecimatingBuffer();

    CSoundDecimatingBuffer(const CSoundDecimatingBuffer&) = delete;
    CSoundDecimatingBuffer& operator=(const CSoundDecimatingBuffer&) = delete;

    bool Init(int32_t bufferSizeInSamples, double inputRate, int32_t decimation, double centerFreq,
              bool complexMode, int32_t channelCount);
    int32_t EnterSamples(const double* samples, int32_t count);

    double GetDecimatedSampleRate(int32_t channel) const;
    int32_t GetComponentsPerSample() const;
    int64_t GetTotalSampleCount() const;
    int32_t GetBufferSizeInSamples() const;
    int32_t GetSamplesAvailable(int64_t cursor) const;
    int32_t ReadSamples(int32_t maxSamples, int64_t& cursor, double* destination);

private:
    DecimatorStage stages[2][kMaxDecimatorStages];
    double inputSampleRate;
    int32_t totalDecimation;
    int32_t bufferLength;
    double* buffer;
    std::atomic<int64_t> sampleCount;
    int32_t channels;
    int32_t componentsPerSample;
    bool isComplex;
    double centerFrequency;
    double oscillatorPhase;
    std::mutex mutex;
};

extern CSoundDecimatingBuffer decimatingBuffer;
