/*
 * Paints single pixels and filled or framed rectangles straight onto the bitmap, and passes
 * graphics and canvas-to-canvas copies on to TGraphic::Draw and StretchBlt. The rectangle calls
 * first mark a coverage map and then apply it with the brush colour in copy mode, whatever pen
 * mode is set. Pixel and rectangle calls run Changed only after their write step answers true, so
 * a call that is clipped away notifies nobody.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <climits>

#include "platform/bitmap.h"
#include "platform/canvas_raster.h"

namespace platform {

using namespace canvas_detail;

TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

TRect TCanvas::ClipRect() const { return TRect{0, 0, bitmap_.Width(), bitmap_.Height()}; }

void TCanvas::Changed() {
    if (OnChange) OnChange(this);
    bitmap_.Changed(&bitmap_);
}

TColor TCanvas::Pixel(int x, int y) const { return bitmap_.PixelColor(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return;
    const std::uint32_t value = bitmap_.ColorToPixelValue(color);
    std::uint8_t* row = bitmap_.ScanLine(y);
    if (DispatchDepth(bitmap_.BitsPerPixel(), [&]<int Bpp>() { PutValue<Bpp>(row, x, value); })) Changed();
}

void TCanvas::FillRect(const TRect& r) {
    if (Brush.Style == TBrushStyle::bsClear || r.Left >= r.Right || r.Top >= r.Bottom) return;
    TCoverage coverage(bitmap_, r.Left, r.Top, r.Right, r.Bottom);
    // MarkSpan takes an inclusive last column, hence Right - 1; the early return guarantees Left <
    // Right, so the subtraction cannot overflow.
    for (int y = coverage.Top(); y < coverage.Bottom(); ++y) coverage.MarkSpan(y, r.Left, r.Right - 1, kBrush);
    const TBinaryOp copy = MakeBinaryOp(TPenMode::pmCopy, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, coverage, copy, copy)) Changed();
}

void TCanvas::FrameRect(const TRect& r) {
    if (Brush.Style == TBrushStyle::bsClear || r.Left >= r.Right || r.Top >= r.Bottom) return;
    TCoverage coverage(bitmap_, r.Left, r.Top, r.Right, r.Bottom);
    // Last column and row inside the exclusive box: (2, 3, 6, 5) gives right 5 and bottom 4, so
    // rows 3 and 4 and columns 2 and 5 form the frame.
    const std::int64_t right = static_cast<std::int64_t>(r.Right) - 1;
    const std::int64_t bottom = static_cast<std::int64_t>(r.Bottom) - 1;
    coverage.MarkSpan(r.Top, r.Left, right, kBrush);
    coverage.MarkSpan(bottom, r.Left, right, kBrush);
    for (int y = coverage.Top(); y < coverage.Bottom(); ++y) {
        coverage.Mark(r.Left, y, kBrush);
        coverage.Mark(right, y, kBrush);
    }
    const TBinaryOp copy = MakeBinaryOp(TPenMode::pmCopy, bitmap_.ColorToPixelValue(Brush.Color), bitmap_);
    if (ApplyCoverage(bitmap_, coverage, copy, copy)) Changed();
}

namespace {
// Without the clamp, a graphic 100 wide drawn at INT_MAX - 10 would wrap to a negative right edge
// and arrive mirrored.
int Saturate(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }
}  // namespace

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    graphic.Draw(*this, TRect{x, y, Saturate(static_cast<std::int64_t>(x) + graphic.Width()),
                              Saturate(static_cast<std::int64_t>(y) + graphic.Height())});
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect) {
    StretchBlt(dest, source.Bitmap(), srcRect, CopyMode);
}

}  // namespace platform
