#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "dib_canvas_win32.h"
#include "display/bar_meter_win32.h"

namespace {

constexpr COLORREF kCanvasColour = RGB(10, 20, 30);
constexpr COLORREF kFillColour = RGB(200, 40, 60);
constexpr COLORREF kEmptyColour = RGB(240, 245, 250);
constexpr COLORREF kTextBackground = RGB(1, 2, 3);  // shows up if a text is drawn opaque

constexpr int kCanvasWidth = 40;
constexpr int kCanvasHeight = 112;

// The bar of the 37.9 % example (top 0, bottom 104), moved right so that the columns left
// of it can be checked too.
constexpr int kLeft = 10;
constexpr int kTop = 0;
constexpr int kRight = 25;
constexpr int kBottom = 104;

struct RowRange {
    int first;  // first row
    int end;    // one past the last row; equal to first: no rows
    bool Contains(int y) const { return y >= first && y < end; }
};

struct InkBox {
    int pixels = 0;
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    void Add(int x, int y) {
        ++pixels;
        minX = x < minX ? x : minX;
        maxX = x > maxX ? x : maxX;
        minY = y < minY ? y : minY;
        maxY = y > maxY ? y : maxY;
    }
};

// The same drawing twice, with black and with white text: the pixels where the two differ
// are the texts' ink (antialiased edges included), everything else must be the fills.
class TwoTextColours {
public:
    TwoTextColours()
        : dark(kCanvasWidth, kCanvasHeight, kCanvasColour),
          light(kCanvasWidth, kCanvasHeight, kCanvasColour) {
        Prepare(dark, RGB(0, 0, 0));
        Prepare(light, RGB(255, 255, 255));
    }

    bool IsValid() const { return dark.IsValid() && light.IsValid(); }

    void DrawBar(double percentage, const char* label) {
        DrawBarMeter(dark.Dc(), kLeft, kTop, kRight, kBottom, kFillColour, kEmptyColour, percentage, label);
        DrawBarMeter(light.Dc(), kLeft, kTop, kRight, kBottom, kFillColour, kEmptyColour, percentage, label);
    }

    bool IsInk(int x, int y) const { return dark.At(x, y) != light.At(x, y); }
    COLORREF At(int x, int y) const { return dark.At(x, y); }

private:
    static void Prepare(DibCanvas& canvas, COLORREF textColour) {
        SetTextColor(canvas.Dc(), textColour);
        SetBkColor(canvas.Dc(), kTextBackground);
        SetBkMode(canvas.Dc(), OPAQUE);
        SetTextAlign(canvas.Dc(), TA_LEFT | TA_TOP);
    }

    DibCanvas dark;
    DibCanvas light;
};

struct ColourText {
    COLORREF colour;
};

std::ostream& operator<<(std::ostream& out, ColourText text) {
    return out << "(" << int{GetRValue(text.colour)} << ", " << int{GetGValue(text.colour)} << ", "
               << int{GetBValue(text.colour)} << ")";
}

// Checks every pixel that no text covers against the bar's two fills; returns how many differ
// (reporting the first few).
int CountFillMismatches(const TwoTextColours& drawing, RowRange emptyRows, RowRange levelRows) {
    int mismatches = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            if (drawing.IsInk(x, y)) {
                continue;
            }
            const bool insideColumns = x >= kLeft + 2 && x < kRight - 2;
            COLORREF expected = kCanvasColour;
            if (insideColumns && emptyRows.Contains(y)) {
                expected = kEmptyColour;
            } else if (insideColumns && levelRows.Contains(y)) {
                expected = kFillColour;
            }
            const COLORREF actual = drawing.At(x, y);
            if (actual != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << ColourText{actual} << ", expected "
                              << ColourText{expected};
            }
        }
    }
    return mismatches;
}

// Ink of the percentage text (written upwards from 16 rows above the bottom) and of the label
// (from 12 rows above the bottom).
void CollectInk(const TwoTextColours& drawing, InkBox& percentInk, InkBox& labelInk) {
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            if (drawing.IsInk(x, y)) {
                (y < kBottom - 13 ? percentInk : labelInk).Add(x, y);
            }
        }
    }
}

}  // namespace

