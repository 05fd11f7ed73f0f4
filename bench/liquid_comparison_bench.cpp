// The product's cascade side by side with the same plan built from liquid-dsp (float
// firdecim_rrrf stages; for the mixing path its NCO and firdecim_crcf stages), two channels fed
// in the decoder's chunk size. Rates are input samples per second per channel; after the runs
// a table gives each of ours as a ratio to liquid-dsp measured in this same process (with
// --benchmark_repetitions, from the medians).

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/liquid_cascade.h"
#include "dsp/sound_decimating_buffer.h"

namespace {

constexpr double kInputRate = 2500.0;
constexpr double kCenterFrequency = 437.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr int32_t kChunkSamples = 1025;
constexpr int32_t kChunks = 256;
constexpr int64_t kSamplesPerPass = static_cast<int64_t>(kChunkSamples) * kChunks;

const std::vector<double>& Input() {
    static const std::vector<double> samples = [] {
        std::vector<double> values(2 * static_cast<size_t>(kSamplesPerPass));
        uint32_t state = 7u;
        for (double& value : values) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<double>(state >> 20) * 8.0;
        }
        return values;
    }();
    return samples;
}

const std::vector<float>& InputAsFloat() {
    static const std::vector<float> samples(Input().begin(), Input().end());
    return samples;
}

int32_t Decimation(const benchmark::State& state) {
    return static_cast<int32_t>(state.range(0));
}

void Ours(benchmark::State& state, bool complexMode) {
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    buffer->Init(4096, kInputRate, Decimation(state), complexMode ? kCenterFrequency : 0.0, complexMode, 2);
    const std::vector<double>& input = Input();
    for (auto _ : state) {
        for (int32_t chunk = 0; chunk < kChunks; ++chunk) {
            buffer->EnterSamples(&input[2 * static_cast<size_t>(chunk) * kChunkSamples], kChunkSamples);
        }
    }
    benchmark::DoNotOptimize(buffer->GetTotalSampleCount());
    state.SetItemsProcessed(state.iterations() * kSamplesPerPass);
}

void BM_OursReal(benchmark::State& state) {
    Ours(state, false);
}
void BM_OursMixing(benchmark::State& state) {
    Ours(state, true);
}

void BM_LiquidReal(benchmark::State& state) {
    DecimatorStage plan[kMaxDecimatorStages];
    PlanDecimationStages(plan, kMaxDecimatorStages, Decimation(state));
    LiquidRealChain chains[2] = {{plan, kChunkSamples}, {plan, kChunkSamples}};
    std::vector<float> channel(kChunkSamples);
    const std::vector<float>& input = InputAsFloat();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int32_t chunk = 0; chunk < kChunks; ++chunk) {
            const float* frames = &input[2 * static_cast<size_t>(chunk) * kChunkSamples];
            for (int ch = 0; ch < 2; ++ch) {
                for (int32_t i = 0; i < kChunkSamples; ++i)
                    channel[static_cast<size_t>(i)] = frames[2 * i + ch];
                if (chains[ch].Run(channel.data(), kChunkSamples) > 0) sink += chains[ch].Output()[0];
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kSamplesPerPass);
}

void BM_LiquidMixing(benchmark::State& state) {
    DecimatorStage plan[kMaxDecimatorStages];
    PlanDecimationStages(plan, kMaxDecimatorStages, Decimation(state));
    LiquidComplexChain chains[2] = {{plan, kChunkSamples}, {plan, kChunkSamples}};
    nco_crcf oscillator = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(oscillator, static_cast<float>(kTwoPi * kCenterFrequency / kInputRate));
    std::vector<liquid_float_complex> mixed[2] = {std::vector<liquid_float_complex>(kChunkSamples),
                                                  std::vector<liquid_float_complex>(kChunkSamples)};
    const std::vector<float>& input = InputAsFloat();
    float sink = 0.0f;
    for (auto _ : state) {
        for (int32_t chunk = 0; chunk < kChunks; ++chunk) {
            const float* frames = &input[2 * static_cast<size_t>(chunk) * kChunkSamples];
            for (int32_t i = 0; i < kChunkSamples; ++i) {
                liquid_float_complex turn;
                nco_crcf_cexpf(oscillator, &turn);
                mixed[0][static_cast<size_t>(i)] = frames[2 * i] * turn;
                mixed[1][static_cast<size_t>(i)] = frames[2 * i + 1] * turn;
                nco_crcf_step(oscillator);
            }
            for (int ch = 0; ch < 2; ++ch) {
                if (chains[ch].Run(mixed[ch].data(), kChunkSamples) > 0)
                    sink += chains[ch].Output()[0].real();
            }
        }
    }
    nco_crcf_destroy(oscillator);
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kSamplesPerPass);
}

void Decimations(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("decimation")->Arg(96)->Arg(2592)->Unit(benchmark::kMillisecond);
}

// liquid-dsp first: its rates are the baselines of the ratios.
BENCHMARK(BM_LiquidReal)->Apply(Decimations);
BENCHMARK(BM_OursReal)->Apply(Decimations);
BENCHMARK(BM_LiquidMixing)->Apply(Decimations);
BENCHMARK(BM_OursMixing)->Apply(Decimations);

// Passes every run to the console and keeps its rate for the closing table.
class RateCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark; other aggregates are skipped.
            if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) rates[run.run_name.str()] = rate->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void PrintRatios(const std::map<std::string, double>& rates) {
    struct Pair {
        const char* label;
        const char* ours;
        const char* liquid;
    } pairs[] = {{"real", "BM_OursReal", "BM_LiquidReal"}, {"mixing", "BM_OursMixing", "BM_LiquidMixing"}};
    std::printf("\n%-8s %10s %16s %16s %8s\n", "path", "decimation", "ours [M/s]", "liquid-dsp [M/s]",
                "ratio");
    for (const Pair& pair : pairs) {
        for (const char* decimation : {"96", "2592"}) {
            const std::string suffix = std::string("/decimation:") + decimation;
            const auto ours = rates.find(pair.ours + suffix);
            const auto liquid = rates.find(pair.liquid + suffix);
            if (ours == rates.end() || liquid == rates.end()) continue;
            std::printf("%-8s %10s %16.1f %16.1f %7.2fx\n", pair.label, decimation, ours->second / 1e6,
                        liquid->second / 1e6, ours->second / liquid->second);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    PrintRatios(collector.rates);
    return 0;
}
