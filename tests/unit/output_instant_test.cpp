#include "dsp/output_instant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/sound_decimating_buffer.h"

namespace {

struct InstantCase {
    int32_t decimation;
    int64_t firstInput;  // worked by hand from the plan's stages (R k + R - 13 each)
};

// 2: -11. 3: -10. 6 = 2 then 3: -11 + 2 * -10. 8 = 2, 2, 2: -11 - 22 - 44. 12 = 2, 2, 3:
// -11 - 22 + 4 * -10. 1: no stage, each output is its input.
const InstantCase kCases[] = {{1, 0}, {2, -11}, {3, -10}, {6, -31}, {8, -77}, {12, -73}};

class OutputInstantCase : public testing::TestWithParam<InstantCase> {};

// A ramp (input i has the value i) leaves a linear-phase filter as the ramp delayed by the
// filter's group delay, scaled by its gain at 0 Hz: so through the real cascade each output,
// divided by that gain, is the input index it stands for.
TEST_P(OutputInstantCase, RampThroughTheCascadeComesOutAtTheWorkedInstant) {
    const InstantCase& c = GetParam();
    auto buffer = std::make_unique<CSoundDecimatingBuffer>();
    ASSERT_TRUE(buffer->Init(8192, 2500.0, c.decimation, 0.0, false, 1));
    const OutputInstant instant = buffer->GetOutputInstant();
    EXPECT_EQ(instant.decimation, c.decimation);
    EXPECT_EQ(instant.firstInput, c.firstInput);

    // Fewer outputs than the ring holds, so that none is overwritten.
    std::vector<double> ramp(static_cast<size_t>(6000 * c.decimation));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double>(i);
    // Uneven pieces, as reads deliver them.
    for (size_t done = 0; done < ramp.size();) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(ramp.size() - done, 97 + done % 300));
        ASSERT_EQ(buffer->EnterSamples(&ramp[done], piece), 1);
        done += static_cast<size_t>(piece);
    }
    std::vector<double> out(static_cast<size_t>(buffer->GetSamplesAvailable(0)));
    int64_t cursor = 0;
    ASSERT_EQ(buffer->ReadSamples(static_cast<int32_t>(out.size()), cursor, out.data()),
              static_cast<int32_t>(out.size()));
    ASSERT_GT(out.size(), 200u);
    const size_t last = out.size() - 1;
    const double gain = (out[last] - out[last - 100]) / (100.0 * c.decimation);
    // Past the filters' start from silence (their taps span at most 25 * 12 inputs).
    for (size_t n = 400 / static_cast<size_t>(c.decimation) + 30; n < out.size(); ++n) {
        const double standsFor = static_cast<double>(c.decimation) * static_cast<double>(n) + c.firstInput;
        ASSERT_NEAR(out[n] / gain, standsFor, 1e-6 * standsFor) << "output " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Decimations, OutputInstantCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InstantCase>& info) {
                             return "By" + std::to_string(info.param.decimation);
                         });

}  // namespace
