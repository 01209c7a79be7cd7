// Program start: the application object, the picture kinds and desktop
// services, Qt's own dialog texts in Chinese, the main window and the
// message loop.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/board/form_texts.h"
#include "app/main_window.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::texts::Caption));
    QApplication::setApplicationDisplayName(QString::fromUtf8(app::texts::Caption));

    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The picture dialogs, file loading and the clipboard know every kind
    // before the window is made.
    app::StartUp();
    int result = 0;
    {
        app::MainWindow window;
        window.show();
        app::OpenCommandLineFile(window, QApplication::arguments());
        result = QApplication::exec();
    }
    app::ShutDown();
    return result;
}
