// TCanvas: drawing on a bitmap with a pen, a brush and raster modes.
//
// Semantics follow the desktop graphics device:
// - A line from A to B draws every pixel but B's (LineTo leaves B unpainted);
//   a line between equal points paints nothing. The walk steps along the
//   longer axis; where the other coordinate lies exactly half-way between
//   two pixels it takes the larger one, so A-B and B-A cover the same pixels
//   apart from the excluded end.
// - Rectangle and Ellipse take a box whose right and bottom edges are
//   exclusive; corners may come in either order; a box with no width or no
//   height paints nothing. The one-pixel rectangle outline runs along the
//   box's outermost pixels. The ellipse covers the pixels whose centres lie
//   inside the ellipse inscribed in the box shrunk by a quarter pixel on
//   every side (so it touches all four box edges and is symmetric); its
//   one-pixel outline is the covered pixels with an uncovered 4-neighbour.
//   The outline uses the pen, the interior the brush unless the brush style
//   is bsClear; with a psClear pen the brush covers the whole shape.
// - Pen width 0 and 1 (and anything below) draw one pixel. A wide pen of
//   width w sweeps a disc of diameter w along the path (round ends and
//   joins), centred on the pixel for odd w and on the pixel's top-left
//   corner for even w, so that it covers exactly w pixels across. Wide
//   rectangle and ellipse outlines are centred on the one-pixel outline path
//   (the ellipse's as the ring between the ellipses w/2 outside and inside).
// - Pen styles apply to one-pixel pens only; wide pens draw solid. psDot
//   paints every other pixel: along lines and polylines counted from the
//   first pixel of the call, continuing across vertices; along a rectangle
//   clockwise from its top-left corner; along an ellipse clockwise from the
//   top (boxes over 2^20 rows tall, to bound the work, count by column in
//   the flatter parts and by row in the steeper ones). psDash, psDashDot and
//   psDashDotDot repeat 24-pixel patterns (18/6, 9/6/3/6, 9/3/3/3/3/3).
//   psInsideFrame draws like psSolid. As on the desktop, the gaps of a styled
//   pen take the brush colour when the brush is bsSolid (opaque background)
//   and stay untouched when it is bsClear.
// - The pen mode (a binary raster operation on pixel values: palette indices
//   in indexed formats, packed RGB otherwise) applies to the outline and the
//   interior alike, every pixel exactly once per shape, so pmNotXor twice
//   restores the picture. pmBlack and pmWhite paint the format's value for
//   black and white (the nearest palette entries in indexed formats).
// - Everything is clipped to the bitmap; coordinates may lie anywhere in the
//   int range and only the visible part costs time. On an empty bitmap every
//   operation does nothing.
// - Drawing operations do not take the lock; callers that share a canvas
//   between threads bracket their work with Lock/Unlock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/graphic.h"
#include "platform/types.h"

namespace platform {

class TBitmap;

enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// Binary raster operations, in the desktop order (R2_BLACK .. R2_WHITE).
enum class TPenMode : std::uint8_t {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };

// Ternary raster operations for CopyRect and blits (the desktop's codes).
using TCopyMode = std::uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    TPenMode Mode = TPenMode::pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

class TCanvas : public TObject {
public:
    explicit TCanvas(TBitmap& bitmap);
    const char* ClassName() const override { return "TCanvas"; }
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TCopyMode CopyMode = cmSrcCopy;

    TBitmap& Bitmap() { return bitmap_; }
    // The whole bitmap: (0, 0, width, height).
    TRect ClipRect() const;

    TPoint PenPos() const { return penPos_; }
    void SetPenPos(TPoint p) { penPos_ = p; }
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    // Line from the pen position to x, y (not painting x, y); moves the pen.
    void LineTo(int x, int y);
    // Open path through the points, the last point unpainted; the pen
    // position stays.
    void Polyline(const std::vector<TPoint>& points);
    // Closed outline through the vertices, interior (even-odd rule) with the
    // brush. Two equal vertices paint that one pixel (a disc for a wide pen);
    // two vertices a segment with both ends.
    void Polygon(const std::vector<TPoint>& points);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills with the brush in copy mode (nothing for bsClear or an empty
    // rectangle; corners are not swapped).
    void FillRect(const TRect& r);
    // One-pixel frame with the brush colour in copy mode (nothing for
    // bsClear).
    void FrameRect(const TRect& r);

    TColor Pixel(int x, int y) const;  // clNone outside the bitmap
    void SetPixel(int x, int y, TColor color);

    // Draws a graphic with its top-left corner at x, y (its own size, the far
    // edges saturating at the int range), or stretched into rect.
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies srcRect of another canvas into dest (stretched) with CopyMode.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect);

    // Blits for graphics: srcRect of src into dst, stretched by nearest
    // pixel, combined by the ternary raster operation rop (bits 16-23 of the
    // code are its truth table over pattern = brush colour, source and
    // destination). Source and pattern colours are converted into the
    // destination format first, then combined bit by bit on pixel values;
    // cmBlackness and cmWhiteness paint black and white. A negative width or
    // height on one side only mirrors the picture. Destination pixels whose
    // source pixel lies outside src stay untouched (when rop reads the
    // source). src may be this canvas's own bitmap.
    void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TCopyMode rop);
    // As StretchBlt with cmSrcCopy, except where the mask has a 1 bit: there
    // the destination stays untouched. The mask pixel of source pixel (sx, sy)
    // is (maskOrigin.X + sx - left, maskOrigin.Y + sy - top) with left, top
    // the source rectangle's corner; outside the mask counts as 0. A mask that
    // is not 1-bit counts its white pixels as 1.
    void MaskedStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, const TBitmap& mask,
                          TPoint maskOrigin);

    // Serialises painting from several threads.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    bool TryLock() { return lock_.try_lock(); }

    // Called after every drawing operation that reached a pixel.
    TNotifyEvent OnChange;

    // Calls OnChange and the bitmap's change notification.
    void Changed();

private:
    TBitmap& bitmap_;
    TPoint penPos_;
    std::recursive_mutex lock_;
};

}  // namespace platform
