/*
 * Takes in blocks of samples and keeps the results in a ring of doubles that each reader drains at
 * its own pace. Init must come first: it plans the stages, sizes the ring and sets up the chain.
 * EnterSamples then picks one of three paths by mode. Storing frames advances sampleCount, a
 * running total from which the write position, the fill level and a reader's lag are derived;
 * cursors count samples on the same scale. Entering and reading share the mutex, while the plain
 * count getters read atomics without it.
 */
#include "dsp/sound_decimating_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/decimation_planner.h"

CSoundDecimatingBuffer decimatingBuffer;

CSoundDecimatingBuffer::CSoundDecimatingBuffer()
    : inputSampleRate(0.0),
      totalDecimation(1),
      bufferLength(0),
      buffer(nullptr),
      sampleCount(0),
      samplesMadeBefore(0),
      channels(0),
      componentsPerSample(0),
      isComplex(false),
      centerFrequency(0.0),
      oscillatorPhase(0.0) {}

CSoundDecimatingBuffer::~CSoundDecimatingBuffer() {
    delete[] buffer;
}

bool CSoundDecimatingBuffer::Init(int32_t bufferSizeInSamples, double inputRate, int32_t decimation,
                                  double centerFreq, bool complexMode, int32_t channelCount) {
    const int32_t previousLength = bufferLength;
    // A length of zero marks the ring as unusable, so EnterSamples refuses input if PrepareRing
    // fails. The old length is kept aside so that a ring of equal size can be reused.
    bufferLength = 0;
    channels = channelCount < 1 ? 1 : (channelCount > 2 ? 2 : channelCount);
    inputSampleRate = inputRate;
    centerFrequency = centerFreq;

    // One plan serves both channels: they run side by side through the same chain.
    DecimatorStage plan[kMaxDecimatorStages];
    totalDecimation = PlanDecimationStages(plan, kMaxDecimatorStages, decimation > 0 ? decimation : 1);
    if (totalDecimation < 1) totalDecimation = 1;

    // The mode must be set before PrepareRing, which derives componentsPerSample from it, and the
    // chain configured after, since that figure is its lane count.
    isComplex = complexMode;
    const bool ready = PrepareRing(bufferSizeInSamples, previousLength);
    chain.Configure(plan, kMaxDecimatorStages, componentsPerSample);
    return ready;
}

bool CSoundDecimatingBuffer::PrepareRing(int32_t bufferSizeInSamples, int32_t previousLength) {
    // The finished run's count moves into samplesMadeBefore as counting restarts: after runs of
    // 500 and 300 samples it holds 800.
    samplesMadeBefore.fetch_add(sampleCount.exchange(0, std::memory_order_acq_rel), std::memory_order_acq_rel);
    readLimit.store(kNoReadLimit, std::memory_order_release);
    componentsPerSample = isComplex ? 2 * channels : channels;

    // A size the ring cannot index in 32 bits is refused like a failed allocation.
    const int64_t newLength = static_cast<int64_t>(bufferSizeInSamples) * componentsPerSample;
    const bool sizeValid = bufferSizeInSamples > 0 && newLength <= INT32_MAX;
    // Lengths are compared in doubles, not samples: 1000 stereo real samples and 1000 mono complex
    // ones both need 2000, so the same memory serves.
    if (sizeValid && buffer != nullptr && previousLength == newLength) {
        bufferLength = previousLength;
        return true;
    }
    // The old ring is freed before the new one is requested, so the two never coexist. A refused
    // size or failed allocation leaves buffer null and bufferLength at zero.
    delete[] buffer;
    buffer = sizeValid ? new (std::nothrow) double[static_cast<size_t>(newLength)] : nullptr;
    if (buffer == nullptr) return false;
    bufferLength = static_cast<int32_t>(newLength);
    return true;
}

// Returns 1 when the block was taken and 0 when it was refused, not a number of samples.
int32_t CSoundDecimatingBuffer::EnterSamples(const double* samples, int32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count <= 0 || bufferLength <= 0 || channels <= 0) return 0;

    int32_t writeIndex = WriteIndexAtCount();
    // Tested first, so complex mode takes the mixing path even at a total decimation of 1.
    if (isComplex) {
        EnterMixing(samples, count, writeIndex);
    } else if (totalDecimation > 1) {
        EnterDecimating(samples, count, writeIndex);
    } else {
        EnterPassThrough(samples, count, writeIndex);
    }
    return 1;
}

int32_t CSoundDecimatingBuffer::WriteIndexAtCount() const {
    // With 4 components and a ring of 4000 doubles, a count of 1005 gives 4020 % 4000 = 20.
    const int64_t index = sampleCount.load(std::memory_order_relaxed) * componentsPerSample % bufferLength;
    return index >= 0 && index < bufferLength ? static_cast<int32_t>(index) : 0;
}

