/*
 * Paints the status panel into a bitmap and compares it pixel by pixel with a picture built
 * separately from GDI calls. SetSources first loads the globals the panel reads; PaintStatusPanel
 * then draws one canvas and DrawExpectedPanel the other. levelBarMemory carries over from one
 * paint to the next and lets unchanged level bars be skipped, so it must be reset before a paint
 * that has to draw everything. Further tests use a marker colour to see which pixels a repaint
 * leaves alone, and check that the device context gets its settings back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "base/settings.h"
#include "base/run_state.h"
#include "dib_canvas_win32.h"
#include "display/bar_meter_win32.h"
#include "display/status_panel_win32.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

namespace {

constexpr COLORREF kCanvasColour = RGB(10, 20, 30);
// Painted over a region before a repaint: a pixel that still has this colour was not drawn.
constexpr COLORREF kMarkerColour = RGB(90, 0, 90);
constexpr COLORREF kLightBlue = RGB(127, 170, 255);

// The default window: client area 194 by 92, text area 5..189 by 0..64, so R = 189.
constexpr int kClientWidth = 194;
constexpr int kClientHeight = 92;
constexpr PanelRect kTextArea{5, 0, 189, 64};

constexpr const char* kScratchFile = "status_panel_paint_test.tmp";

// What the panel reads, as the other subsystems would have left it.
struct PanelSources {
    int32_t displayMode;
    int32_t channelCount;
    // Tenths of a second: 1234 is shown as 123.4 sec.
    int32_t tickCount;
    double components[2];
    int32_t samplesEntered;
    int32_t bytesReceived;
    int32_t valuesWritten;  // 16-bit values in the temporary file
    StatusCode status;
    double peaks[2];
    // Measured against the buffer of 4096 set up in SetSources, so 2048 makes the usage bar 50
    // percent.
    int32_t pendingSamples;
};

// One DrawBarMeter call the panel is expected to make.
struct ExpectedBar {
    PanelRect bounds;
    COLORREF fill;
    double percentage;
    const char* label;
};

struct ExpectedPanel {
    const char* lines[4];
    // Where the background ends and the level bars begin: 157 with two channels, 173 with one. The
    // usage bar lies to the left of it, on the background.
    int32_t backgroundRight;
    std::vector<ExpectedBar> bars;
};

// Has to return void, because a failing ASSERT_TRUE returns from the function it stands in.
void SetSources(const PanelSources& sources) {
    textArea = kTextArea;
    settings.displayMode = sources.displayMode;
    settings.channelCount = sources.channelCount;
    tickCount = sources.tickCount;
    latestComponents[0] = sources.components[0];
    latestComponents[1] = sources.components[1];
    bytesReceived.store(sources.bytesReceived);
    lastStatus = sources.status;
    acquisitionState.peakLevel[0].store(sources.peaks[0]);
    acquisitionState.peakLevel[1].store(sources.peaks[1]);
    pendingSamples = sources.pendingSamples;

    decimatingBuffer.Init(4096, 2500.0, 1, 0.0, false, 2);
    // Two doubles for each sample, so 300 samples take 600 zeros. Their number is what the panel
    // shows.
    const std::vector<double> silence(static_cast<size_t>(sources.samplesEntered) * 2, 0.0);
    if (sources.samplesEntered > 0) {
        decimatingBuffer.EnterSamples(silence.data(), sources.samplesEntered);
    }

    const std::vector<double> values(static_cast<size_t>(sources.valuesWritten), 0.0);
    // Opened even when nothing is to be written, so that a case expecting 0 kByte can follow one
    // that wrote 2. 1024 values of 16 bits are 2048 bytes, shown as 2 kByte.
    ASSERT_TRUE(fileWriter.OpenFile(kScratchFile, FORMAT_INT16));
    if (sources.valuesWritten > 0) {
        ASSERT_TRUE(fileWriter.WriteSamples(values.data(), sources.valuesWritten));
    }
    fileWriter.CloseFile();
    // The file is gone before the panel is painted, so the size shown has to come from the writer
    // and not from the disk.
    DeleteFileA(kScratchFile);
}

void DrawExpectedBar(HDC dc, const ExpectedBar& bar) {
    // Uses the same DrawBarMeter as the panel, so the comparison checks the place, colour,
    // percentage and label passed to it, not how a bar itself looks.
    DrawBarMeter(dc, bar.bounds.left, bar.bounds.top, bar.bounds.right, bar.bounds.bottom, bar.fill,
                 RGB(255, 255, 255), bar.percentage, bar.label);
}

// The panel drawn step by step with plain GDI calls: menu-coloured background, four lines in
// 14-pixel Arial on the button-face colour (kept out of the level-bar strip), then the bars.
void DrawExpectedPanel(HDC dc, const ExpectedPanel& expected) {
    const RECT background{0, 0, expected.backgroundRight, kTextArea.bottom};
    FillRect(dc, &background, GetSysColorBrush(COLOR_MENU));

    HFONT font = CreateFontA(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ previousFont = SelectObject(dc, font);
    SIZE letter{};
    // The measured height sets the line spacing. If it is 14, the lines start at 4, 18, 32 and 46,
    // and the last ends at 60, inside the 64 rows of the text area.
    GetTextExtentPoint32A(dc, "Q", 1, &letter);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetBkMode(dc, OPAQUE);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    for (int line = 0; line < 4; ++line) {
        ExtTextOutA(dc, kTextArea.left, 4 + line * letter.cy, ETO_CLIPPED, &background, expected.lines[line],
                    static_cast<UINT>(std::strlen(expected.lines[line])), nullptr);
    }
    for (const ExpectedBar& bar : expected.bars) {
        DrawExpectedBar(dc, bar);
    }
    // The font has to be out of the context before it is deleted.
    SelectObject(dc, previousFont);
    DeleteObject(font);
}

// COLORREF is a plain integer type, so a type of its own is needed to print colours as red, green
// and blue.
struct ColourText {
    COLORREF colour;
};

std::ostream& operator<<(std::ostream& out, ColourText text) {
    return out << "(" << int{GetRValue(text.colour)} << ", " << int{GetGValue(text.colour)} << ", "
               << int{GetBValue(text.colour)} << ")";
}

// Pixels of the region that differ between the two canvases (the first few are reported).
int CountDifferences(const DibCanvas& actual, const DibCanvas& expected, const PanelRect& region) {
    int differences = 0;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            // The count goes up at each differing pixel, but only the first five are reported, so
            // a shifted picture does not flood the output.
            if (actual.At(x, y) != expected.At(x, y) && ++differences <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << ColourText{actual.At(x, y)}
                              << ", expected " << ColourText{expected.At(x, y)};
            }
        }
    }
    return differences;
}

// On a region filled with one colour beforehand, 0 means nothing was drawn there, and the region's
// full area means every pixel was.
int CountOtherThan(const DibCanvas& canvas, COLORREF colour, const PanelRect& region) {
    int others = 0;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            others += canvas.At(x, y) != colour ? 1 : 0;
        }
    }
    return others;
}

void FillRegion(const DibCanvas& canvas, const PanelRect& region, COLORREF colour) {
    const RECT rect{region.left, region.top, region.right, region.bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(canvas.Dc(), &rect, brush);
    DeleteObject(brush);
}

constexpr PanelRect kWholeClient{0, 0, kClientWidth, kClientHeight};

// The peaks lie on either side of 70 percent of 32768, which is 22937.6: 22936 stays green and
// 22944 turns red.
constexpr PanelSources kRunningSources{
    0, 2, 1234, {0.0, 0.0}, 300, 512, 1024, ERR_OUTPUT_NOT_CONSUMED, {22936.0, 22944.0}, 2048};

}  // namespace

class StatusPanelDrawing : public ::testing::Test {
protected:
    void SetUp() override { levelBarMemory = kStartLevelBarMemory; }
    void TearDown() override {
        SetSources(PanelSources{0, 2, 0, {0.0, 0.0}, 0, 0, 0, 0, {0.0, 0.0}, 0});
        levelBarMemory = kStartLevelBarMemory;
    }
};

TEST_F(StatusPanelDrawing, DrawsWhatItsSourcesHold) {
    struct Case {
        const char* name;
        PanelSources sources;
        ExpectedPanel expected;
    };
    // Channel values are cut off, not rounded: 1234.56 shows as 1234.5 and -0.51 as -0.5. In
    // display mode 1 they replace the timer, and a second channel also takes the line of the
    // sample or byte count. With one channel the second peak is ignored and the single bar has no
    // label.
    const Case cases[] = {
        {"at start",
         {0, 2, 0, {0.0, 0.0}, 0, 0, 0, 0, {0.0, 0.0}, 0},
         {{"Timer: 0.0 sec", "0 byte rcvd", "TempFile : 0 kByte ", "no error"},
          157,
          {{{157, 0, 172, 64}, RGB(0, 255, 0), 0.0, "L"},
           {{173, 0, 188, 64}, RGB(0, 255, 0), 0.0, "R"},
           {{139, 0, 156, 64}, kLightBlue, 0.0, "bu"}}}},
        {"running, levels at the red threshold, half the buffer waiting",
         kRunningSources,
         {{"Timer: 123.4 sec", "Samples: 300", "TempFile : 2 kByte ", GetStatusText(ERR_OUTPUT_NOT_CONSUMED)},
          157,
          {{{157, 0, 172, 64}, RGB(0, 255, 0), 22936.0 / 327.68, "L"},
           {{173, 0, 188, 64}, RGB(255, 0, 0), 22944.0 / 327.68, "R"},
           {{139, 0, 156, 64}, RGB(127, 171, 128), 50.0, "bu"}}}},
        {"one channel with its value, full level, full buffer",
         {1, 1, 55, {-2.54, 7.0}, 0, 40, 0, ERR_ILLEGAL_PARAMETER, {32768.0, 5.0}, 4096},
         {{"Chn1: -2.5  ", "40 byte rcvd", "TempFile : 0 kByte ", GetStatusText(ERR_ILLEGAL_PARAMETER)},
          173,
          {{{173, 0, 188, 64}, RGB(255, 0, 0), 100.0, nullptr},
           {{155, 0, 172, 64}, RGB(254, 2, 1), 100.0, "bu"}}}},
        {"two channel values",
         {1, 2, 55, {1234.56, -0.51}, 10, 40, 0, 0, {100.0, 200.0}, 1024},
         {{"Chn1: 1234.5  ", "Chn2: -0.5  ", "TempFile : 0 kByte ", "no error"},
          157,
          {{{157, 0, 172, 64}, RGB(0, 255, 0), 100.0 / 327.68, "L"},
           {{173, 0, 188, 64}, RGB(0, 255, 0), 200.0 / 327.68, "R"},
           {{139, 0, 156, 64}, kLightBlue, 25.0, "bu"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSources(c.sources);
        // The canvases are new for each case, so a level bar skipped as unchanged would be missing
        // from the picture.
        levelBarMemory = kStartLevelBarMemory;
        DibCanvas actual(kClientWidth, kClientHeight, kCanvasColour);
        DibCanvas expected(kClientWidth, kClientHeight, kCanvasColour);
        ASSERT_TRUE(actual.IsValid() && expected.IsValid());

        PaintStatusPanel(actual.Dc(), kWholeClient);
        DrawExpectedPanel(expected.Dc(), c.expected);

        EXPECT_EQ(CountDifferences(actual, expected, kWholeClient), 0);
    }
}

TEST_F(StatusPanelDrawing, KeepsUnchangedLevelBarsAndRedrawsTheUsageBar) {
    constexpr PanelRect kLevelStrip{157, 0, 189, 64};
    constexpr PanelRect kLeftBar{157, 0, 173, 64};
    constexpr PanelRect kRightBar{173, 0, 189, 64};
    constexpr PanelRect kUsageBar{139, 0, 157, 64};
    SetSources(kRunningSources);
    DibCanvas actual(kClientWidth, kClientHeight, kCanvasColour);
    ASSERT_TRUE(actual.IsValid());
    PaintStatusPanel(actual.Dc(), kWholeClient);

    // Same peaks: neither level bar is drawn again; the usage bar is.
    FillRegion(actual, kLevelStrip, kMarkerColour);
    // The usage bar stands on the background, which each paint fills again up to column 157, so it
    // has to be redrawn even when its value is the same. The level strip starts at 157 and keeps
    // its pixels.
    FillRegion(actual, kUsageBar, kMarkerColour);
    PaintStatusPanel(actual.Dc(), kWholeClient);
    EXPECT_EQ(CountOtherThan(actual, kMarkerColour, kLevelStrip), 0);
    EXPECT_EQ(CountOtherThan(actual, kMarkerColour, kUsageBar),
              (kUsageBar.right - kUsageBar.left) * (kUsageBar.bottom - kUsageBar.top));

    // The right channel's peak moves: only its bar is drawn.
    acquisitionState.peakLevel[1].store(100.0);
    PaintStatusPanel(actual.Dc(), kWholeClient);
    EXPECT_EQ(CountOtherThan(actual, kMarkerColour, kLeftBar), 0);
    // Starts in the marker colour because the strip was not refilled: pixels the right bar does
    // not cover, such as column 188, must still show the marker.
    DibCanvas expected(kClientWidth, kClientHeight, kMarkerColour);
    ASSERT_TRUE(expected.IsValid());
    DrawExpectedBar(expected.Dc(), {{173, 0, 188, 64}, RGB(0, 255, 0), 100.0 / 327.68, "R"});
    EXPECT_EQ(CountDifferences(actual, expected, kRightBar), 0);
}

TEST_F(StatusPanelDrawing, LeavesTheContextAsFound) {
    SetSources(kRunningSources);
    // Both modes are tried, since a paint that simply left one of them set would pass with that
    // one.
    for (const int mode : {OPAQUE, TRANSPARENT}) {
        DibCanvas canvas(kClientWidth, kClientHeight, kCanvasColour);
        ASSERT_TRUE(canvas.IsValid());
        HFONT ownFont = CreateFontA(9, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Courier New");
        ASSERT_NE(ownFont, nullptr);
        HGDIOBJ originalFont = SelectObject(canvas.Dc(), ownFont);
        SetBkMode(canvas.Dc(), mode);
        SetBkColor(canvas.Dc(), RGB(1, 2, 3));
        SetTextAlign(canvas.Dc(), TA_RIGHT | TA_BOTTOM);
        // Makes the paint draw the level bars too, so what they change in the context is also
        // checked.
        levelBarMemory = kStartLevelBarMemory;

        PaintStatusPanel(canvas.Dc(), kWholeClient);

        EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_FONT), ownFont);
        EXPECT_EQ(GetBkMode(canvas.Dc()), mode);
        EXPECT_EQ(GetBkColor(canvas.Dc()), RGB(1, 2, 3));
        EXPECT_EQ(GetTextAlign(canvas.Dc()), static_cast<UINT>(TA_RIGHT | TA_BOTTOM));
        SelectObject(canvas.Dc(), originalFont);
        DeleteObject(ownFont);
    }
}
