// Program start: the application object, Qt's own dialog texts in Chinese,
// the main window and the message loop.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/board/form_texts.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(app::texts::Caption));
    QApplication::setApplicationDisplayName(QString::fromUtf8(app::texts::Caption));

    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    app::MainWindow window;
    window.show();
    return QApplication::exec();
}
