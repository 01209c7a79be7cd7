#include "app/bitmap_image.h"

#include <QColor>
#include <QStringList>
#include <cstring>

namespace app {

using platform::TPixelFormat;

QImage BitmapToImage(const platform::TBitmap& bitmap, const QRect& area) {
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

QColor ToQColor(platform::TColor color) {
    platform::TColor rgb = platform::ColorToRGB(color);
    return QColor(platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb));
}

platform::TColor FromQColor(const QColor& color) { return platform::RGB(color.red(), color.green(), color.blue()); }

QStringList ToNameFilters(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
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
