/*
 * Rescales pixel lengths and rectangles between densities, leaving them unchanged if either
 * density is not positive.
 */
#include "base/dpi_scale.h"

int32_t ScaleToDpi(int32_t length, int32_t fromDpi, int32_t toDpi) {
    if (fromDpi <= 0 || toDpi <= 0) return length;
    // 64 bits hold the product: 3 from 96 to 144 gives (432 + 48) / 96 = 5, and -3 gives -5.
    const int64_t scaled = static_cast<int64_t>(length) * toDpi;
    const int64_t half = fromDpi / 2;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + half) / fromDpi : -((-scaled + half) / fromDpi));
}

PanelRect ScaleRectToDpi(const PanelRect& rect, int32_t fromDpi, int32_t toDpi) {
    return PanelRect{ScaleToDpi(rect.left, fromDpi, toDpi), ScaleToDpi(rect.top, fromDpi, toDpi),
                     ScaleToDpi(rect.right, fromDpi, toDpi), ScaleToDpi(rect.bottom, fromDpi, toDpi)};
}
