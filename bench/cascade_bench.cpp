// Throughput of the acquisition's hot path: serial bytes through the frame decoder into the
// decimating buffer, the buffer's cascade alone (input samples per second per channel, two
// channels), and the mixing path's oscillator.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/portable_sincos.h"
#include "dsp/sound_decimating_buffer.h"
#include "serial/frame_decoder.h"

namespace {

constexpr double kInputRate = 2500.0;
constexpr double kCenterFrequency = 437.0;
constexpr int32_t kFrames = 1 << 18;
constexpr uint32_t kReadSize = 512;      // what one serial read delivers at most
constexpr int32_t kChunkSamples = 1025;  // what the decoder hands over at its default chunk size

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::vector<uint8_t> SerialStream() {
    std::vector<uint8_t> bytes;
    uint32_t state = 99u;
    for (int32_t i = 0; i < kFrames; ++i) {
        const uint32_t ch1 = NextRandom(state) & 0xFFF;
        const uint32_t ch2 = NextRandom(state) & 0xFFF;
        bytes.push_back(0xFF);
        bytes.push_back(static_cast<uint8_t>(ch1));
        bytes.push_back(static_cast<uint8_t>(ch2));
        bytes.push_back(static_cast<uint8_t>((ch1 >> 8) | ((ch2 >> 8) << 4)));
    }
    return bytes;
}

std::vector<double> DecodedSamples() {
    std::vector<double> samples(2 * kFrames);
    uint32_t state = 7u;
    for (double& value : samples)
        value = static_cast<double>(NextRandom(state) & 0xFFF) * 8.0;
    return samples;
}

void InitBuffer(const benchmark::State& state) {
    const bool complexMode = state.range(1) != 0;
    decimatingBuffer.Init(4096, kInputRate, static_cast<int32_t>(state.range(0)),
                          complexMode ? kCenterFrequency : 0.0, complexMode, 2);
}

void BM_DecodeAndDecimate(benchmark::State& state) {
    static const std::vector<uint8_t> stream = SerialStream();
    InitBuffer(state);
    ResetFrameDecoder();
    for (auto _ : state) {
        for (size_t offset = 0; offset < stream.size(); offset += kReadSize) {
            DecodeSerialBytes(&stream[offset], kReadSize);
        }
    }
    benchmark::DoNotOptimize(decimatingBuffer.GetTotalSampleCount());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Cascade(benchmark::State& state) {
    static const std::vector<double> samples = DecodedSamples();
    InitBuffer(state);
    for (auto _ : state) {
        for (int32_t done = 0; done + kChunkSamples <= kFrames; done += kChunkSamples) {
            decimatingBuffer.EnterSamples(&samples[2 * static_cast<size_t>(done)], kChunkSamples);
        }
    }
    benchmark::DoNotOptimize(decimatingBuffer.GetTotalSampleCount());
    state.SetItemsProcessed(state.iterations() * (kFrames / kChunkSamples) * kChunkSamples);
}

// The oscillator of the mixing path alone: the phases of one block of the recurrence, and their
// sin and cos one at a time, side by side, or from the C library (which the product does not use:
// its bits differ between C libraries). Rates are samples per second.
const std::vector<double>& OscillatorPhases() {
    static const std::vector<double> phases = [] {
        std::vector<double> values(StageChain::kBlockFrames);
        double phase = 0.0;
        for (double& value : values) {
            value = phase;
            phase += (6.283185307179586 / kInputRate) * kCenterFrequency;
            if (phase > 6.283185307179586) phase -= 6.283185307179586;
        }
        return values;
    }();
    return phases;
}

void BM_OscillatorOneAtATime(benchmark::State& state) {
    double sum = 0.0;
    for (auto _ : state) {
        for (double phase : OscillatorPhases()) {
            const SineCosine value = PortableSinCos(phase);
            sum += value.sine + value.cosine;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * StageChain::kBlockFrames);
}

void BM_OscillatorBlock(benchmark::State& state) {
    double sines[StageChain::kBlockFrames];
    double cosines[StageChain::kBlockFrames];
    for (auto _ : state) {
        PortableSinCosBlock(OscillatorPhases().data(), StageChain::kBlockFrames, sines, cosines);
        benchmark::DoNotOptimize(sines);
        benchmark::DoNotOptimize(cosines);
    }
    state.SetItemsProcessed(state.iterations() * StageChain::kBlockFrames);
}

void BM_OscillatorCLibrary(benchmark::State& state) {
    double sum = 0.0;
    for (auto _ : state) {
        for (double phase : OscillatorPhases())
            sum += std::sin(phase) + std::cos(phase);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * StageChain::kBlockFrames);
}

BENCHMARK(BM_OscillatorOneAtATime);
BENCHMARK(BM_OscillatorBlock);
BENCHMARK(BM_OscillatorCLibrary);

// Arguments: decimation, complex mode.
void Plans(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"decimation", "complex"});
    for (int64_t complexMode : {0, 1}) {
        for (int64_t decimation : {96, 2592})
            benchmark->Args({decimation, complexMode});
    }
}

BENCHMARK(BM_DecodeAndDecimate)->Apply(Plans);
BENCHMARK(BM_Cascade)->Apply(Plans);

}  // namespace

BENCHMARK_MAIN();
