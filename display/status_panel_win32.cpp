/*
 * Answers the window's paint message and draws the status panel into a device context. OnPaint
 * sets up the scaling, PaintStatusPanel prepares font and text modes, gathers the inputs and
 * computes the paint, and DrawPanel carries it out. levelBarMemory links one paint to the next, so
 * that level bars with an unchanged peak are left standing.
 */
#include "display/status_panel_win32.h"

#include <windows.h>

#include <cstring>

#include "base/dpi_scale.h"
#include "display/bar_meter_win32.h"
#include "display/screen_dpi_win32.h"
#include "display/status_panel_gather.h"

LevelBarMemory levelBarMemory = kStartLevelBarMemory;

namespace {

constexpr int kPanelFontHeight = 14;

void DrawMeter(HDC dc, const BarMeterRequest& meter) {
    DrawBarMeter(dc, meter.bounds.left, meter.bounds.top, meter.bounds.right, meter.bounds.bottom,
                 meter.fillColour, meter.emptyColour, meter.percentage, meter.label);
}

void DrawPanel(HDC dc, const StatusPanelPaint& paint) {
    const RECT background{paint.background.left, paint.background.top, paint.background.right,
                          paint.background.bottom};
    // FillRect takes a system colour index plus one in place of a brush, so there is nothing to
    // create or delete.
    FillRect(dc, &background, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1)));

    // The lines stop at the level-bar strip: a bar that is not redrawn would otherwise keep
    // the tail of a long status text over it.
    for (int line = 0; line < kStatusLineCount; ++line) {
        ExtTextOutA(dc, paint.lineX, paint.lineY[line], ETO_CLIPPED, &background, paint.lines[line],
                    static_cast<UINT>(std::strlen(paint.lines[line])), nullptr);
    }
    for (int bar = 0; bar < paint.levelBarCount; ++bar) {
        DrawMeter(dc, paint.levelBars[bar].meter);
    }
    DrawMeter(dc, paint.usageBar);
}

}  // namespace

// Level bars with unchanged peaks are not drawn, so the context must still show them from the last
// paint, or levelBarMemory.repaintBars must be set beforehand.
void PaintStatusPanel(HDC dc, const PanelRect& clientArea) {
    const COLORREF previousBackground = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    HFONT font = CreateFontA(kPanelFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    // Without a font the panel is drawn in whatever font the context already has.
    HGDIOBJ previousFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE letter{};
    // Measured after the font is selected, since the height becomes the line spacing.
    GetTextExtentPoint32A(dc, "Q", 1, &letter);
    const int previousMode = SetBkMode(dc, OPAQUE);
    // DrawBarMeter relies on this left/top alignment as well.
    const UINT previousAlignment = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);

    const StatusPanelPaint paint =
        ComputeStatusPanel(GatherStatusPanelInputs(clientArea, letter.cy), levelBarMemory);
    DrawPanel(dc, paint);

    SetTextAlign(dc, previousAlignment);
    SetBkMode(dc, previousMode);
    if (font != nullptr) {
        SelectObject(dc, previousFont);
        DeleteObject(font);
    }
    SetBkColor(dc, previousBackground);
    // Comes after DrawPanel because it also clears the forced redraw.
    RecordStatusPanelPaint(paint, levelBarMemory);
}

int32_t OnPaint(HWND window) {
    PAINTSTRUCT paintStruct{};
    HDC dc = BeginPaint(window, &paintStruct);
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(window, &client);
        const PanelRect clientArea{client.left, client.top, client.right, client.bottom};
        // The panel is worked out at 100 % and drawn at the monitor's scale: the system scales
        // every rectangle and draws the fonts at the larger size, sharp.
        const int32_t dpi = WindowDpi(window);
        // A world transform is accepted only in advanced graphics mode; if the switch fails, the
        // panel is drawn unscaled.
        if (dpi != kStandardDpi && SetGraphicsMode(dc, GM_ADVANCED) != 0) {
            const FLOAT scale = static_cast<FLOAT>(dpi) / static_cast<FLOAT>(kStandardDpi);
            const XFORM toScreen{scale, 0.0F, 0.0F, scale, 0.0F, 0.0F};
            SetWorldTransform(dc, &toScreen);
            // The client area is converted back to 100 % units: at 144 dpi a width of 600 pixels
            // is passed as 400, and the transform enlarges it by 1.5 again.
            PaintStatusPanel(dc, ScaleRectToDpi(clientArea, dpi, kStandardDpi));
            // The transform must be the identity again before GDI lets the context return to
            // compatible mode.
            ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
            SetGraphicsMode(dc, GM_COMPATIBLE);
        } else {
            PaintStatusPanel(dc, clientArea);
        }
    }
    EndPaint(window, &paintStruct);
    return 0;
}
