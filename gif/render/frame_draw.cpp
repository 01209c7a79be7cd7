#include "gif/render/frame_draw.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "gif/format/gif_owner.h"
#include "gif/render/frame_render.h"

namespace gif {

using platform::TRect;

namespace {

// What one drawing needs, taken under the frame's cache lock. The shared
// references keep bitmap and mask whole while they are drawn, even if the
// frame drops them meanwhile (a painter thread renders ahead).
struct TFramePicture {
    TGIFSubImage::BitmapRef Bitmap;
    TGIFSubImage::BitmapRef Mask;
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
};

TFramePicture TakePicture(TGIFSubImage& frame, bool transparent) {
    std::scoped_lock lock(frame.CacheLock());
    TFramePicture picture;
    // MaskAvailable may render again to make the mask.
    const bool masked = transparent && frame.IsTransparent() && frame.MaskAvailable();
    picture.Bitmap = FrameBitmap(frame);
    if (masked) picture.Mask = frame.FrameMask();
    picture.Width = frame.ImageWidth();
    picture.Height = frame.ImageHeight();
    picture.Left = frame.ImageLeft();
    picture.Top = frame.ImageTop();
    return picture;
}

// Painting from several threads is serialised on the canvas.
class TCanvasLock {
public:
    explicit TCanvasLock(platform::TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
    ~TCanvasLock() { canvas_.Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    platform::TCanvas& canvas_;
};

// The frame's tiles: the repetitions of the logical screen starting at
// rect's corner, each holding the frame at its own place.
template <class Draw>
void ForEachFrameTile(const TFramePicture& picture, const TGIFSubImage& frame, platform::TCanvas& canvas,
                      const TRect& rect, Draw draw) {
    const TGIFOwner* owner = frame.OwnerImage();
    ForEachTile(static_cast<std::int64_t>(rect.Left) + picture.Left, static_cast<std::int64_t>(rect.Top) + picture.Top,
                picture.Width, picture.Height, owner ? owner->Width() : 0, owner ? owner->Height() : 0, rect,
                canvas.ClipRect(), draw);
}

// a * b / c rounded to the nearest, halves away from zero (as the
// platform's MulDiv); c > 0.
std::int64_t ScaleRounded(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t p = a * b;
    const std::int64_t q = ((p < 0 ? -p : p) + c / 2) / c;
    return p < 0 ? -q : q;
}

int Clamp32(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TRect ScaledFrameRect(const TGIFSubImage& frame, const TRect& rect) {
    const TGIFOwner* owner = frame.OwnerImage();
    const int screenWidth = owner ? owner->Width() : 0;
    const int screenHeight = owner ? owner->Height() : 0;
    // A screen without size puts the frame at rect's corner at its own size
    // (there is nothing to scale by).
    if (screenWidth <= 0 || screenHeight <= 0)
        return TRect{rect.Left, rect.Top, Clamp32(std::int64_t{rect.Left} + frame.ImageWidth()),
                     Clamp32(std::int64_t{rect.Top} + frame.ImageHeight())};
    // In 64 bits: a rectangle wider than the int range must not wrap.
    const std::int64_t w = std::int64_t{rect.Right} - rect.Left;
    const std::int64_t h = std::int64_t{rect.Bottom} - rect.Top;
    return TRect{Clamp32(rect.Left + ScaleRounded(frame.ImageLeft(), w, screenWidth)),
                 Clamp32(rect.Top + ScaleRounded(frame.ImageTop(), h, screenHeight)),
                 Clamp32(rect.Left + ScaleRounded(frame.ImageLeft() + frame.ImageWidth(), w, screenWidth)),
                 Clamp32(rect.Top + ScaleRounded(frame.ImageTop() + frame.ImageHeight(), h, screenHeight))};
}

bool MaskedStretchBlt(platform::TCanvas& dst, int dstX, int dstY, int dstW, int dstH, const platform::TBitmap& src,
                      int srcX, int srcY, int srcW, int srcH, const platform::TBitmap& mask, int maskX, int maskY) {
    // The canvas copies where the mask is 0 and leaves the destination where
    // it is 1, stretched or not, in one pass; it changes none of the
    // canvas's pen, brush or copy mode.
    dst.MaskedStretchBlt(TRect{dstX, dstY, dstX + dstW, dstY + dstH}, src, TRect{srcX, srcY, srcX + srcW, srcY + srcH},
                         mask, platform::TPoint{maskX, maskY});
    return true;
}

void StretchPaintTo(TGIFSubImage& frame, platform::TCanvas& canvas, const TRect& rect, bool transparent, bool tile) {
    const TFramePicture picture = TakePicture(frame, transparent);
    if (!picture.Bitmap || picture.Bitmap->Empty()) return;
    platform::TBitmap& bitmap = *picture.Bitmap;
    TCanvasLock canvasLock(canvas);

    if (picture.Mask) {
        const platform::TBitmap& mask = *picture.Mask;
        if (!tile) {
            // rect as it is: its width may not fit an int.
            canvas.MaskedStretchBlt(rect, bitmap, TRect{0, 0, picture.Width, picture.Height}, mask,
                                    platform::TPoint{0, 0});
            return;
        }
        ForEachFrameTile(picture, frame, canvas, rect, [&](int left, int top) {
            MaskedStretchBlt(canvas, left, top, picture.Width, picture.Height, bitmap, 0, 0, picture.Width,
                             picture.Height, mask, 0, 0);
        });
        return;
    }
    if (!tile) {
        canvas.StretchDraw(rect, bitmap);
        return;
    }
    ForEachFrameTile(picture, frame, canvas, rect, [&](int left, int top) {
        canvas.StretchDraw(TRect{left, top, left + picture.Width, top + picture.Height}, bitmap);
    });
}

void PaintTo(TGIFSubImage& frame, platform::TCanvas& canvas, const TRect& rect, bool transparent, bool tile) {
    if (tile)
        StretchPaintTo(frame, canvas, rect, transparent, true);
    else
        StretchPaintTo(frame, canvas, ScaledFrameRect(frame, rect), transparent, false);
}

}  // namespace gif
