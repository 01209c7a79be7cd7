// Placeholder window until the drawing board lands.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Scribbet");
    QMainWindow window;
    window.setWindowTitle("Scribbet");
    window.resize(350, 210);
    window.show();
    return QApplication::exec();
}
