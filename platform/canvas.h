// TCanvas: drawing on a bitmap with a pen, a brush and raster modes.
//
// Semantics follow the desktop graphics device:
// - A line from A to B draws every pixel but B's (LineTo leaves B unpainted).
// - Rectangle and Ellipse take a box whose right and bottom edges are
//   exclusive; corners may come in either order. The outline uses the pen,
//   the interior the brush unless the brush style is bsClear.
// - Pen width 0 and 1 both draw one pixel. Wide pens have round ends and
//   joins; a wide rectangle or ellipse outline is centred on the box edge.
// - psDot draws alternate pixels along one-pixel outlines.
// - The pen mode (a binary raster operation on pixel values) applies to the
//   outline and the interior alike, every pixel exactly once per shape, so
//   pmNotXor twice restores the picture.
// - Everything is clipped to the bitmap.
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
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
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

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap);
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
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    // Closed outline through the vertices, interior with the brush. Two equal
    // vertices paint that one pixel; two vertices a segment with both ends.
    void Polygon(const std::vector<TPoint>& points);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // Fills with the brush in copy mode (nothing for bsClear).
    void FillRect(const TRect& r);
    // One-pixel frame with the brush colour.
    void FrameRect(const TRect& r);

    TColor Pixel(int x, int y) const;  // clNone outside the bitmap
    void SetPixel(int x, int y, TColor color);

    // Draws a graphic with its top-left corner at x, y (its own size), or
    // stretched into rect.
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies srcRect of another canvas into dest (stretched) with CopyMode.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& srcRect);

    // Blits for graphics: srcRect of src into dst, stretched by nearest
    // pixel, combined by the ternary raster operation rop (pattern = brush).
    // Colours pass through RGB, so source and destination formats may differ.
    void StretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, TCopyMode rop);
    // As StretchBlt with cmSrcCopy, except where the 1-bit mask (at
    // maskOrigin, in source coordinates) has a 1 bit: there the destination
    // stays untouched.
    void MaskedStretchBlt(const TRect& dst, const TBitmap& src, const TRect& srcRect, const TBitmap& mask,
                          TPoint maskOrigin);

    // Serialises painting from several threads.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    bool TryLock() { return lock_.try_lock(); }

    // Called after every drawing operation that changed pixels.
    TNotifyEvent OnChange;

private:
    void Changed();

    TBitmap& bitmap_;
    TPoint penPos_;
    std::recursive_mutex lock_;
};

}  // namespace platform
