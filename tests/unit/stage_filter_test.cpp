#include "dsp/stage_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/filter_coefficients.h"
#ifdef VELMAR_STAGE_FILTER_AVX
#include "dsp/stage_filter_avx.h"
#endif

namespace {

using StageFilter = void (*)(const double*, int32_t, int32_t, int32_t, const double*, double*);

// The plain loop: lane by lane, the taps summed in order from 0.0.
std::vector<double> ScalarOutputs(const double* firstNewest, int32_t lanes, int32_t emissions, int32_t ratio,
                                  const double* coefficients) {
    std::vector<double> outputs;
    for (int32_t k = 0; k < emissions; ++k) {
        const double* newest = firstNewest + k * ratio * lanes;
        for (int32_t lane = 0; lane < lanes; ++lane) {
            double sum = 0.0;
            for (int32_t t = 0; t < kFilterTaps; ++t)
                sum += newest[lane - t * lanes] * coefficients[t];
            outputs.push_back(sum);
        }
    }
    return outputs;
}

struct FormCase {
    const char* name;
    StageFilter filter;
    bool needsAvx;
};

TEST(StageFilterTest, EveryFormMatchesThePlainLoopBitForBit) {
    const FormCase forms[] = {{"baseline", FilterStageBaseline, false},
#ifdef VELMAR_STAGE_FILTER_AVX
                              {"avx", FilterStageAvx, true},
#endif
                              {"dispatched", FilterStage, false}};
    // Frames of random-looking values with mixed signs and magnitudes, enough for 60 outputs
    // of ratio 3 plus the 24 frames of history before the first.
    constexpr int32_t kMaxEmissions = 60;
    std::vector<double> frames(static_cast<size_t>((kFilterTaps + 3 * kMaxEmissions) * 4));
    uint32_t state = 2024u;
    for (double& value : frames) {
        state = state * 1664525u + 1013904223u;
        value = (static_cast<double>(state >> 8) - 8388608.0) * 0.0123;
    }
    // A second pass with a few infinities and NaNs among the frames: every form must carry
    // them exactly as the plain loop does (no product left out or added).
    std::vector<double> nonFinite = frames;
    for (size_t i = 37; i < nonFinite.size(); i += 211)
        nonFinite[i] = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                  : (i % 3 == 1 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    for (const std::vector<double>* input : {&frames, &nonFinite}) {
        for (const FormCase& form : forms) {
            if (form.needsAvx && !StageFilterUsesAvx()) continue;
            SCOPED_TRACE(form.name);
            SCOPED_TRACE(input == &frames ? "finite" : "with infinities and NaNs");
            for (int32_t lanes : {1, 2, 3, 4}) {
                for (int32_t ratio : {2, 3}) {
                    const double* coefficients =
                        ratio == 2 ? decimateBy2Coefficients : decimateBy3Coefficients;
                    // Every count up to a few whole groups, so that the grouped loop and the rest
                    // after it are both checked at every split.
                    for (int32_t emissions = 0; emissions <= kMaxEmissions; ++emissions) {
                        const double* firstNewest = input->data() + (kFilterTaps - 1) * lanes;
                        const std::vector<double> expected =
                            ScalarOutputs(firstNewest, lanes, emissions, ratio, coefficients);
                        std::vector<double> actual(expected.size() + 1, -7.0);
                        form.filter(firstNewest, lanes, emissions, ratio, coefficients, actual.data());
                        ASSERT_TRUE(expected.empty() || std::memcmp(actual.data(), expected.data(),
                                                                    sizeof(double) * expected.size()) == 0)
                            << "lanes " << lanes << " ratio " << ratio << " emissions " << emissions;
                        ASSERT_EQ(actual.back(), -7.0) << "wrote past its outputs";
                    }
                }
            }
        }
    }
}

}  // namespace
