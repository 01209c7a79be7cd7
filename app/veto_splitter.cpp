/*
 * Puts a yes-or-no question in front of Qt's splitter dragging. The splitter keeps the predicate
 * and copies it into each handle it creates, and the handle asks it on each mouse move.
 */
#include "app/veto_splitter.h"

#include <QMouseEvent>
#include <utility>

namespace app {
namespace {

class VetoSplitterHandle : public QSplitterHandle {
public:
    VetoSplitterHandle(Qt::Orientation orientation, QSplitter* parent, std::function<bool(int)> canResize)
        : QSplitterHandle(orientation, parent), canResize_(std::move(canResize)) {}

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        // Mapped to the splitter because the event's own position is relative to the handle, which
        // moves during the drag.
        QPoint at = splitter()->mapFromGlobal(event->globalPosition().toPoint());
        int newSize = orientation() == Qt::Horizontal ? at.x() : at.y();
        // An empty function would throw here.
        if (!canResize_(newSize)) {
            event->accept();
            return;
        }
        QSplitterHandle::mouseMoveEvent(event);
    }

private:
    std::function<bool(int)> canResize_;
};

}  // namespace

VetoSplitter::VetoSplitter(Qt::Orientation orientation, QWidget* parent, std::function<bool(int)> canResize)
    : QSplitter(orientation, parent), canResize_(std::move(canResize)) {}

QSplitterHandle* VetoSplitter::createHandle() { return new VetoSplitterHandle(orientation(), this, canResize_); }

}  // namespace app
