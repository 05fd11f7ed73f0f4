#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dsp/decimator_stage.h"
#include "dsp/output_instant.h"
#include "dsp/stage_chain.h"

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
    // True when each channel yields an I and a Q component (mixed down), false for real values.
    bool IsComplex() const { return isComplex; }
    int64_t GetTotalSampleCount() const;
    // Samples the earlier launches made (each Init starts the count above again): with it, the
    // samples made since the program started.
    int64_t GetSamplesMadeBefore() const;
    // The input sample each output (counted as GetTotalSampleCount counts them) stands for.
    OutputInstant GetOutputInstant() const;
    int32_t GetBufferSizeInSamples() const;
    // Samples from `sampleNumber` on are held back from the readers (they stay in the ring, and
    // the writer may overwrite them) until a later call moves the limit; kNoReadLimit lifts it.
    // Init lifts it too.
    static constexpr int64_t kNoReadLimit = INT64_MAX;
    void HoldBackFrom(int64_t sampleNumber);
    int32_t GetSamplesAvailable(int64_t cursor) const;
    int32_t ReadSamples(int32_t maxSamples, int64_t& cursor, double* destination);

private:
    bool PrepareRing(int32_t bufferSizeInSamples, int32_t previousLength);
    int32_t WriteIndexAtCount() const;
    void StoreFrames(const double* frames, int32_t frameCount, int32_t& writeIndex);
    void EnterPassThrough(const double* samples, int32_t count, int32_t& writeIndex);
    void EnterDecimating(const double* samples, int32_t count, int32_t& writeIndex);
    void EnterMixing(const double* samples, int32_t count, int32_t& writeIndex);

    // Both channels run through one chain side by side: they always share the planned layout
    // and emit for the same input samples.
    StageChain chain;
    double inputSampleRate;
    int32_t totalDecimation;
    int32_t bufferLength;
    double* buffer;
    std::atomic<int64_t> sampleCount;
    std::atomic<int64_t> readLimit{kNoReadLimit};
    std::atomic<int64_t> samplesMadeBefore;
    int32_t channels;
    int32_t componentsPerSample;
    bool isComplex;
    double centerFrequency;
    double oscillatorPhase;
    std::mutex mutex;
    // Scratch of the mixing path: the oscillator's phase, sin and cos for each sample of a block.
    double blockPhases[StageChain::kBlockFrames];
    double blockSines[StageChain::kBlockFrames];
    double blockCosines[StageChain::kBlockFrames];
};

extern CSoundDecimatingBuffer decimatingBuffer;
