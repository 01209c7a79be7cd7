// Image1 on screen: paints the board picture at its own size from the
// top-left corner and passes mouse events on in board pixels.
#pragma once

#include <QWidget>

#include "app/board/image_control.h"

namespace app {

class BoardWidget : public QWidget {
    Q_OBJECT
public:
    BoardWidget(TImageControl& image, QWidget* parent);

    // Board pixel under a widget position (1 board pixel = 1 logical pixel).
    static QPoint BoardPoint(const QPointF& position);

signals:
    void pressed(QPoint point);
    void moved(QPoint point);
    void released(QPoint point, Qt::MouseButton button, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TImageControl& image_;
};

}  // namespace app
