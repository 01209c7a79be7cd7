// Basic value types shared by the platform layer and everything above it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A colour: red in bits 0-7, green in 8-15, blue in 16-23. Values with the
// top bit set name system colours (resolved by ColorToRGB); clNone and
// clDefault are markers, not colours.
using TColor = std::int32_t;

constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 | index. Their RGB values are fixed here, in
// the classic desktop scheme, because there is no desktop theme to ask.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;

// Plain RGB for any colour: system colours are resolved, clNone and
// clDefault give black.
TColor ColorToRGB(TColor c);

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
inline TPoint Point(int x, int y) { return TPoint{x, y}; }

// Intersection; empty (all zero) when the rectangles do not overlap.
// Answers whether they overlap.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b);

// a * b / c computed in 64 bits and rounded half away from zero; -1 when c
// is zero (as the desktop platform does).
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Milliseconds since an arbitrary start, 32 bits, wrapping.
std::uint32_t timeGetTime();

// Sleep for the given milliseconds; 0 yields the rest of the time slice.
void Sleep(std::uint32_t ms);

}  // namespace platform
