// Shared set-up for the window tests: a shown main window whose outside
// effects (colour dialog, launches, error boxes) are captured.
#pragma once

// Mouse events go through the platform's window path, as real ones do
// (enter/leave, implicit grab, status tips).
#define QTEST_QPA_MOUSE_HANDLING

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <vector>

#include "app/board_widget.h"
#include "app/main_window.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace apptest {

struct Captured {
    std::optional<QColor> colorAnswer;
    std::vector<QColor> colorAsked;
    QStringList documents, urls, programs, errors;
    // File dialogs: the name each returns (nothing: cancelled), and which
    // dialog was asked.
    std::optional<QString> openAnswer, saveAnswer;
    QStringList dialogsAsked;
};

inline std::unique_ptr<app::MainWindow> ShowWindow(Captured& captured) {
    auto window = std::make_unique<app::MainWindow>();
    app::WindowSeams& seams = window->Seams();
    seams.pickColor = [&captured](QWidget*, const QColor& initial) {
        captured.colorAsked.push_back(initial);
        return captured.colorAnswer;
    };
    seams.openDocument = [&captured](const QString& p) { captured.documents << p; };
    seams.openUrl = [&captured](const QString& u) { captured.urls << u; };
    seams.startProgram = [&captured](const QString& p) { captured.programs << p; };
    seams.showError = [&captured](const QString& m) { captured.errors << m; };
    app::MainWindow* w = window.get();
    seams.chooseFile = [&captured, w](QFileDialog* dialog) -> std::optional<QString> {
        captured.dialogsAsked << dialog->objectName();
        return dialog == w->SavePictureDialog1 ? captured.saveAnswer : captured.openAnswer;
    };
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

// Press, move through the middle points, release, with the given button.
inline void Drag(QWidget* w, const std::vector<QPoint>& points, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(w, button, {}, points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i) QTest::mouseMove(w, points[i]);
    QTest::mouseRelease(w, button, {}, points.back());
}

// Copy of a bitmap, for comparing whole boards.
inline std::unique_ptr<platform::TBitmap> Copy(const platform::TBitmap& b) {
    auto copy = std::make_unique<platform::TBitmap>();
    copy->Assign(&b);
    return copy;
}

// First differing pixel as "x,y got G want W", or empty when equal.
inline QString Difference(const platform::TBitmap& got, const platform::TBitmap& want) {
    if (got.Width() != want.Width() || got.Height() != want.Height())
        return QStringLiteral("size got %1x%2 want %3x%4")
            .arg(got.Width())
            .arg(got.Height())
            .arg(want.Width())
            .arg(want.Height());
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x)
            if (got.PixelColor(x, y) != want.PixelColor(x, y))
                return QStringLiteral("%1,%2 got %3 want %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.PixelColor(x, y), 6, 16, QLatin1Char('0'))
                    .arg(want.PixelColor(x, y), 6, 16, QLatin1Char('0'));
    return {};
}

inline int CountNonWhite(const platform::TBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) n += b.PixelColor(x, y) != platform::clWhite;
    return n;
}

inline QMenu* ActivePopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

}  // namespace apptest
