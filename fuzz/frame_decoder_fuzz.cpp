// The frame decoder feeding the decimating buffer, in every mode the options can select:
// arbitrary serial bytes in arbitrary slices, with the chunk size and the signed mode changed
// between slices (as a forwarded command line does), and reads through a cursor between them.
//
// Checked after every step: the buffer's cursor protocol and counts; in pass-through mode
// every sample read equals the frame of the same number decoded straight from the bytes; in
// the filtering modes every component is finite and within the cascade's gain bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/settings.h"
#include "dsp/decimation_planner.h"
#include "dsp/filter_coefficients.h"
#include "dsp/sound_decimating_buffer.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_frames.h"
#include "serial/frame_decoder.h"

namespace {

constexpr double kInputRate = 2500.0;
constexpr int32_t kLargestRing = 4096;
constexpr int32_t kLargestRead = 2048;
// The oscillator's phase grows without bound above the input rate (2 pi is taken off once per
// step); below this centre frequency it stays finite for longer than any run (over 10^10
// samples). Beyond it, or for an infinite or NaN frequency, the mixed samples may be NaN.
constexpr double kLargestBoundedFrequency = 1e300;
// At most this many decoded samples wait in the staging array at any time.
constexpr int64_t kLargestStaged = kStagingCapacity / 2;

struct Configuration {
    int32_t ringSamples;
    int32_t decimation;
    double centerFrequency;
};

struct PlanFacts {
    int32_t decimation;
    // The largest magnitude a component can reach: the input's largest magnitude times each
    // stage's sum of absolute taps (mixing by a unit phasor does not raise it).
    double gainBound;
};

PlanFacts FactsOfPlan(int32_t requestedDecimation) {
    DecimatorStage plan[kMaxDecimatorStages];
    PlanDecimationStages(plan, kMaxDecimatorStages, requestedDecimation > 0 ? requestedDecimation : 1);
    PlanFacts facts{1, 32768.0};
    for (const DecimatorStage& stage : plan) {
        if (stage.ratio <= 1) continue;
        const double* taps = stage.ratio == 2 ? decimateBy2Coefficients : decimateBy3Coefficients;
        double sum = 0.0;
        for (int t = 0; t < kFilterTaps; ++t)
            sum += std::fabs(taps[t]);
        facts.decimation *= stage.ratio;
        facts.gainBound *= sum;
    }
    facts.gainBound *= 1.0 + 1e-9;
    return facts;
}

class Session {
public:
    explicit Session(const Configuration& configuration)
        : complexMode(configuration.centerFrequency > 0.0),
          boundedPhase(std::fabs(configuration.centerFrequency) <= kLargestBoundedFrequency),
          plan(FactsOfPlan(configuration.decimation)) {
        // Each input is one run of the program from its start: the buffer's oscillator phase
        // carries over an Init, so a fresh instance keeps the inputs independent.
        decimatingBuffer.~CSoundDecimatingBuffer();
        new (&decimatingBuffer) CSoundDecimatingBuffer();
        // As the launch of acquisition does: the mode follows the centre frequency, and the
        // decoder always delivers two channels.
        FUZZ_CHECK(decimatingBuffer.Init(configuration.ringSamples, kInputRate, configuration.decimation,
                                         configuration.centerFrequency, complexMode, 2));
        ResetFrameDecoder();
        frameDecoder.runningPeak[0] = 0.0;
        frameDecoder.runningPeak[1] = 0.0;
        passThrough = !complexMode && plan.decimation == 1;
        reference.Restart(passThrough);
        capacity = decimatingBuffer.GetBufferSizeInSamples();
        components = decimatingBuffer.GetComponentsPerSample();
        FUZZ_CHECK(capacity == configuration.ringSamples);
        FUZZ_CHECK(components == (complexMode ? 4 : 2));
        destination.resize(static_cast<size_t>(kLargestRead) * components);
    }

    void Feed(const std::vector<uint8_t>& bytes, int repeats) {
        const bool signedMode = LoadSignedSamples() != 0;
        for (int r = 0; r < repeats; ++r) {
            DecodeSerialBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
            reference.Feed(bytes.data(), bytes.size(), signedMode);
            CheckCounts();
            CheckPeaks();
        }
    }

