// Rendering a frame's colour indices into an 8-bit bitmap of the frame's own
// size, with the transparency mask built in the same pass. The result is
// cached in the frame; everything here runs under the frame's CacheLock, so
// a frame is never rendered by two threads at once.
//
// Progress handlers run under that lock. The rendering reports while it
// runs (every 32 rows, and it may be stopped from the handler), and it must
// stay serialised, so the reports cannot wait until the lock is free; only
// FrameBitmap's change event goes out after its own hold is released (a
// caller may still hold the lock around it, as drawing does). Hence: a
// progress or change handler must not wait for another thread that renders
// or draws the same frame (an animation painter of the same image, for
// one). Waiting for a step in the main thread is fine when the handler
// serves the main thread's queue while it waits (the board's export is
// tested so).
#pragma once

#include <cstdint>

#include "gif/colour/reduce.h"
#include "gif/format/gif_frame.h"

namespace gif {

// LargeBitmapThreshold (gif/colour/reduce.h): a new render bitmap of more
// pixels than that (strictly) is first set to 1 bit per pixel, so the
// platform keeps no large empty picture in a deeper format before the 8-bit
// one arrives.

// Bytes in one mask row: the width padded to 16 bits.
constexpr int MaskRowBytes(int width) { return ((width + 15) / 16) * 2; }

// The frame rendered into its cached bitmap: made once (dithered when the
// owner image wants dithering, else plain), then reused. nullptr for an
// empty frame without a cache, and when a progress handler aborted silently.
// Reports "Rendering..." progress to the owner image.
TGIFSubImage::BitmapRef FrameBitmap(TGIFSubImage& frame);

// A new bitmap of the frame's indices under FramePalette. Makes FrameMask
// (a 1-bit bitmap, 1 = transparent) when a mask is pending, the frame is
// transparent and a transparent pixel is found; clears MaskPending, unless
// the rendering fails half-way (the mask is then still owed). Neither
// variant stores the bitmap in the frame's cache (FrameBitmap does).
TGIFSubImage::BitmapRef RenderPlain(TGIFSubImage& frame);
// As RenderPlain, the frame's colours dithered onto the web-safe palette
// (serpentine Floyd-Steinberg), always under the web-safe palette whatever
// the frame has cached. Transparent pixels take no part in the error
// diffusion, mask or not, and hold DitherFillIndex of the transparent
// colour.
TGIFSubImage::BitmapRef RenderDithered(TGIFSubImage& frame);

// The byte that transparent pixels of a dithered rendering hold.
std::uint8_t DitherFillIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace gif
