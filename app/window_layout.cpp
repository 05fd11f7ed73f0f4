/*
 * Computes all the rectangles from the client size alone, keeping no state.
 */
#include "app/window_layout.h"

namespace {
constexpr int32_t kButtonHeight = 20;
constexpr int32_t kButtonGap = 4;
constexpr int32_t kPanelMargin = 5;
}  // namespace

WindowLayout ComputeWindowLayout(int32_t clientWidth, int32_t clientHeight) {
    WindowLayout layout{};
    layout.textArea = {kPanelMargin, 0, clientWidth - kPanelMargin, clientHeight - kButtonHeight - 8};
    // The 16 is three gaps plus 2 pixels at each side: 416 wide gives 100-pixel buttons, the last
    // ending at 414.
    const int32_t width = (clientWidth - 16) / kButtonCount;
    const int32_t top = clientHeight - kButtonHeight - kButtonGap;
    for (int32_t i = 0; i < kButtonCount; ++i) {
        const int32_t left = 2 + i * (width + kButtonGap);
        layout.buttons[i] = {left, top, left + width, top + kButtonHeight};
    }
    return layout;
}
