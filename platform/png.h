// PNG pictures read into platform bitmaps (libpng): a PNG file opens as a
// plain 24-bit bitmap, so everything that takes bitmaps takes it.
#pragma once

#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/stream.h"

namespace platform {

// Reads a whole PNG from the stream's position into a new 24-bit bitmap:
// palette and grey pictures expanded, 16-bit samples reduced, alpha
// composited over white. Raises EInvalidGraphic with a message on a damaged
// or unsupported file.
std::unique_ptr<TBitmap> LoadPngBitmap(TStream& stream);
std::unique_ptr<TBitmap> LoadPngBitmap(const std::string& fileName);

// Whether the stream, at its position, starts with the PNG signature (the
// position is kept). Bitmaps read such data as PNG.
bool IsPngData(TStream& stream);

// Registers "png" ("PNG Image") as a picture kind whose graphic is a
// platform bitmap (class name "TBitmap"), which reads PNG data as well as
// BMP. Safe to call more than once, before or after the platform's kinds.
void RegisterPngPictureKind();

}  // namespace platform
