// Drawing a frame onto a canvas inside a rectangle that stands for the whole
// logical screen (stretched or tiled, opaque or through its mask); cutting
// away transparent borders; merging a frame with the one shown before it.
#pragma once

#include "gif/format/gif_frame.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

namespace gif {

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

// Cuts away rows and columns at the edges that hold only the transparent
// index; a frame that is transparent everywhere becomes empty.
void TrimTransparentBorder(TGIFSubImage& frame);

// Makes the frame's pixels that repeat what `previous` shows at the same
// place on the logical screen transparent (adding a transparent colour and a
// graphic control extension when needed).
void MergeWithPrevious(TGIFSubImage& frame, TGIFSubImage* previous);

// Whether a colour can be added to the table the frame uses.
bool CanAddTransparentColor(TGIFSubImage& frame);

// An index the frame can use as its transparent colour: a black entry added
// to its local table, another frame's transparent index in the global
// table, or a black entry added to the global table.
int ObtainTransparentIndex(TGIFSubImage& frame);

}  // namespace gif