TEST(BarMeterPaint, FillsRowsAndLeavesTheGapAndMarginsAlone) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double percentage;
        const char* label;
        RowRange emptyRows;
        RowRange levelRows;
    };
    const Case cases[] = {
        {"37.9 %: row 65 between the parts untouched", 37.9, "L", {4, 65}, {66, 104}},
        {"100 %: no empty part", 100.0, nullptr, {4, 4}, {4, 104}},
        {"150 %: full", 150.0, "bu", {4, 4}, {4, 104}},
        {"0 %: empty part ends at bottom - 2", 0.0, "R", {4, 103}, {104, 104}},
        {"-5 %: empty", -5.0, nullptr, {4, 103}, {104, 104}},
        {"NaN: empty", kNaN, nullptr, {4, 103}, {104, 104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoTextColours drawing;
        ASSERT_TRUE(drawing.IsValid());
        drawing.DrawBar(c.percentage, c.label);
        EXPECT_EQ(CountFillMismatches(drawing, c.emptyRows, c.levelRows), 0);

        InkBox percentInk;
        InkBox labelInk;
        CollectInk(drawing, percentInk, labelInk);
        // The percentage reads upwards: a column of glyphs inside the bar, ending where it starts.
        ASSERT_GT(percentInk.pixels, 0);
        EXPECT_GT(percentInk.maxY - percentInk.minY, percentInk.maxX - percentInk.minX);
        EXPECT_GE(percentInk.minX, kLeft + 2);
        EXPECT_LE(percentInk.maxY, kBottom - 16);
        EXPECT_EQ(labelInk.pixels > 0, c.label != nullptr);
        if (c.label != nullptr) {
            EXPECT_GE(labelInk.minX, kLeft + 4);
            EXPECT_GE(labelInk.minY, kBottom - 12);
        }
    }
}

TEST(BarMeterPaint, PercentageTextShowsTheValueAsPassed) {
    // A longer text makes a taller column of glyphs; were the clamped value shown, 1500 and
    // 150 would both read "100 %", and -5 would read "0 %".
    struct Case {
        double shorter;
        double longer;
    };
    const Case cases[] = {{5.0, 50.0}, {50.0, 150.0}, {150.0, 1500.0}, {0.0, -5.0}};
    for (const Case& c : cases) {
        int heights[2] = {0, 0};
        const double percentages[2] = {c.shorter, c.longer};
        for (int i = 0; i < 2; ++i) {
            TwoTextColours drawing;
            ASSERT_TRUE(drawing.IsValid());
            drawing.DrawBar(percentages[i], nullptr);
            InkBox percentInk;
            InkBox labelInk;
            CollectInk(drawing, percentInk, labelInk);
            heights[i] = percentInk.maxY - percentInk.minY + 1;
        }
        EXPECT_GT(heights[1], heights[0]) << c.shorter << " against " << c.longer;
    }
}

TEST(BarMeterPaint, LeavesFontAndBackgroundModeAsFound) {
    for (const int mode : {OPAQUE, TRANSPARENT}) {
        DibCanvas canvas(kCanvasWidth, kCanvasHeight, kCanvasColour);
        ASSERT_TRUE(canvas.IsValid());
        HFONT ownFont = CreateFontA(9, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Courier New");
        ASSERT_NE(ownFont, nullptr);
        HGDIOBJ originalFont = SelectObject(canvas.Dc(), ownFont);
        SetBkMode(canvas.Dc(), mode);

        DrawBarMeter(canvas.Dc(), kLeft, kTop, kRight, kBottom, kFillColour, kEmptyColour, 37.9, "L");

        EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_FONT), ownFont);
        EXPECT_EQ(GetBkMode(canvas.Dc()), mode);
        SelectObject(canvas.Dc(), originalFont);
        DeleteObject(ownFont);
    }
}

TEST(BarMeterPaint, ReleasesItsBrushesAndFonts) {
    // Each drawing makes two brushes and one or two fonts. Kept, they would exhaust the
    // process's GDI handles (about 65000) long before the end of this loop, and a fresh
    // drawing afterwards would lack its canvas or its fills.
    constexpr int kDrawings = 40000;
    {
        DibCanvas canvas(kCanvasWidth, kCanvasHeight, kCanvasColour);
        ASSERT_TRUE(canvas.IsValid());
        for (int i = 0; i < kDrawings; ++i) {
            DrawBarMeter(canvas.Dc(), kLeft, kTop, kRight, kBottom, kFillColour, kEmptyColour, 37.9, "L");
        }
    }
    TwoTextColours drawing;
    ASSERT_TRUE(drawing.IsValid());
    drawing.DrawBar(37.9, "L");
    EXPECT_EQ(CountFillMismatches(drawing, {4, 65}, {66, 104}), 0);
    InkBox percentInk;
    InkBox labelInk;
    CollectInk(drawing, percentInk, labelInk);
    EXPECT_GT(percentInk.pixels, 0);
    EXPECT_GT(labelInk.pixels, 0);
}

TEST(DrawAngledText, TurnsTheTextAndRestoresTheFont) {
    struct Case {
        int angle;
        bool upright;  // taller than wide
    };
    const Case cases[] = {{0, false}, {90, true}};
    for (const Case& c : cases) {
        DibCanvas canvas(120, 120, RGB(255, 255, 255));
        ASSERT_TRUE(canvas.IsValid());
        SetTextColor(canvas.Dc(), RGB(0, 0, 0));
        SetBkMode(canvas.Dc(), TRANSPARENT);
        HGDIOBJ fontBefore = GetCurrentObject(canvas.Dc(), OBJ_FONT);

        DrawAngledText(canvas.Dc(), "Arial", 12, "100 %", 20, 100, c.angle);

        EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_FONT), fontBefore);
        InkBox ink;
        for (int y = 0; y < canvas.Height(); ++y) {
            for (int x = 0; x < canvas.Width(); ++x) {
                if (canvas.At(x, y) != RGB(255, 255, 255)) {
                    ink.Add(x, y);
                }
            }
        }
        ASSERT_GT(ink.pixels, 0) << c.angle;
        EXPECT_EQ(ink.maxY - ink.minY > ink.maxX - ink.minX, c.upright) << c.angle;
        EXPECT_GE(ink.minX, 20) << c.angle;
        if (c.upright) {
            EXPECT_LE(ink.maxY, 100);
        } else {
            EXPECT_GE(ink.minY, 100);
        }
    }
}
