// Drawing a frame onto a canvas inside a rectangle that stands for the whole
// logical screen (stretched or tiled, opaque or through its mask).
#pragma once

#include <algorithm>
#include <cstdint>

#include "gif/format/gif_frame.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

namespace gif {

// The one tile walk of tiled drawing, restoring and copying: calls
// fn(left, top) for each tile of width x height placed at origin + k * step
// (k >= 0 on both axes) that starts before area's far edges and can reach
// clip. Tiles that cannot reach clip are skipped, so the work is bounded by
// what is visible whatever area is. A step of 0 or less (a screen without
// size) repeats nothing: the tile at the origin alone.
template <class Fn>
void ForEachTile(std::int64_t originX, std::int64_t originY, std::int64_t width, std::int64_t height,
                 std::int64_t stepX, std::int64_t stepY, const platform::TRect& area, const platform::TRect& clip,
                 Fn fn) {
    // Tile k spans [origin + k * step, origin + k * step + size): the first
    // that reaches the clip's near edge, the last that starts before both
    // far edges.
    auto range = [](std::int64_t origin, std::int64_t step, std::int64_t size, std::int64_t end,
                    std::int64_t clipStart, std::int64_t clipEnd, std::int64_t& first, std::int64_t& last) {
        const std::int64_t limit = std::min(end, clipEnd);
        if (step <= 0) {
            first = 0;
            last = origin < limit && origin + size > clipStart ? 0 : -1;
            return;
        }
        first = origin + size <= clipStart ? (clipStart - origin - size) / step + 1 : 0;
        last = origin < limit ? (limit - 1 - origin) / step : -1;
    };
    std::int64_t firstX, lastX, firstY, lastY;
    range(originX, stepX, width, area.Right, clip.Left, clip.Right, firstX, lastX);
    range(originY, stepY, height, area.Bottom, clip.Top, clip.Bottom, firstY, lastY);
    for (std::int64_t i = firstX; i <= lastX; ++i)
        for (std::int64_t j = firstY; j <= lastY; ++j)
            fn(static_cast<int>(originX + i * std::max<std::int64_t>(stepX, 0)),
               static_cast<int>(originY + j * std::max<std::int64_t>(stepY, 0)));
}

// Tiled: StretchPaintTo into rect as it is. Otherwise the frame stretched
// into its own place within rect (ScaledFrameRect).
void PaintTo(TGIFSubImage& frame, platform::TCanvas& canvas, const platform::TRect& rect, bool transparent, bool tile);

// Draws the frame into rect, through its mask when transparent is set and
// the frame has one. With tile, the frame at its own size and place in every
// repetition of the logical screen starting at rect's corner.
void StretchPaintTo(TGIFSubImage& frame, platform::TCanvas& canvas, const platform::TRect& rect, bool transparent,
                    bool tile);

// The frame's place within rect when rect stands for the logical screen
// (coordinates rounded to the nearest).
platform::TRect ScaledFrameRect(const TGIFSubImage& frame, const platform::TRect& rect);

// Copies src's (srcX, srcY, srcW, srcH) into dst's (dstX, dstY, dstW, dstH),
// stretched when the sizes differ, except where mask has a 1 bit: there the
// destination stays as it was. The canvas's pen, brush and copy mode are as
// before. Answers true.
bool MaskedStretchBlt(platform::TCanvas& dst, int dstX, int dstY, int dstW, int dstH, const platform::TBitmap& src,
                      int srcX, int srcY, int srcW, int srcH, const platform::TBitmap& mask, int maskX, int maskY);

}  // namespace gif
