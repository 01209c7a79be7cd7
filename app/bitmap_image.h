// Showing platform bitmaps through Qt.
#pragma once

#include <QImage>
#include <QRect>
#include <memory>

#include "platform/bitmap.h"

namespace app {

// The part of `bitmap` inside `area` (clipped to the bitmap) as an RGB32
// image; a null image when nothing is left.
QImage BitmapToImage(const platform::TBitmap& bitmap, const QRect& area);

// A Qt image as a 24-bit bitmap, transparent parts laid over white (as a
// picture pasted onto the white board would look). Raises EOutOfMemory
// when the pixels cannot be had.
std::unique_ptr<platform::TBitmap> ImageToBitmap(const QImage& image);

// A platform colour (system colours resolved) as a Qt colour, and back.
QColor ToQColor(platform::TColor color);
platform::TColor FromQColor(const QColor& color);

// Desktop filter text ("Name|*.a;*.b|...") as Qt name filters.
QStringList ToNameFilters(const QString& filter);

}  // namespace app
