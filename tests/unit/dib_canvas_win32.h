#pragma once

// A memory device context drawing into a 32-bit top-down DIB section whose pixels a test
// can read back, for checking GDI drawing without a window.

#include <windows.h>

#include <cstdint>

class DibCanvas {
public:
    DibCanvas(int width, int height, COLORREF background) : width(width), height(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down: row 0 first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        if (dc != nullptr && bitmap != nullptr) {
            previousBitmap = SelectObject(dc, bitmap);
            const RECT all{0, 0, width, height};
            HBRUSH brush = CreateSolidBrush(background);
            FillRect(dc, &all, brush);
            DeleteObject(brush);
        }
    }

    ~DibCanvas() {
        if (previousBitmap != nullptr) {
            SelectObject(dc, previousBitmap);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        if (dc != nullptr) {
            DeleteDC(dc);
        }
    }

    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    bool IsValid() const { return dc != nullptr && pixels != nullptr && previousBitmap != nullptr; }
    HDC Dc() const { return dc; }
    int Width() const { return width; }
    int Height() const { return height; }

    // The pixel as a COLORREF (the DIB holds blue in the low byte).
    COLORREF At(int x, int y) const {
        GdiFlush();
        const uint32_t pixel = pixels[y * width + x];
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }

private:
    int width;
    int height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    uint32_t* pixels = nullptr;
};
