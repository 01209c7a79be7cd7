// Showing platform bitmaps through Qt.
#pragma once

#include <QImage>
#include <QRect>

#include "platform/bitmap.h"

namespace app {

// The part of `bitmap` inside `area` (clipped to the bitmap) as an RGB32
// image; a null image when nothing is left.
QImage BitmapToImage(const platform::TBitmap& bitmap, const QRect& area);

// A platform colour (system colours resolved) as a Qt colour, and back.
QColor ToQColor(platform::TColor color);
platform::TColor FromQColor(const QColor& color);

// Desktop filter text ("Name|*.a;*.b|...") as Qt name filters.
QStringList ToNameFilters(const QString& filter);

}  // namespace app
