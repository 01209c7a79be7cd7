// BMP files and packed DIBs for TBitmap.
//
// Read: headers of 12 (core), 40 (info), 52/56 (info with masks), 108 (V4)
// and 124 (V5) bytes; 1, 4, 8, 16, 24 and 32 bits per pixel; BI_RGB,
// BI_RLE8, BI_RLE4, BI_BITFIELDS and BI_ALPHABITFIELDS; rows bottom-up or,
// for uncompressed data, top-down. Formats on load:
//   1/4/8 bits        same format; the whole colour table (colours-used
//                     entries, or 2^bpp when 0, never more than 2^bpp and
//                     never past the pixel data) becomes the palette
//   16 bits, 5-5-5    pf15bit (BI_RGB, or bit fields 7C00/03E0/001F)
//   16 bits, 5-6-5    pf16bit (bit fields F800/07E0/001F)
//   24 bits           pf24bit
//   32 bits           pf32bit (BI_RGB or bit fields FF0000/FF00/FF, bytes
//                     kept as stored)
//   other bit fields  pf32bit, every channel scaled to 8 bits; alpha dropped
// Pixels that RLE data skips (delta and early end codes) are index 0; RLE
// runs past the right edge are clipped.
//
// Limits, checked before anything is allocated: each side at most
// kMaxBmpSide, and the picture within MaxPicturePixels (picture_limits.h:
// "Image too large to load: ..."); uncompressed pixel data must be
// present in the stream (the last row's padding may be missing); RLE
// pictures may have at most 1024 pixels per byte of compressed data (real
// encoders need at least a byte per 128 pixels). Anything else, and any
// truncated or inconsistent file, raises EInvalidGraphic "Bitmap image is
// not valid"; the bitmap is then left as it was.
//
// Written: a 14-byte file header and a 40-byte info header; the current
// format (pfDevice as 32 bits, pf16bit with BI_BITFIELDS 5-6-5 masks),
// bottom-up, uncompressed; indexed formats carry their palette as colour
// table (its own count when 1..2^bpp entries, else the 2^bpp colours the
// indices read as).
#pragma once

#include <cstdint>

namespace platform {

class TBitmap;
class TStream;

inline constexpr int kMaxBmpSide = 1 << 20;

class TBitmapIO {
public:
    // A BMP file starting at the stream's position.
    static void LoadBmp(TBitmap& bitmap, TStream& stream);
    // A packed DIB (info header, colour table or masks, bits) starting at
    // the stream's position: the clipboard's CF_DIB.
    static void LoadDib(TBitmap& bitmap, TStream& stream);
    static void SaveBmp(const TBitmap& bitmap, TStream& stream);

private:
    static void LoadDibAt(TBitmap& bitmap, TStream& stream, std::int64_t pixelOffset);
};

}  // namespace platform
