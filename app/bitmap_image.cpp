/*
 * Converts pictures and colours between Qt and the platform types, and rewrites desktop filter
 * text for Qt. Both picture directions work row by row through scan lines, whose direct-colour
 * pixels lie in memory as blue, green, red, while the Qt side is packed and unpacked through the
 * QRgb helpers. The functions share no state, and each picture conversion returns a new object
 * with its own pixels.
 */
#include "app/bitmap_image.h"

#include <QColor>
#include <QPainter>
#include <QStringList>
#include <cstring>
#include <new>

#include "platform/exceptions.h"

namespace app {

using platform::TPixelFormat;

QImage BitmapToImage(const platform::TBitmap& bitmap, const QRect& area) {
    // Clipping first keeps every later row and pixel offset inside the bitmap. In a bitmap 100
    // wide, an area from x = -5 with width 20 becomes x = 0 with width 15.
    QRect r = area.intersected(QRect(0, 0, bitmap.Width(), bitmap.Height()));
    if (r.isEmpty()) return {};
    QImage image(r.size(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    const TPixelFormat format = bitmap.PixelFormat();
    for (int y = 0; y < r.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint8_t* row = bitmap.ScanLine(r.top() + y);
        if (format == TPixelFormat::pfDevice || format == TPixelFormat::pf32bit) {
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(r.left()) * 4;
            for (int x = 0; x < r.width(); ++x, p += 4) out[x] = qRgb(p[2], p[1], p[0]);
        } else if (format == TPixelFormat::pf24bit) {
            // Three bytes per pixel, so a clipped left edge of 10 starts reading at byte 30 of the
            // row.
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(r.left()) * 3;
            for (int x = 0; x < r.width(); ++x, p += 3) out[x] = qRgb(p[2], p[1], p[0]);
        } else {
            // Indexed and 16-bit rows are rare on the board; take the slow way.
            for (int x = 0; x < r.width(); ++x) {
                platform::TColor c = bitmap.PixelColor(r.left() + x, r.top() + y);
                out[x] = qRgb(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c));
            }
        }
    }
    return image;
}

std::unique_ptr<platform::TBitmap> ImageToBitmap(const QImage& image) {
    QImage rgb;
    if (image.hasAlphaChannel()) {
        rgb = QImage(image.size(), QImage::Format_RGB32);
        if (rgb.isNull() && !image.isNull()) throw platform::EOutOfMemory(platform::msg::OutOfMemory);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);
        // Only a null result from a real image counts as failure. A null source has no alpha
        // channel, comes through this branch, stays null and goes on as size 0 by 0.
        if (rgb.isNull() && !image.isNull()) throw platform::EOutOfMemory(platform::msg::OutOfMemory);
    }
    std::unique_ptr<platform::TBitmap> bitmap;
    try {
        bitmap = std::make_unique<platform::TBitmap>(rgb.width(), rgb.height(), TPixelFormat::pf24bit);
    } catch (const std::bad_alloc&) {
        throw platform::EOutOfMemory(platform::msg::OutOfMemory);
    }
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Fetched anew for each row, since out ends just past the last pixel and the next row need
        // not start there.
        std::uint8_t* out = bitmap->ScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
    return bitmap;
}

QColor ToQColor(platform::TColor color) {
    platform::TColor rgb = platform::ColorToRGB(color);
    return QColor(platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb));
}

platform::TColor FromQColor(const QColor& color) { return platform::RGB(color.red(), color.green(), color.blue()); }

QStringList ToNameFilters(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Entries are taken as pairs of name and patterns, and a last name without patterns is
    // dropped. "Text|*.a;*.b" gives "Text (*.a *.b)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A name that already lists its patterns is used as it stands.
        if (parts[i].endsWith(QStringLiteral("(%1)").arg(patterns)))
            result << parts[i];
        else
            result << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return result;
}

}  // namespace app
