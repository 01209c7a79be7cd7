// Pixel pictures for the canvas tests: a bitmap as rows of characters, one
// per pixel, so that expected results read as small drawings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace canvastest {

using namespace platform;

// '#' black, '.' white, 'o' red, 'g' lime, 'b' blue, 'y' yellow, '?' other.
inline char Symbol(TColor c) {
    switch (c) {
        case clBlack: return '#';
        case clWhite: return '.';
        case clRed: return 'o';
        case clLime: return 'g';
        case clBlue: return 'b';
        case clYellow: return 'y';
        default: return '?';
    }
}

// Rows joined by newlines, starting with one so that failures line up.
inline std::string Picture(const TBitmap& b, int left = 0, int top = 0, int width = -1, int height = -1) {
    if (width < 0) width = b.Width();
    if (height < 0) height = b.Height();
    std::string s;
    for (int y = top; y < top + height; ++y) {
        s += '\n';
        for (int x = left; x < left + width; ++x) s += Symbol(b.PixelColor(x, y));
    }
    return s;
}

inline std::string Pic(std::initializer_list<const char*> rows) {
    std::string s;
    for (const char* r : rows) {
        s += '\n';
        s += r;
    }
    return s;
}

// A white board (TBitmap starts white) with a red brush, so that pen ('#')
// and brush ('o') show apart.
inline std::unique_ptr<TBitmap> Board(int w = 12, int h = 10, TPixelFormat f = TPixelFormat::pf24bit) {
    auto b = std::make_unique<TBitmap>(w, h, f);
    b->Canvas().Brush.Color = clRed;
    return b;
}

// Deterministic noise so that raster operations meet every bit pattern.
inline void FillNoise(TBitmap& b, std::uint32_t seed) {
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < b.RowBytes(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
}

inline std::string Bytes(const TBitmap& b) {
    return std::string(reinterpret_cast<const char*>(b.Bits()), static_cast<std::size_t>(b.RowBytes()) * b.Height());
}

}  // namespace canvastest
