#include "display/status_panel_win32.h"

#include <windows.h>

#include <cstring>

#include "base/settings.h"
#include "display/bar_meter_win32.h"
#include "dsp/sound_decimating_buffer.h"
#include "output/audio_file_writer.h"
#include "output/output_transfer.h"
#include "output/status_codes.h"
#include "serial/frame_decoder.h"
#include "serial/serial_thread.h"

LevelBarMemory levelBarMemory = kStartLevelBarMemory;

namespace {

constexpr int kPanelFontHeight = 14;

// Every value the panel shows, each read once; the peaks and the byte count are written by
// the reader thread meanwhile, so each is one atomic load.
StatusPanelInputs GatherStatusPanelInputs(const PanelRect& clientArea, int32_t lineSpacing) {
    StatusPanelInputs inputs{};
    inputs.clientArea = clientArea;
    inputs.textArea = textArea;
    inputs.lineSpacing = lineSpacing;
    inputs.displayMode = settings.displayMode;
    inputs.channelCount = settings.channelCount;
    inputs.tickCount = tickCount;
    inputs.latestComponents[0] = latestComponents[0];
    inputs.latestComponents[1] = latestComponents[1];
    inputs.totalSampleCount = decimatingBuffer.GetTotalSampleCount();
    inputs.bytesReceived = bytesReceived.load();
    inputs.bytesWritten = fileWriter.GetBytesWritten();
    inputs.lastStatus = lastStatus;
    inputs.peakLevel[0] = acquisitionState.peakLevel[0].load();
    inputs.peakLevel[1] = acquisitionState.peakLevel[1].load();
    inputs.pendingSamples = pendingSamples;
    inputs.bufferCapacity = decimatingBuffer.GetBufferSizeInSamples();
    return inputs;
}

void DrawMeter(HDC dc, const BarMeterRequest& meter) {
    DrawBarMeter(dc, meter.bounds.left, meter.bounds.top, meter.bounds.right, meter.bounds.bottom,
                 meter.fillColour, meter.emptyColour, meter.percentage, meter.label);
}

void DrawPanel(HDC dc, const StatusPanelPaint& paint) {
    const RECT background{paint.background.left, paint.background.top, paint.background.right,
                          paint.background.bottom};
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

void PaintStatusPanel(HDC dc, const PanelRect& clientArea) {
    const COLORREF previousBackground = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    HFONT font = CreateFontA(kPanelFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    HGDIOBJ previousFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE letter{};
    GetTextExtentPoint32A(dc, "Q", 1, &letter);
    const int previousMode = SetBkMode(dc, OPAQUE);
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
    RecordStatusPanelPaint(paint, levelBarMemory);
}

int32_t OnPaint(HWND window) {
    PAINTSTRUCT paintStruct{};
    HDC dc = BeginPaint(window, &paintStruct);
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(window, &client);
        PaintStatusPanel(dc, PanelRect{client.left, client.top, client.right, client.bottom});
    }
    EndPaint(window, &paintStruct);
    return 0;
}
