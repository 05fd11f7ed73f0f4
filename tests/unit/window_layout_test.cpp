#include "app/window_layout.h"

#include "base/dpi_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowLayout, ClientWidth194GivesFourButtons44Wide) {
    const WindowLayout layout = ComputeWindowLayout(194, 93);
    const int32_t lefts[kButtonCount] = {2, 50, 98, 146};
    for (int i = 0; i < kButtonCount; ++i) {
        EXPECT_EQ(layout.buttons[i].left, lefts[i]) << "button " << i;
        EXPECT_EQ(layout.buttons[i].right - layout.buttons[i].left, 44) << "button " << i;
        EXPECT_EQ(layout.buttons[i].top, 93 - 24) << "button " << i;
        EXPECT_EQ(layout.buttons[i].bottom, 93 - 4) << "button " << i;
    }
    EXPECT_EQ(layout.textArea.left, 5);
    EXPECT_EQ(layout.textArea.top, 0);
    EXPECT_EQ(layout.textArea.right, 189);
    EXPECT_EQ(layout.textArea.bottom, 65);
}

struct LayoutCase {
    int32_t width;
    int32_t height;
    int32_t buttonWidth;
};

// Whatever the client size, the buttons sit side by side 4 pixels apart, below the panel,
// and the last one ends inside the client area.
TEST(WindowLayout, ButtonsStayInRowBelowThePanel) {
    const LayoutCase cases[] = {{194, 93, 44}, {200, 120, 46}, {17, 30, 0}, {19, 30, 0}, {400, 300, 96}};
    for (const LayoutCase& c : cases) {
        const WindowLayout layout = ComputeWindowLayout(c.width, c.height);
        EXPECT_EQ(layout.textArea.bottom, c.height - 28) << c.width << "x" << c.height;
        EXPECT_EQ(layout.textArea.right, c.width - 5) << c.width << "x" << c.height;
        for (int i = 0; i < kButtonCount; ++i) {
            const PanelRect& b = layout.buttons[i];
            EXPECT_EQ(b.right - b.left, c.buttonWidth) << c.width << " button " << i;
            EXPECT_GT(b.top, layout.textArea.bottom) << c.width << " button " << i;
            if (i > 0) {
                EXPECT_EQ(b.left, layout.buttons[i - 1].right + 4) << c.width << " button " << i;
            }
        }
        EXPECT_LE(layout.buttons[kButtonCount - 1].right, c.width);
    }
}

// Lengths at the common scales of Windows (100 % is 96 dots per inch), worked by hand.
TEST(DpiScale, LengthsFollowTheScaleToTheNearestPixel) {
    struct Case {
        int32_t length;
        int32_t fromDpi;
        int32_t toDpi;
        int32_t scaled;
    };
    const Case cases[] = {
        {20, 96, 96, 20},     // 100 %
        {20, 96, 120, 25},    // 125 %
        {20, 96, 144, 30},    // 150 %
        {20, 96, 192, 40},    // 200 %
        {5, 96, 120, 6},      // 6.25
        {5, 96, 144, 8},      // 7.5: a half goes up
        {-5, 96, 144, -8},    // and away from zero below it
        {194, 192, 96, 97},   // back to 100 %
        {93, 144, 96, 62},    // 62.0
        {201, 192, 96, 101},  // 100.5
        {20, 96, 0, 20},      // no density known: as it stands
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleToDpi(c.length, c.fromDpi, c.toDpi), c.scaled)
            << c.length << " from " << c.fromDpi << " to " << c.toDpi;
    }
}

// At 200 % the window's client area is twice as large: the layout worked out at 100 % and
// scaled puts the buttons where a layout twice the size would, 40 pixels high.
TEST(DpiScale, TheLayoutAt200PercentIsTheLayoutAt100PercentTwiceAsLarge) {
    const int32_t dpi = 192;
    const WindowLayout layout =
        ComputeWindowLayout(ScaleToDpi(388, dpi, kStandardDpi), ScaleToDpi(186, dpi, kStandardDpi));
    const int32_t lefts[kButtonCount] = {4, 100, 196, 292};
    for (int i = 0; i < kButtonCount; ++i) {
        const PanelRect button = ScaleRectToDpi(layout.buttons[i], kStandardDpi, dpi);
        EXPECT_EQ(button.left, lefts[i]) << "button " << i;
        EXPECT_EQ(button.right - button.left, 88) << "button " << i;
        EXPECT_EQ(button.bottom - button.top, 40) << "button " << i;
        EXPECT_EQ(button.bottom, 186 - 8) << "button " << i;
    }
}

}  // namespace
