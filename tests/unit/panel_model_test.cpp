/*
 * Checks the status panel's arithmetic without opening a window: number conversion, the four text
 * lines, the place and colour of the bars, and which level bars need drawing again. The panel
 * tests start from StartInputs, change a few fields, pass the result to ComputeStatusPanel and
 * compare the returned paint with figures worked out by hand. What was last drawn is kept in a
 * LevelBarMemory owned by the caller: ComputeStatusPanel reads it and RecordStatusPanelPaint
 * updates it afterwards, so a run of paints must call them in that order. UsageColour and
 * ComputeBarMeter are also called directly, to pin their limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "display/bar_meter_layout.h"
#include "display/colour.h"
#include "display/status_panel_model.h"
#include "base/truncate_to_int32.h"

namespace {

// NaN compares unequal even to itself, so range checks and "has it changed" checks treat it
// differently from other values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The panel as the window lays it out with its default size: R, the text area's right edge,
// is 189.
StatusPanelInputs StartInputs() {
    // The empty braces value-initialise the struct, so fields a test leaves alone, such as the
    // tick count, the status and the peaks, never hold garbage.
    StatusPanelInputs inputs{};
    inputs.clientArea = PanelRect{0, 0, 194, 92};
    // The bars end at this bottom edge, 64, and not at the client area's 92; the geometry test
    // depends on it.
    inputs.textArea = PanelRect{5, 0, 189, 64};
    inputs.lineSpacing = 16;
    inputs.channelCount = 2;
    inputs.bufferCapacity = 4096;
    return inputs;
}

}  // namespace

// Lets rectangles be compared and printed by the assertions.
bool operator==(const PanelRect& a, const PanelRect& b) {
    // Both operators stand outside the unnamed namespace because the assertion templates find them
    // by argument-dependent lookup, which searches the namespace of PanelRect and would miss them
    // in there.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::ostream& operator<<(std::ostream& out, const PanelRect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

TEST(TruncateToInt32, TruncatesTowardZeroAndSaturates) {
    struct Case {
        double value;
        int32_t expected;
    };
    // The limits are tested on both sides: 2147483647.9 still truncates into range, while
    // 2147483648.0 is the first value to saturate. The minimum is written as -2147483647 - 1
    // because 2147483648 does not fit an int, so its negation would have a wider type. NaN has no
    // nearest integer and gives 0.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {2147483647.9, 2147483647},
        {2147483648.0, 2147483647},
        {1e300, 2147483647},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {-2147483648.9, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {-std::numeric_limits<double>::infinity(), -2147483647 - 1},
        {kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateToInt32(c.value), c.expected) << c.value;
    }
}

TEST(StatusPanelText, LinesForEachInputCase) {
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so a row can change
        // several inputs and still sit in a constant table.
        void (*adjust)(StatusPanelInputs&);
        int line;
        std::string expected;
    };
    // Trailing spaces in the expected texts count, as the comparison is exact. The kByte figure is
    // the byte count divided by 1024 with the rest dropped: 5 * 2^30 + 1023 bytes give 5242880.
    // Both large files exceed a signed 32-bit byte count, so the division has to happen in 64
    // bits.
    const Case cases[] = {
        {"timer at start", [](StatusPanelInputs&) {}, 0, "Timer: 0.0 sec"},
        {"bytes at start", [](StatusPanelInputs&) {}, 1, "0 byte rcvd"},
        {"file size at start", [](StatusPanelInputs&) {}, 2, "TempFile : 0 kByte "},
        {"status at start", [](StatusPanelInputs&) {}, 3, "no error"},
        {"123.4 seconds", [](StatusPanelInputs& in) { in.tickCount = 1234; }, 0, "Timer: 123.4 sec"},
        {"display mode other than 1 shows the timer",
         [](StatusPanelInputs& in) {
             in.displayMode = 2;
             // Ticks are tenths of a second, so 7 shows as 0.7 and 1234 as 123.4.
             in.tickCount = 7;
         },
         0, "Timer: 0.7 sec"},
        {"channel 1 value",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             // The value is cut to tenths, not rounded: 1234.56 is 12345.6 tenths, which becomes
             // 12345 and prints as 1234.5. Rounding would show 1234.6.
             in.latestComponents[0] = 1234.56;
         },
         0, "Chn1: 1234.5  "},
        {"negative value keeps one truncated decimal",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             in.latestComponents[0] = -2.54;
         },
         0, "Chn1: -2.5  "},
        {"negative value above -1 keeps its sign",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             // This is -5 tenths, whose whole part is -5 / 10 = 0 in integer arithmetic. The minus
             // sign is lost unless it is printed separately from the whole part.
             in.latestComponents[0] = -0.51;
         },
         0, "Chn1: -0.5  "},
        {"negative value above -0.1 shows zero",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             // Less than one tenth truncates to 0, and zero carries no sign, so "-0.0" must not
             // appear.
             in.latestComponents[0] = -0.04;
         },
         0, "Chn1: 0.0  "},
        {"full-scale negative value",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             in.latestComponents[0] = -32768.0;
         },
         0, "Chn1: -32768.0  "},
        {"value beyond the int32 range of tenths saturates",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             // The tenths would be -1e13, far below the int32 range. They stop at -2147483648,
             // which prints as -214748364.8.
             in.latestComponents[0] = -1e12;
         },
         0, "Chn1: -214748364.8  "},
        {"channel 2 value with two channels",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             // With two channels in display mode 1 the second line belongs to channel 2, and the
             // small negative value shows that it keeps its sign there too.
             in.latestComponents[1] = -0.51;
         },
         1, "Chn2: -0.5  "},
        {"one channel: first line shows channel 1",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             in.channelCount = 1;
             in.latestComponents[0] = 12.34;
         },
         0, "Chn1: 12.3  "},
        {"one channel: second line falls back to the sample count",
         [](StatusPanelInputs& in) {
             in.displayMode = 1;
             in.channelCount = 1;
             in.totalSampleCount = 42;
         },
         1, "Samples: 42"},
        {"sample count shown once positive", [](StatusPanelInputs& in) { in.totalSampleCount = 1; }, 1,
         "Samples: 1"},
        {"low 32 bits of the sample count",
         [](StatusPanelInputs& in) { in.totalSampleCount = (int64_t{1} << 32) + 5; }, 1, "Samples: 5"},
        {"sample count 2^31 reads negative: byte count shown",
         [](StatusPanelInputs& in) {
             // The low 32 bits of 2^31 read as a signed number are -2147483648. That is not
             // positive, so the line falls back to the bytes received.
             in.totalSampleCount = int64_t{1} << 31;
             in.bytesReceived = 512;
         },
         1, "512 byte rcvd"},
        {"sample count 2^32 reads zero: byte count shown",
         [](StatusPanelInputs& in) {
             // The low 32 bits are all zero here, so the line behaves as if no sample had come,
             // although the full count is positive.
             in.totalSampleCount = int64_t{1} << 32;
             in.bytesReceived = 77;
         },
         1, "77 byte rcvd"},
        {"1023 bytes written are 0 kByte", [](StatusPanelInputs& in) { in.bytesWritten = 1023; }, 2,
         "TempFile : 0 kByte "},
        {"1024 bytes written are 1 kByte", [](StatusPanelInputs& in) { in.bytesWritten = 1024; }, 2,
         "TempFile : 1 kByte "},
        {"file past 2 GiB", [](StatusPanelInputs& in) { in.bytesWritten = int64_t{3} << 30; }, 2,
         "TempFile : 3145728 kByte "},
        {"file past 4 GiB", [](StatusPanelInputs& in) { in.bytesWritten = (int64_t{5} << 30) + 1023; }, 2,
         "TempFile : 5242880 kByte "},
        {"named status text", [](StatusPanelInputs& in) { in.lastStatus = ERR_OUTPUT_NOT_CONSUMED; }, 3,
         GetStatusText(ERR_OUTPUT_NOT_CONSUMED)},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each row keep one row's adjustments from reaching the next.
        StatusPanelInputs inputs = StartInputs();
        c.adjust(inputs);
        const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
        // Wrapping the line in a std::string compares characters; two char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(paint.lines[c.line]), c.expected) << c.name;
    }
}

TEST(StatusPanelText, UnknownStatusNumberShowsItsGeneratedText) {
    StatusPanelInputs inputs = StartInputs();
    // No named status has this number, so the text is built from the number itself, which lets a
    // user report it.
    inputs.lastStatus = 31337;
    const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
    EXPECT_EQ(std::string(paint.lines[3]), "unknown error #31337");
}

TEST(StatusPanelLayout, LinesStartAtFourAndFollowTheLineSpacing) {
    StatusPanelInputs inputs = StartInputs();
    inputs.textArea.left = 7;
    inputs.lineSpacing = 15;
    const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
    // The lines take their x from the text area's left edge, but their first y is fixed at 4. Each
    // further line adds the spacing: 4, 19, 34, 49 for a spacing of 15.
    EXPECT_EQ(paint.lineX, 7);
    EXPECT_EQ(paint.lineY[0], 4);
    EXPECT_EQ(paint.lineY[1], 19);
    EXPECT_EQ(paint.lineY[2], 34);
    EXPECT_EQ(paint.lineY[3], 49);
}

TEST(StatusPanelLayout, BarGeometryForOneAndTwoChannels) {
    struct Case {
        int32_t channelCount;
        PanelRect background;
        int levelBarCount;
        PanelRect levelBars[2];
        const char* labels[2];
        PanelRect usageBar;
    };
    // R = 189, bars from 0 to 64.
    const Case cases[] = {
        {2, {0, 0, 157, 64}, 2, {{157, 0, 172, 64}, {173, 0, 188, 64}}, {"L", "R"}, {139, 0, 156, 64}},
        {1, {0, 0, 173, 64}, 1, {{173, 0, 188, 64}, {}}, {nullptr, nullptr}, {155, 0, 172, 64}},
    };
    for (const Case& c : cases) {
        StatusPanelInputs inputs = StartInputs();
        inputs.channelCount = c.channelCount;
        const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
        SCOPED_TRACE("channels " + std::to_string(c.channelCount));
        EXPECT_EQ(paint.background, c.background);
        // A wrong count ends the test here, because the loop below uses the expected count to
        // index the paint's bars.
        ASSERT_EQ(paint.levelBarCount, c.levelBarCount);
        for (int bar = 0; bar < c.levelBarCount; ++bar) {
            const LevelBarRequest& request = paint.levelBars[bar];
            EXPECT_EQ(request.channel, bar);
            EXPECT_EQ(request.meter.bounds, c.levelBars[bar]);
            EXPECT_EQ(request.meter.emptyColour, kWhite);
            // A single bar has no label at all. The null pointer is checked on its own since
            // building a std::string from null is undefined.
            if (c.labels[bar] == nullptr) {
                EXPECT_EQ(request.meter.label, nullptr);
            } else {
                ASSERT_NE(request.meter.label, nullptr);
                EXPECT_EQ(std::string(request.meter.label), c.labels[bar]);
            }
        }
        EXPECT_EQ(paint.usageBar.bounds, c.usageBar);
        EXPECT_EQ(std::string(paint.usageBar.label), "bu");
        EXPECT_EQ(paint.usageBar.emptyColour, kWhite);
    }
}

TEST(StatusPanelLayout, LevelColourAndPercentage) {
    struct Case {
        double peak;
        Colour colour;
        double percentage;
    };
    // Full scale is 32768, so a peak divided by 327.68 is its percentage. The two middle rows
    // enclose the change to red: 22936 is about 69.995 % and stays green, 22944 is about 70.02 %
    // and is red.
    const Case cases[] = {
        {0.0, kGreen, 0.0},
        {22936.0, kGreen, 22936.0 / 327.68},
        {22944.0, kRed, 22944.0 / 327.68},
        {32768.0, kRed, 100.0},
        {16384.0, kGreen, 50.0},
    };
    for (const Case& c : cases) {
        StatusPanelInputs inputs = StartInputs();
        inputs.peakLevel[1] = c.peak;
        const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
        // The start memory forces both bars to be drawn, so index 1 is surely channel 1. Without
        // that, a lone changed bar would sit at index 0.
        ASSERT_EQ(paint.levelBarCount, 2);
        EXPECT_EQ(paint.levelBars[1].meter.fillColour, c.colour) << c.peak;
        EXPECT_DOUBLE_EQ(paint.levelBars[1].meter.percentage, c.percentage) << c.peak;
        EXPECT_EQ(paint.levelBars[1].level, c.peak);
    }
}

TEST(StatusPanelLayout, BufferUsageAndItsColour) {
    struct Case {
        int32_t pending;
        int32_t capacity;
        double usage;
        Colour colour;
    };
    // Usage is pending * 100 / capacity, with a capacity of 0 answered as 0 before any division. A
    // negative pending count keeps its negative percentage and takes the colour of an empty
    // buffer.
    const Case cases[] = {
        {0, 4096, 0.0, MakeColour(127, 170, 255)},
        {2039, 4096, 2039 * 100.0 / 4096, MakeColour(127, 170, 255)},  // 49.8 %: g = 126
        {2048, 4096, 50.0, MakeColour(127, 171, 128)},                 // g = 127
        {4096, 4096, 100.0, MakeColour(254, 2, 1)},                    // 2.55 * 100 is just below 255
        {-3, 4096, -3 * 100.0 / 4096, MakeColour(127, 170, 255)},
        {100, 0, 0.0, MakeColour(127, 170, 255)},  // buffer not configured yet: empty bar
        {0, 0, 0.0, MakeColour(127, 170, 255)},
    };
    for (const Case& c : cases) {
        StatusPanelInputs inputs = StartInputs();
        inputs.pendingSamples = c.pending;
        inputs.bufferCapacity = c.capacity;
        const StatusPanelPaint paint = ComputeStatusPanel(inputs, kStartLevelBarMemory);
        EXPECT_DOUBLE_EQ(paint.usageBar.percentage, c.usage) << c.pending << " of " << c.capacity;
        EXPECT_EQ(paint.usageBar.fillColour, c.colour) << c.pending << " of " << c.capacity;
    }
}

TEST(StatusPanelLayout, UsageColourAtItsThresholds) {
    struct Case {
        double usage;
        Colour colour;
    };
    // From 50 % on, the rows follow g, the usage times 2.55 with the fraction dropped: red is g
    // and blue is 255 - g. For 75 % g is 191, giving red 191 and blue 64. Above 100 % the
    // components stop at 255 and 0 instead of wrapping round.
    const Case cases[] = {
        {49.8, MakeColour(127, 170, 255)}, {50.0, MakeColour(127, 171, 128)},
        {75.0, MakeColour(191, 86, 64)},   {100.0, MakeColour(254, 2, 1)},
        {101.0, MakeColour(255, 0, 0)},    {-1.0, MakeColour(127, 170, 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsageColour(c.usage), c.colour) << c.usage;
    }
}

TEST(StatusPanelLayout, LevelBarsRedrawnOnlyWhenForcedOrChanged) {
    struct Step {
        double peaks[2];
        bool drawn[2];
    };
    // Starts with the forced redraw of program start; each step is one paint.
    const Step steps[] = {
        {{0.0, 0.0}, {true, true}},     {{0.0, 0.0}, {false, false}}, {{0.0, 100.0}, {false, true}},
        {{0.0, 100.0}, {false, false}}, {{5.0, 99.0}, {true, true}},  {{kNaN, 99.0}, {true, false}},
        {{kNaN, 99.0}, {true, false}},
    };
    // A copy that lives through the whole loop; each step is judged against what the earlier steps
    // recorded.
    LevelBarMemory memory = kStartLevelBarMemory;
    int index = 0;
    for (const Step& step : steps) {
        StatusPanelInputs inputs = StartInputs();
        inputs.peakLevel[0] = step.peaks[0];
        inputs.peakLevel[1] = step.peaks[1];
        const StatusPanelPaint paint = ComputeStatusPanel(inputs, memory);
        bool drawn[2] = {false, false};
        for (int bar = 0; bar < paint.levelBarCount; ++bar) {
            // The paint lists just the bars to draw, so the channel number, not the position in
            // the list, tells which bar it is.
            drawn[paint.levelBars[bar].channel] = true;
        }
        EXPECT_EQ(drawn[0], step.drawn[0]) << "paint " << index;
        EXPECT_EQ(drawn[1], step.drawn[1]) << "paint " << index;
        // Recording comes after computing: done first, it would make the new peaks look already
        // drawn. It also clears repaintBars, or every later paint would be a forced one.
        RecordStatusPanelPaint(paint, memory);
        EXPECT_EQ(memory.repaintBars, 0);
        ++index;
    }
}

TEST(StatusPanelLayout, ForcedRedrawDrawsUnchangedBarsAndRemembersTheirLevels) {
    // The first level equals the peak set below, so only the force flag can cause that bar to be
    // drawn.
    LevelBarMemory memory{{300.0, 400.0}, 1};
    StatusPanelInputs inputs = StartInputs();
    inputs.peakLevel[0] = 300.0;
    inputs.peakLevel[1] = 401.0;
    const StatusPanelPaint paint = ComputeStatusPanel(inputs, memory);
    EXPECT_EQ(paint.levelBarCount, 2);
    RecordStatusPanelPaint(paint, memory);
    EXPECT_EQ(memory.lastDrawnLevel[0], 300.0);
    EXPECT_EQ(memory.lastDrawnLevel[1], 401.0);
    EXPECT_EQ(memory.repaintBars, 0);
}

TEST(StatusPanelLayout, OneChannelDrawsOneLevelBarWhateverTheSecondPeak) {
    StatusPanelInputs inputs = StartInputs();
    inputs.channelCount = 1;
    inputs.peakLevel[1] = 1234.0;
    LevelBarMemory memory = kStartLevelBarMemory;
    const StatusPanelPaint paint = ComputeStatusPanel(inputs, memory);
    ASSERT_EQ(paint.levelBarCount, 1);
    EXPECT_EQ(paint.levelBars[0].channel, 0);
    RecordStatusPanelPaint(paint, memory);
    // Only levels of bars really drawn are remembered. Channel 2 keeps its start value of -1,
    // which no peak of 0 or more equals, so its bar counts as changed once it appears.
    EXPECT_EQ(memory.lastDrawnLevel[1], -1.0);
}

TEST(BarMeterLayout, FillTextAndPositions) {
    struct Case {
        const char* name;
        PanelRect bounds;
        double percentage;
        PanelRect emptyPart;
        bool emptyPartDrawn;
        PanelRect levelPart;
        bool levelPartDrawn;
        const char* text;
    };
    // The fill lies 2 inside the left and right edges and 4 below the top, so a height of 104
    // leaves 100 rows, one per percent. At 37.9 % the level starts at 66 (104 - 37.9 = 66.1) and
    // the empty part ends one row above, at 65. Percentages outside 0 to 100 are limited for the
    // fill but not for the text.
    const Case cases[] = {
        {"37.9 %", {0, 0, 15, 104}, 37.9, {2, 4, 13, 65}, true, {2, 66, 13, 104}, true, "37 %"},
        {"37.9 % away from the origin",
         {100, 10, 115, 114},
         37.9,
         {102, 14, 113, 75},
         true,
         {102, 76, 113, 114},
         true,
         "37 %"},
        {"full", {0, 0, 15, 104}, 100.0, {2, 4, 13, 3}, false, {2, 4, 13, 104}, true, "100 %"},
        {"empty", {0, 0, 15, 104}, 0.0, {2, 4, 13, 103}, true, {2, 104, 13, 104}, false, "0 %"},
        {"below 0: empty, text as passed",
         {0, 0, 15, 104},
         -5.0,
         {2, 4, 13, 103},
         true,
         {2, 104, 13, 104},
         false,
         "-5 %"},
        {"above 100: full, text as passed",
         {0, 0, 15, 104},
         150.0,
         {2, 4, 13, 3},
         false,
         {2, 4, 13, 104},
         true,
         "150 %"},
        {"NaN: empty", {0, 0, 15, 104}, kNaN, {2, 4, 13, 103}, true, {2, 104, 13, 104}, false, "0 %"},
        {"text truncates toward zero",
         {0, 0, 15, 104},
         -0.9,
         {2, 4, 13, 103},
         true,
         {2, 104, 13, 104},
         false,
         "0 %"},
        {"bar lower than its margins",
         {0, 10, 15, 12},
         50.0,
         {2, 14, 13, 11},
         false,
         {2, 12, 13, 12},
         false,
         "50 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BarMeterLayout layout = ComputeBarMeter(c.bounds, c.percentage);
        EXPECT_EQ(layout.emptyPart, c.emptyPart);
        // A part with no rows still gets coordinates, even with its bottom above its top, such as
        // 4 to 3 when full. HasArea tells whether there is anything to paint.
        EXPECT_EQ(HasArea(layout.emptyPart), c.emptyPartDrawn);
        EXPECT_EQ(layout.levelPart, c.levelPart);
        EXPECT_EQ(HasArea(layout.levelPart), c.levelPartDrawn);
        EXPECT_EQ(std::string(layout.percentText), c.text);
        // The text positions hang on the left and bottom edges alone, so they stay put while the
        // level moves.
        EXPECT_EQ(layout.percentTextX, c.bounds.left + 2);
        EXPECT_EQ(layout.percentTextY, c.bounds.bottom - 16);
        EXPECT_EQ(layout.labelX, c.bounds.left + 4);
        EXPECT_EQ(layout.labelY, c.bounds.bottom - 12);
    }
}
