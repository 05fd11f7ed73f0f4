// The product's cascade side by side with the same plan built from liquid-dsp (float
// firdecim_rrrf stages; for the mixing path its NCO and firdecim_crcf stages), two channels fed
// in the decoder's chunk size. Rates are input samples per second per channel; after the runs
// a table gives each of ours as a ratio to liquid-dsp measured in this same process (with
// --benchmark_repetitions, from the medians), and as a fraction of the core's peak rate of
// double multiplies and adds, measured after the runs by a small kernel of its own. Only the
// filters' arithmetic counts: a multiply and an add per tap and lane.

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/liquid_cascade.h"
#include "bench/peak_rate.h"
#include "dsp/decimation_planner.h"
#include "dsp/sound_decimating_buffer.h"
#include "dsp/stage_filter.h"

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

// Multiplies and adds per input sample of one lane: each stage's taps, once per output, at its
// share of the input rate.
double FilterOperationsPerSample(int32_t decimation) {
    DecimatorStage plan[kMaxDecimatorStages];
    PlanDecimationStages(plan, kMaxDecimatorStages, decimation);
    double operations = 0.0;
    double share = 1.0;
    for (const DecimatorStage& stage : plan) {
        if (stage.ratio <= 1) continue;
        share /= stage.ratio;
        operations += 2.0 * kFilterTaps * share;
    }
    return operations;
}

// `peak` is zero where it was not measured.
void PrintRatios(const std::map<std::string, double>& rates, double peak) {
    struct Pair {
        const char* label;
        const char* ours;
        const char* liquid;
        int32_t lanes;  // filtered per input sample: one per channel, or I and Q per channel
    } pairs[] = {{"real", "BM_OursReal", "BM_LiquidReal", 2},
                 {"mixing", "BM_OursMixing", "BM_LiquidMixing", 4}};
    std::printf("\n%-8s %10s %16s %16s %8s %9s\n", "path", "decimation", "ours [M/s]", "liquid-dsp [M/s]",
                "ratio", "of peak");
    for (const Pair& pair : pairs) {
        for (const char* decimation : {"96", "2592"}) {
            const std::string suffix = std::string("/decimation:") + decimation;
            const auto ours = rates.find(pair.ours + suffix);
            const auto liquid = rates.find(pair.liquid + suffix);
            if (ours == rates.end() || liquid == rates.end()) continue;
            const double operations = ours->second * pair.lanes *
                                      FilterOperationsPerSample(static_cast<int32_t>(std::stoi(decimation)));
            std::printf("%-8s %10s %16.1f %16.1f %7.2fx", pair.label, decimation, ours->second / 1e6,
                        liquid->second / 1e6, ours->second / liquid->second);
            if (peak > 0.0) std::printf(" %8.1f%%", 100.0 * operations / peak);
            std::printf("\n");
        }
    }
    if (peak > 0.0) {
        std::printf("peak: %.1f G double multiplies and adds per second (256-bit vectors, not fused)\n",
                    peak / 1e9);
    }
}

double PeakWhereMeasurable() {
#ifdef VELMAR_STAGE_FILTER_AVX
    if (!StageFilterUsesAvx()) return 0.0;
#endif
    return MeasurePeakMultipliesAndAdds();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    PrintRatios(collector.rates, PeakWhereMeasurable());
    return 0;
}
