/*
 * Reduces a pen mode to an and/xor pair, gathers a shape's pixels in a byte mask clipped to the
 * bitmap, and then writes the marked pixels through those pairs. A shape has to finish marking
 * before the mask is applied, because applying reads and overwrites the destination in place.
 * Clipping happens when the mask is built, so the write loop needs no bounds checks of its own.
 */
#include "platform/canvas_raster.h"

namespace platform::canvas_detail {

// Each mode works on every bit independently, so probing it with all zeros and all ones describes
// it fully. With pmXor and pen 0x0F at 8 bits, the probes give 0x0F and 0xF0, hence And 0xFF and
// Xor 0x0F.
TBinaryOp MakeBinaryOp(TPenMode mode, std::uint32_t pen, const TBitmap& bitmap) {
    const std::uint32_t mask = ValueMask(bitmap.PixelFormat());
    pen &= mask;
    // The value that the mode gives for destination d, over all bits at once.
    auto f = [&](std::uint32_t d) -> std::uint32_t {
        switch (mode) {
            case TPenMode::pmBlack: return bitmap.ColorToPixelValue(clBlack);
            case TPenMode::pmWhite: return bitmap.ColorToPixelValue(clWhite);
            case TPenMode::pmNop: return d;
            case TPenMode::pmNot: return ~d;
            case TPenMode::pmCopy: return pen;
            case TPenMode::pmNotCopy: return ~pen;
            case TPenMode::pmMergePenNot: return pen | ~d;
            case TPenMode::pmMaskPenNot: return pen & ~d;
            case TPenMode::pmMergeNotPen: return ~pen | d;
            case TPenMode::pmMaskNotPen: return ~pen & d;
            case TPenMode::pmMerge: return pen | d;
            case TPenMode::pmNotMerge: return ~(pen | d);
            case TPenMode::pmMask: return pen & d;
            case TPenMode::pmNotMask: return ~(pen & d);
            case TPenMode::pmXor: return pen ^ d;
            case TPenMode::pmNotXor: return ~(pen ^ d);
        }
        return d;
    };
    const std::uint32_t at0 = f(0) & mask;
    const std::uint32_t at1 = f(mask) & mask;
    return TBinaryOp{at0 ^ at1, at0};
}

TCoverage::TCoverage(const TBitmap& bitmap, std::int64_t left, std::int64_t top, std::int64_t right,
                     std::int64_t bottom) {
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, bitmap.Width());
    bottom = std::min<std::int64_t>(bottom, bitmap.Height());
    // Returning here leaves the size at zero, so Empty() holds and marking has no effect.
    if (right <= left || bottom <= top || bitmap.BitsPerPixel() == 0) return;
    left_ = static_cast<int>(left);
    top_ = static_cast<int>(top);
    width_ = static_cast<int>(right - left);
    height_ = static_cast<int>(bottom - top);
    cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kNone);
}

void TCoverage::MarkSpan(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t kind) {
    // Must precede Index, where a row above the box would wrap to a huge unsigned offset.
    if (y < top_ || y >= Bottom()) return;
    x0 = std::max<std::int64_t>(x0, left_);
    x1 = std::min<std::int64_t>(x1, Right() - 1);
    if (x0 > x1) return;
    std::uint8_t* c = cells_.data() + Index(static_cast<int>(x0), static_cast<int>(y));
    // Taking the maximum makes the order of marking irrelevant: brush never replaces pen.
    for (std::int64_t x = x0; x <= x1; ++x, ++c) *c = std::max(*c, kind);
}

bool ApplyCoverage(TBitmap& bitmap, const TCoverage& coverage, TBinaryOp pen, TBinaryOp brush) {
    if (coverage.Empty()) return false;
    bool touched = false;
    std::uint8_t* bits = bitmap.Bits();
    const std::size_t stride = static_cast<std::size_t>(bitmap.RowBytes());
    // For an unsupported depth the lambda never runs, so the result stays false.
    DispatchDepth(bitmap.BitsPerPixel(), [&]<int Bpp>() {
        for (int y = coverage.Top(); y < coverage.Bottom(); ++y) {
            const std::uint8_t* cell = coverage.Row(y);
            std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
            for (int x = coverage.Left(); x < coverage.Right(); ++x, ++cell) {
                if (*cell == kNone) continue;
                touched = true;
                const TBinaryOp& op = *cell == kPen ? pen : brush;
                PutValue<Bpp>(row, x, op(GetValue<Bpp>(row, x)));
            }
        }
    });
    return touched;
}

}  // namespace platform::canvas_detail
