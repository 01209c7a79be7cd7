// Internal to the canvas sources: pixel access by bit depth, the per-shape
// coverage mask and the raster operations on pixel values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/little_endian.h"

namespace platform::canvas_detail {

// Products of two 33-bit coordinates need more than 64 bits.
__extension__ typedef __int128 Int128;

// Floor and ceiling of a / b for b > 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}
inline Int128 FloorDiv128(Int128 a, Int128 b) {
    Int128 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline Int128 CeilDiv128(Int128 a, Int128 b) {
    Int128 q = a / b;
    return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

// Bits of a pixel value that the format stores.
inline std::uint32_t ValueMask(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 0x1;
        case TPixelFormat::pf4bit: return 0xF;
        case TPixelFormat::pf8bit: return 0xFF;
        case TPixelFormat::pf15bit: return 0x7FFF;
        case TPixelFormat::pf16bit: return 0xFFFF;
        default: return 0xFFFFFF;  // 24 and 32 bits; the fourth byte is unused
    }
}

// Pixel values in a DIB row, bit depth fixed at compile time so that the
// inner loops carry no switch.
template <int Bpp>
inline std::uint32_t GetValue(const std::uint8_t* row, int x) {
    if constexpr (Bpp == 1) {
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    } else if constexpr (Bpp == 4) {
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    } else if constexpr (Bpp == 8) {
        return row[x];
    } else if constexpr (Bpp == 16) {
        return ReadLE16(row + 2 * static_cast<std::size_t>(x));
    } else {
        return ReadLE24(row + (Bpp / 8) * static_cast<std::size_t>(x));
    }
}

template <int Bpp>
inline void PutValue(std::uint8_t* row, int x, std::uint32_t v) {
    if constexpr (Bpp == 1) {
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((v & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
    } else if constexpr (Bpp == 4) {
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F))
                    : static_cast<std::uint8_t>((b & 0x0F) | ((v & 0x0F) << 4));
    } else if constexpr (Bpp == 8) {
        row[x] = static_cast<std::uint8_t>(v);
    } else if constexpr (Bpp == 16) {
        PutLE16(row + 2 * static_cast<std::size_t>(x), v);
    } else {
        PutLE24(row + (Bpp / 8) * static_cast<std::size_t>(x), v);
    }
}

// Calls f.template operator()<Bpp>() for the bitmap's depth; false for a
// depth the canvas cannot draw on.
template <class F>
inline bool DispatchDepth(int bpp, F&& f) {
    switch (bpp) {
        case 1: f.template operator()<1>(); return true;
        case 4: f.template operator()<4>(); return true;
        case 8: f.template operator()<8>(); return true;
        case 16: f.template operator()<16>(); return true;
        case 24: f.template operator()<24>(); return true;
        case 32: f.template operator()<32>(); return true;
        default: return false;
    }
}

// A binary raster operation with a fixed pen value reduces, bit by bit, to
// one of 0, 1, D or not D: result = (D & And) ^ Xor.
struct TBinaryOp {
    std::uint32_t And = 0;
    std::uint32_t Xor = 0;
    std::uint32_t operator()(std::uint32_t d) const { return (d & And) ^ Xor; }
};

TBinaryOp MakeBinaryOp(TPenMode mode, std::uint32_t pen, const TBitmap& bitmap);

// What a shape does to each pixel of its clipped bounding box: nothing, the
// brush or the pen. Marking keeps the strongest, so a pixel that several
// parts of a shape reach is still changed exactly once.
enum : std::uint8_t { kNone = 0, kBrush = 1, kPen = 2 };

class TCoverage {
public:
    // The box [left, right) x [top, bottom), clipped to the bitmap.
    TCoverage(const TBitmap& bitmap, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Right() const { return left_ + width_; }
    int Bottom() const { return top_ + height_; }

    void Mark(std::int64_t x, std::int64_t y, std::uint8_t kind) {
        if (x < left_ || y < top_ || x >= Right() || y >= Bottom()) return;
        std::uint8_t& c = cells_[Index(static_cast<int>(x), static_cast<int>(y))];
        c = std::max(c, kind);
    }
    // Columns x0..x1 inclusive of row y, clamped to the box.
    void MarkSpan(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t kind);

    const std::uint8_t* Row(int y) const { return cells_.data() + Index(left_, y); }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y - top_) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x - left_);
    }

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> cells_;
};

// Applies pen and brush to the covered pixels; answers whether any pixel was
// covered.
bool ApplyCoverage(TBitmap& bitmap, const TCoverage& coverage, TBinaryOp pen, TBinaryOp brush);

// The body of StretchBlt (mask null) and MaskedStretchBlt; answers whether
// any destination pixel was reached.
bool Blit(TBitmap& dstBitmap, TColor brush, const TRect& dst, const TBitmap& src, const TRect& srcRect, TCopyMode rop,
          const TBitmap* mask, TPoint maskOrigin);

}  // namespace platform::canvas_detail
