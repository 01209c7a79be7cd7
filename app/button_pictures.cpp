/*
 * Paints small toolbar images with QPainter on transparent pixmaps, so the button's own background
 * shows around them. ButtonIcon pairs such a picture with a grey version computed from its pixels,
 * which Qt shows while the button is disabled.
 */
#include "app/button_pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace app {
namespace {

QPixmap Blank(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, so it has to be filled before anything is painted on
    // it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Curved arrow from the right round to the left (mirrored for redo).
QPixmap Arrow(bool forward) {
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (forward) {
        // Together the two calls map x to 16 - x, so the corner of the arrow head at x = 1 lands
        // at 15.
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QColor blue(0, 0, 160);
    QPainterPath path;
    path.moveTo(13, 13);
    path.cubicTo(14, 5, 7, 2, 4.5, 7);
    p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPolygon(QPolygonF({QPointF(1, 4), QPointF(8, 8.5), QPointF(1.5, 11)}));
    return pixmap;
}

}  // namespace

QPixmap PencilPicture() {
    QPixmap pixmap = Blank(21);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Pencil lying from top-right to bottom-left: body, wooden tip, lead.
    p.translate(10.5, 10.5);
    // The pencil is laid out along the x axis around the centre; this turn brings its point from
    // (-11, 0) to about (2.7, 18.3) in the pixmap.
    p.rotate(-45);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(240, 200, 40));
    p.drawRect(QRectF(-4, -3, 12, 6));
    p.setBrush(QColor(230, 120, 130));
    p.drawRect(QRectF(8, -3, 3, 6));
    p.setBrush(QColor(235, 205, 160));
    p.drawPolygon(QPolygonF({QPointF(-4, -3), QPointF(-11, 0), QPointF(-4, 3)}));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(-8.5, -1), QPointF(-11, 0), QPointF(-8.5, 1)}));
    return pixmap;
}

QPixmap LinePicture() {
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(2, 13, 13, 2);
    return pixmap;
}

QPixmap CirclePicture() {
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Edges at 2.5 and 13.5 put the 1-pixel pen on pixel centres, which keeps the outline crisp
    // with antialiasing.
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pixmap;
}

QPixmap SquarePicture() {
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(2, 2, 11, 11);
    return pixmap;
}

QPixmap UndoPicture() { return Arrow(false); }
QPixmap RedoPicture() { return Arrow(true); }

QPixmap GreyedPicture(const QPixmap& picture) {
    // Embossed grey, like a disabled desktop button: a white copy one pixel
    // down-right under a grey copy.
    QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage white(source.size(), QImage::Format_ARGB32);
    QImage grey(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // Partly transparent edge pixels count as fully covered, so both copies get hard
            // edges.
            int alpha = qAlpha(source.pixel(x, y)) > 0 ? 255 : 0;
            white.setPixel(x, y, qRgba(255, 255, 255, alpha));
            grey.setPixel(x, y, qRgba(128, 128, 128, alpha));
        }
    }
    // Blank makes a square, so the picture must be as high as it is wide.
    QPixmap result = Blank(source.width());
    QPainter p(&result);
    p.drawImage(1, 1, white);
    // Painted last, so the white copy shows just along the lower right edges.
    p.drawImage(0, 0, grey);
    return result;
}

QIcon ButtonIcon(const QPixmap& picture) {
    QIcon icon(picture);
    icon.addPixmap(GreyedPicture(picture), QIcon::Disabled);
    return icon;
}

}  // namespace app
