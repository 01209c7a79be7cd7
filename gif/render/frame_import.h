// Filling a frame from platform pictures and copying a frame into a bitmap.
// Bitmaps of 1, 4 or 8 bits per pixel are taken index for index with their
// own colour table; every other bitmap is first reduced to at most 256
// colours with the owner image's reduction settings. Icons and metafiles
// bring their transparency along. The caller's picture is never changed.
#pragma once

#include "gif/colour/dib.h"
#include "gif/format/gif_frame.h"
#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/icon.h"
#include "platform/metafile.h"

namespace gif {

// Fills the frame from a platform bitmap, any other platform graphic or a
// picture container. False, with the frame untouched, for any other source
// and for a frame without an owner image (an import takes its settings and
// reports its progress there).
bool AssignFrameFrom(TGIFSubImage& frame, const platform::TPersistent* source);
// dest's Assign with the frame's rendering (an empty frame empties dest);
// false when dest is not a platform bitmap.
bool AssignFrameTo(TGIFSubImage& frame, platform::TPersistent* dest);

// The bitmap import. Sides above 65535 raise "Invalid image dimensions"
// before the frame is touched. The frame's CachedBitmap then holds the
// bitmap that was read (a copy of an indexed source, else the reduction),
// and its mask is made by the first masked drawing. Reports "Converting...".
// A frame without an owner image is reduced with a new image's defaults
// (rdWebSafe, dkNearest, 8 bits) and reports nothing.
void ImportBitmap(TGIFSubImage& frame, const platform::TBitmap& bitmap);
// Any other graphic: drawn into a 24-bit bitmap (or converted by the
// bitmap's Assign), imported, then masked for icons and metafiles.
void ImportGraphic(TGIFSubImage& frame, const platform::TGraphic& graphic);

// The frame's local table and pixel rows from a reader in the matching
// format (1, 4, 8 or 24 bits) whose bitmap covers the frame; a reader in
// another format raises "Unsupported PixelFormat", a smaller bitmap "Scan
// line index out of range". Progress every 32 rows.
void ImportIndexed1(TGIFSubImage& frame, TDIBReader& reader);
void ImportIndexed4(TGIFSubImage& frame, TDIBReader& reader);
void ImportIndexed8(TGIFSubImage& frame, TDIBReader& reader);
// Every distinct colour in order of first appearance; the 257th raises
// "Color table overflow" (the table keeps the first 256, in red, green,
// blue order).
void ImportTrueColor(TGIFSubImage& frame, TDIBReader& reader);

// Sorts the local table by use and marks every pixel whose mask byte (read
// at 8 bits per pixel, converting the mask) is not 0 with a new black entry,
// declared transparent by a new graphic control extension. A full table
// leaves the frame opaque; a mask marking nothing adds no entry. Mask pixels
// beyond the frame are ignored, frame pixels beyond the mask stay opaque.
void ApplyTransparencyMask(TGIFSubImage& frame, platform::TBitmap& mask);
// As above with a mask that stays the caller's and stays intact (a copy is
// converted); nullptr does nothing.
void ApplyMaskHandle(TGIFSubImage& frame, const platform::TBitmap* mask);
// The icon's AND mask.
void ApplyIconMask(TGIFSubImage& frame, const platform::TIcon& icon);
// Transparent where the metafile does not paint: drawn once on white and
// once on black, the two combined by exclusive or.
void ApplyMetafileMask(TGIFSubImage& frame, const platform::TMetafile& metafile);

// The graphic drawn at 0, 0 onto a white 24-bit bitmap of its size.
void PaintGraphicToBitmap(platform::TBitmap& bitmap, platform::TGraphic& graphic);
// The same on a bitmap filled with colour first.
void PaintGraphicOnColor(platform::TBitmap& bitmap, platform::TColor color, platform::TGraphic& graphic);

}  // namespace gif