void CSoundDecimatingBuffer::StoreFrames(const double* frames, int32_t frameCount, int32_t& writeIndex) {
    // The write index is a whole number of samples into the ring, and the ring holds a whole
    // number of samples, so a sample never straddles its end.
    int64_t remaining = static_cast<int64_t>(frameCount) * componentsPerSample;
    // Copies up to the ring's end, then goes on from its start: in a ring of 4000 doubles, 5
    // frames of 4 entered at index 3992 split into runs of 8 and 12.
    while (remaining > 0) {
        const int32_t room = bufferLength - writeIndex;
        const int32_t run = remaining < room ? static_cast<int32_t>(remaining) : room;
        std::memcpy(buffer + writeIndex, frames, sizeof(double) * static_cast<size_t>(run));
        frames += run;
        remaining -= run;
        writeIndex += run;
        if (writeIndex == bufferLength) writeIndex = 0;
    }
    // Published only now that every component it covers is in the ring.
    sampleCount.store(sampleCount.load(std::memory_order_relaxed) + frameCount, std::memory_order_release);
}

void CSoundDecimatingBuffer::EnterPassThrough(const double* samples, int32_t count, int32_t& writeIndex) {
    StoreFrames(samples, count, writeIndex);
}

int32_t CSoundDecimatingBuffer::GetComponentsPerSample() const {
    return componentsPerSample;
}

OutputInstant CSoundDecimatingBuffer::GetOutputInstant() const {
    int32_t ratios[kMaxDecimatorStages];
    // Indexes past the active stages report a ratio of 1, so the whole array is filled.
    for (int32_t s = 0; s < kMaxDecimatorStages; ++s)
        ratios[s] = chain.StageRatio(s);
    return OutputInstantOfStages(ratios, kMaxDecimatorStages);
}

int64_t CSoundDecimatingBuffer::GetTotalSampleCount() const {
    return sampleCount.load(std::memory_order_acquire);
}

int64_t CSoundDecimatingBuffer::GetSamplesMadeBefore() const {
    return samplesMadeBefore.load(std::memory_order_acquire);
}

int32_t CSoundDecimatingBuffer::GetBufferSizeInSamples() const {
    return componentsPerSample > 0 ? bufferLength / componentsPerSample : 0;
}

void CSoundDecimatingBuffer::HoldBackFrom(int64_t sampleNumber) {
    readLimit.store(sampleNumber, std::memory_order_release);
}

// Takes no lock and leaves the cursor alone. A lapped cursor is capped at the ring's size:
// capacity 1000, count 2500 and cursor 1000 give 1000, not 1500.
int32_t CSoundDecimatingBuffer::GetSamplesAvailable(int64_t cursor) const {
    if (componentsPerSample <= 0) return 0;
    const int64_t capacity = bufferLength / componentsPerSample;
    const int64_t count = sampleCount.load(std::memory_order_acquire);
    const int64_t pending = std::min(count, readLimit.load(std::memory_order_acquire)) - cursor;
    if (count - cursor > capacity) return static_cast<int32_t>(std::min(capacity, std::max<int64_t>(pending, 0)));
    return pending < 0 ? 0 : static_cast<int32_t>(pending);
}

// Returns -1 before Init or when the cursor was ahead of the count, and 0 when nothing may be read
// yet. The destination needs room for componentsPerSample doubles per sample taken.
int32_t CSoundDecimatingBuffer::ReadSamples(int32_t maxSamples, int64_t& cursor, double* destination) {
    std::lock_guard<std::mutex> lock(mutex);
    if (componentsPerSample <= 0) return -1;

    const int64_t count = sampleCount.load(std::memory_order_acquire);
    // With capacity 1000, count 2500 and cursor 1000, the cursor jumps to 1500. Without a ring the
    // capacity is 0, and the read ends before the modulo by bufferLength.
    const int64_t capacity = bufferLength / componentsPerSample;
    int64_t pending = count - cursor;
    if (pending >= capacity) {
        // Lapped by the writer: resume at the oldest sample the ring still holds.
        cursor = count - capacity < 0 ? 0 : count - capacity;
        pending = count - cursor;
    }
    // Happens when Init has restarted the count below an old cursor; the cursor is pulled back to
    // the count.
    if (pending < 0) {
        cursor = count;
        return -1;
    }
    // Samples held back are there, and can be overwritten, but are not read yet.
    const int64_t ready = std::min(count, readLimit.load(std::memory_order_acquire)) - cursor;
    if (ready <= 0) return 0;

    const int32_t taken = static_cast<int32_t>(ready < maxSamples ? ready : maxSamples);
    int64_t readIndex = cursor * componentsPerSample % bufferLength;
    // The % operator keeps the sign of a negative cursor, which would index before the ring.
    if (readIndex < 0) readIndex += bufferLength;
    int64_t remaining = static_cast<int64_t>(taken) * componentsPerSample;
    while (remaining > 0) {
        const int64_t room = bufferLength - readIndex;
        const int64_t run = remaining < room ? remaining : room;
        std::memcpy(destination, buffer + readIndex, sizeof(double) * static_cast<size_t>(run));
        destination += run;
        remaining -= run;
        readIndex = (readIndex + run) % bufferLength;
    }
    // A negative maxSamples copies nothing and must not move the cursor backwards.
    if (taken > 0) cursor += taken;
    return taken;
}
