#include "app/board_widget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/bitmap_image.h"
#include "platform/canvas.h"

namespace app {

BoardWidget::BoardWidget(TImageControl& image, QWidget* parent) : QWidget(parent), image_(image) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setContextMenuPolicy(Qt::NoContextMenu);
    image_.SetControlSize(width(), height());
}

QPoint BoardWidget::BoardPoint(const QPointF& position) {
    auto clampToInt = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1.0e9, 1.0e9)); };
    return QPoint(clampToInt(position.x()), clampToInt(position.y()));
}

void BoardWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    platform::TGraphic* graphic = image_.Graphic();
    if (!graphic) return;
    if (platform::TBitmap* bitmap = image_.Bitmap()) {
        QImage part = BitmapToImage(*bitmap, event->rect());
        if (!part.isNull())
            painter.drawImage(event->rect().intersected(QRect(0, 0, bitmap->Width(), bitmap->Height())).topLeft(),
                              part);
        return;
    }
    // Other kinds of picture draw themselves into a bitmap first, of the
    // part to paint only: a GIF without frames, which draws nothing, may
    // declare a screen of 2^32 pixels.
    try {
        const QRect area = event->rect().intersected(QRect(0, 0, graphic->Width(), graphic->Height()));
        if (area.isEmpty()) return;
        platform::TBitmap shown(area.width(), area.height(), platform::TPixelFormat::pf32bit);
        shown.Canvas().Draw(-area.left(), -area.top(), *graphic);
        QImage part = BitmapToImage(shown, QRect(QPoint(0, 0), area.size()));
        if (!part.isNull()) painter.drawImage(area.topLeft(), part);
    } catch (const std::exception&) {
        // A picture that cannot draw itself shows nothing.
    }
}

void BoardWidget::mousePressEvent(QMouseEvent* event) { emit pressed(BoardPoint(event->position())); }

void BoardWidget::mouseMoveEvent(QMouseEvent* event) { emit moved(BoardPoint(event->position())); }

void BoardWidget::mouseReleaseEvent(QMouseEvent* event) {
    emit released(BoardPoint(event->position()), event->button(), event->globalPosition().toPoint());
}

void BoardWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new board bitmap takes the drawing area's size at that moment.
    image_.SetControlSize(width(), height());
}

}  // namespace app
