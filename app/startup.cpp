/*
 * Installs the process-wide hooks the program needs and takes them down again, with two flags
 * keeping repeated calls harmless. StartUp registers picture kinds and the clipboard, then the
 * painters' wake-up. That wake-up has its own flag because it can be set alone, so ShutDown clears
 * it even when StartUp never ran.
 */
#include "app/startup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "app/qt_clipboard.h"
#include "gif/image/gif_image.h"
#include "platform/clipboard.h"
#include "platform/picture.h"
#include "platform/png.h"
#include "platform/thread.h"

namespace app {

namespace {
bool g_started = false;
bool g_wakeup = false;

// Without a primary screen the depth counts as 24.
int ScreenBitsPerPixel() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 24;
}
}  // namespace

void EnsurePainterWakeup() {
    if (g_wakeup) return;
    g_wakeup = true;
    // A painter thread has queued a step for the main thread: the event loop
    // runs it next. Painters end before the application object goes.
    platform::SetSynchronizeWakeup([] {
        // Posting instead of calling directly makes CheckSynchronize run in the application
        // object's thread. With no application object the wake-up is dropped.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [] { platform::CheckSynchronize(0); }, Qt::QueuedConnection);
    });
}

void StartUp() {
    if (g_started) return;
    g_started = true;
    platform::RegisterPlatformPictureKinds();
    platform::RegisterPngPictureKind();
    gif::RegisterGIFImageKind(ScreenBitsPerPixel());
    platform::SetClipboardBackend(std::make_unique<QtClipboardBackend>());
    EnsurePainterWakeup();
}

void ShutDown() {
    if (g_wakeup) platform::SetSynchronizeWakeup({});
    g_wakeup = false;
    if (!g_started) return;
    g_started = false;
    platform::SetClipboardBackend(nullptr);
    gif::UnregisterGIFImageKind();
}

bool OpenCommandLineFile(MainWindow& window, const QStringList& arguments) {
    if (arguments.size() < 2 || arguments.at(1).isEmpty()) return false;
    const QString path = arguments.at(1);
    // The window as context cancels the call if it is destroyed first, so the captured reference
    // cannot dangle.
    QTimer::singleShot(0, &window, [&window, path] { window.OpenFile(path); });
    return true;
}

}  // namespace app
