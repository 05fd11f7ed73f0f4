/*
 * Paints one vertical bar meter with GDI from the rectangles and positions that ComputeBarMeter
 * works out. The two fills come first and the texts go over them, each text in a font made and
 * deleted within its own call. A brush or font that cannot be created drops just that fill or
 * text, and the rest is still drawn.
 */
#include <windows.h>

#include "display/bar_meter_win32.h"
#include "display/bar_meter_layout.h"

namespace {

// One brush per fill, released right after it.
void FillPart(HDC dc, const PanelRect& part, Colour colour) {
    // A full bar has no empty part and an empty bar no level part, so this skip is an ordinary
    // case.
    if (!HasArea(part)) {
        return;
    }
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) {
        return;
    }
    const RECT rect{part.left, part.top, part.right, part.bottom};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

void DrawAngledText(HDC dc, const char* face, int32_t height, const char* text, int32_t x, int32_t y,
                    int32_t angle) {
    LOGFONTA description{};
    // Copies at most LF_FACESIZE - 1 characters and terminates them, so a long face name is cut.
    lstrcpynA(description.lfFaceName, face, LF_FACESIZE);
    // A positive height asks GDI for the cell height, internal leading included; a negative one
    // would mean the character height.
    description.lfHeight = height;
    description.lfWeight = FW_NORMAL;
    description.lfEscapement = angle * 10;  // tenths of a degree
    // The letters turn with the line, in the advanced graphics mode of a scaled panel too.
    description.lfOrientation = description.lfEscapement;

    HFONT font = CreateFontIndirectA(&description);
    if (font == nullptr) {
        return;
    }
    HGDIOBJ previousFont = SelectObject(dc, font);
    TextOutA(dc, x, y, text, lstrlenA(text));
    // The font must leave the context before it is deleted, as GDI does not delete a selected
    // font.
    SelectObject(dc, previousFont);
    DeleteObject(font);
}

void DrawBarMeter(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, Colour fillColour,
                  Colour emptyColour, double percentage, const char* label) {
    const BarMeterLayout layout = ComputeBarMeter(PanelRect{left, top, right, bottom}, percentage);
    FillPart(dc, layout.emptyPart, emptyColour);
    FillPart(dc, layout.levelPart, fillColour);

    // In opaque mode the text would paint its background box over the fills just drawn.
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    DrawAngledText(dc, kBarTextFace, kBarTextHeight, layout.percentText, layout.percentTextX,
                   layout.percentTextY, kPercentTextAngle);
    if (label != nullptr) {
        DrawAngledText(dc, kBarTextFace, kBarTextHeight, label, layout.labelX, layout.labelY, kLabelAngle);
    }
    SetBkMode(dc, previousMode);
}