    void Read(int32_t maxSamples) {
        const int64_t before = cursor;
        const int64_t count = decimatingBuffer.GetTotalSampleCount();
        const int32_t available = decimatingBuffer.GetSamplesAvailable(cursor);
        const int32_t taken = decimatingBuffer.ReadSamples(maxSamples, cursor, destination.data());

        // The cursor only moves through reads, so it is never ahead of the count.
        FUZZ_CHECK(taken >= 0 && taken <= maxSamples);
        FUZZ_CHECK(taken == (available < maxSamples ? available : maxSamples));
        FUZZ_CHECK(cursor >= before && cursor <= count);
        const int64_t oldestKept = count > capacity ? count - capacity : 0;
        FUZZ_CHECK(cursor - taken >= oldestKept);
        FUZZ_CHECK(cursor - taken == (before > oldestKept ? before : oldestKept));
        CheckSamples(cursor - taken, taken);
    }

private:
    void CheckCounts() const {
        const int64_t count = decimatingBuffer.GetTotalSampleCount();
        FUZZ_CHECK(count >= lastCount);
        lastCount = count;
        // Each stage emits one value per `ratio` inputs, so the ring holds every completed
        // chunk's frames divided by the decimation; only the staged frames are still to come.
        const int64_t framesEntered = count * plan.decimation;
        const int64_t frames = reference.FrameCount();
        FUZZ_CHECK(framesEntered <= frames);
        FUZZ_CHECK(frames - framesEntered <= kLargestStaged + plan.decimation);
        const int32_t available = decimatingBuffer.GetSamplesAvailable(cursor);
        FUZZ_CHECK(available >= 0 && available <= capacity);
    }

    void CheckPeaks() const {
        for (int channel = 0; channel < 2; ++channel) {
            const double peak = acquisitionState.peakLevel[channel].load();
            FUZZ_CHECK(peak >= 0.0 && peak <= 32768.0);
        }
    }

    void CheckSamples(int64_t first, int32_t taken) const {
        for (int32_t i = 0; i < taken; ++i) {
            const double* sample = destination.data() + static_cast<size_t>(i) * components;
            for (int32_t c = 0; c < components; ++c) {
                if (passThrough) {
                    FUZZ_CHECK(sample[c] == reference.Component(first + i, c));
                } else {
                    FUZZ_CHECK(!boundedPhase || std::isfinite(sample[c]));
                    FUZZ_CHECK(!std::isfinite(sample[c]) || std::fabs(sample[c]) <= plan.gainBound);
                }
            }
        }
    }

    const bool complexMode;
    const bool boundedPhase;
    const PlanFacts plan;
    bool passThrough = false;
    int32_t capacity = 0;
    int32_t components = 0;
    int64_t cursor = 0;
    mutable int64_t lastCount = 0;
    // Kept from input to input: their storage is reused, their contents restarted.
    static ReferenceFrames reference;
    static std::vector<double> destination;
};

ReferenceFrames Session::reference;
std::vector<double> Session::destination;

Configuration DrawConfiguration(FuzzedDataProvider& input) {
    Configuration configuration{};
    configuration.ringSamples = input.ConsumeIntegralInRange<int32_t>(1, kLargestRing);
    // Mostly within the option's range (1 to 3^12), sometimes beyond it either way.
    configuration.decimation = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(1, 531441)
                                                   : input.ConsumeIntegral<int32_t>();
    // "/fc" takes any real, including the ones strtod reads from "inf" and "nan".
    configuration.centerFrequency = input.ConsumeBool()
                                        ? input.ConsumeFloatingPointInRange<double>(-5000.0, 5000.0)
                                        : input.ConsumeFloatingPoint<double>();
    return configuration;
}

enum class Step : uint8_t {
    kFeed,
    kFeedRepeated,
    kRead,
    kChangeChunk,
    kToggleSigned,
    kMaxValue = kToggleSigned
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    acquisitionState.chunkSize.store(input.ConsumeIntegralInRange<int32_t>(256, 4096));
    StoreSignedSamples(input.ConsumeBool() ? 1 : 0);
    Session session(DrawConfiguration(input));

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeEnum<Step>()) {
            case Step::kFeed:
                session.Feed(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 256)), 1);
                break;
            case Step::kFeedRepeated: {
                // A short pattern many times over: long streams, flushes and ring wraps from a
                // small input.
                const int repeats = input.ConsumeIntegralInRange<int>(1, 16);
                session.Feed(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64)),
                             repeats);
                break;
            }
            case Step::kRead:
                session.Read(input.ConsumeIntegralInRange<int32_t>(0, kLargestRead));
                break;
            case Step::kChangeChunk:
                // As a forwarded "/chunk" does: any value the option accepts.
                acquisitionState.chunkSize.store(input.ConsumeIntegralInRange<int32_t>(256, 4096));
                break;
            case Step::kToggleSigned:
                StoreSignedSamples(LoadSignedSamples() != 0 ? 0 : 1);
                break;
        }
    }
    return 0;
}
