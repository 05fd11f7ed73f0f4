#include "app/window_layout.h"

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

}  // namespace
