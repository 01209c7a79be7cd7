// Temporary: the drawing primitives land with the canvas work.
#include "platform/canvas.h"
#include "platform/bitmap.h"

namespace platform {
TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
TRect TCanvas::ClipRect() const { return TRect{0, 0, bitmap_.Width(), bitmap_.Height()}; }
void TCanvas::StretchBlt(const TRect&, const TBitmap&, const TRect&, TCopyMode) {}
void TCanvas::MaskedStretchBlt(const TRect&, const TBitmap&, const TRect&, const TBitmap&, TPoint) {}
}  // namespace platform
