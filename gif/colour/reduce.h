// The colour reduction driver: any bitmap to an 8-bit bitmap whose colour
// table is the palette of a reduction method, each pixel mapped to it by a
// dither kind.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"
#include "platform/palette.h"

namespace gif {

enum TReductionMethod : std::uint8_t {
    rdNone,            // a 24-bit copy
    rdSystem20,        // the 20 static system colours
    rdHalftone256,     // the halftone palette
    rdSystemGray,      // black, grey, silver, white
    rdMonochrome,      // black and white
    rdGrayRamp,        // 256 greys
    rdWebSafe,         // the 6x6x6 web-safe cube
    rdQuantize,        // 2^bits colours of the picture (octree)
    rdQuantizeSystem,  // 20 system colours and 236 of the picture
    rdCustomPalette    // the caller's palette
};

enum TDitherKind : std::uint8_t {
    dkNearest,
    dkFloydSteinberg,
    dkStucki,
    dkSierra,
    dkJarvisJudiceNinke,
    dkStevensonArce,
    dkBurkes
};

// Pictures of more pixels than this count as large (here and in frame rendering).
constexpr int LargeBitmapThreshold = 500000;

// A new bitmap: for rdNone a 24-bit copy of source; otherwise 8 bits per
// pixel with the method's palette as colour table (zero entries up to 256)
// and the source's size. Unless the method is rdNone the source is converted
// to 24 bits per pixel in place. A method above rdCustomPalette, a dither
// kind above dkBurkes, or a palette without colours (rdCustomPalette with no
// or an empty customPalette) gives an empty bitmap, set to 1 bit per pixel
// when the source has more than LargeBitmapThreshold pixels. quantizeBits is
// used by rdQuantize only, clamped to 0..8 (1 to 256 colours). customPalette
// is read only for rdCustomPalette and stays the caller's. A source of zero
// width or height raises GIFException "Invalid image dimensions".
std::unique_ptr<platform::TBitmap> BuildReducedBitmap(platform::TBitmap& source, TReductionMethod method,
                                                      TDitherKind ditherKind, int quantizeBits,
                                                      platform::HPALETTE customPalette);

}  // namespace gif
