// Picture import and GIF export through the real window: commands and their
// keys, the desktop clipboard, dropped files, progress with a window that
// keeps answering, the animation preview.
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "app/board/main_form.h"
#include "app/preview_window.h"
#include "app/startup.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "support/composed_pictures.h"
#include "window_fixture.h"

using apptest::Captured;
using apptest::Difference;
using platform::TBitmap;

// Drives the real main window the way a user would, by keys, triggered actions, strokes on the
// board and drop events, then checks the board, the history, the status bar and the files written.
// Every test gets a new window from ShowWindow, whose file dialogs and error boxes are replaced by
// recorders. A test puts a path in captured_.openAnswer or saveAnswer, fires a command, and reads
// back what the recorders and the form hold. The temporary folder, and with it the remembered
// settings, is shared by the whole run, so a choice left switched on would reach later tests.
class WindowPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The remembered choices go to a folder of this run, set before any
        // window reads them.
        QVERIFY(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        app::StartUp();
    }
    void cleanupTestCase() { app::ShutDown(); }
    void init() {
        // Emptied before the window is made, because the window's recorders hold a reference to
        // this very object; answers and errors of the previous test must not leak in.
        captured_ = Captured{};
        window_ = apptest::ShowWindow(captured_);
        QVERIFY(window_);
        // Shortcuts reach their actions only in the active window, so the key tests would do
        // nothing if they started earlier.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup() {
        // A failed check returns from the test at once and can leave a context menu open. It is
        // closed before its window goes, so it cannot take the next test's input.
        if (QMenu* menu = apptest::ActivePopup()) menu->close();
        window_.reset();
    }

    // Each key does what its command does, the command's dialog included.
    void keysRunTheCommands() {
        const QString bmp = dir_.filePath(QStringLiteral("keys.bmp"));
        Filled(40, 20, Qt::red).save(bmp, "BMP");
        captured_.openAnswer = bmp;
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(captured_.dialogsAsked, QStringList{QStringLiteral("OpenPictureDialog1")});
        QCOMPARE(form().HistoryCount(), 1);
        // (39, 19) is the last pixel of a 40 x 20 picture, so the board must hold the whole of it.
        QCOMPARE(form().Board()->PixelColor(39, 19), platform::clRed);

        // The opened picture is history position 1, and the stroke makes position 2. The keys
        // below then walk 2, 1, 2, 1, 2, with the extra undo there so that Ctrl+Y has a step to
        // redo.
        Drag(QPoint(5, 5), QPoint(30, 15));
        QCOMPARE(form().HistoryPos, 2);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form().HistoryPos, 1);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(form().HistoryPos, 2);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(window_.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(form().HistoryPos, 2);

        const QString gif = dir_.filePath(QStringLiteral("keys.gif"));
        captured_.saveAnswer = gif;
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(captured_.dialogsAsked.last(), QStringLiteral("SavePictureDialog1"));
        QVERIFY(QFile::exists(gif));
        // Saving leaves the window up, unlike copying, which minimizes it.
        QVERIFY(!(window_->windowState() & Qt::WindowMinimized));
        QVERIFY(captured_.errors.isEmpty());
    }

    void pngOpensAsABitmap() {
        const QString png = dir_.filePath(QStringLiteral("picture.png"));
        // Red, green and blue all differ in this colour, so swapped channels would show. The one
        // black pixel in the last corner does the same for a flipped or cropped picture.
        QImage image = Filled(30, 12, QColor(0, 128, 255));
        image.setPixelColor(29, 11, Qt::black);
        QVERIFY(image.save(png, "PNG"));
        captured_.openAnswer = png;
        window_->N10->trigger();
        QVERIFY2(captured_.errors.isEmpty(), qPrintable(captured_.errors.join(QLatin1Char('\n'))));
        QCOMPARE(form().HistoryCount(), 1);
        const TBitmap* board = form().Board();
        QVERIFY(board);
        QCOMPARE(board->Width(), 30);
        QCOMPARE(board->PixelColor(0, 0), platform::RGB(0, 128, 255));
        QCOMPARE(board->PixelColor(29, 11), platform::clBlack);
    }

    void errorsGoToTheMessageBoxWithTheirTexts() {
        const QString txt = dir_.filePath(QStringLiteral("notes.txt"));
        QFile file(txt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hi");
        file.close();
        captured_.openAnswer = txt;
        window_->N10->trigger();
        QCOMPARE(captured_.errors, QStringList{QStringLiteral("Unknown picture file extension (.txt)")});

        // The folder "missing" is never created, so the file cannot be created either, and the
        // message must end with the full path that was asked for.
        const QString nowhere = dir_.filePath(QStringLiteral("missing/a.gif"));
        captured_.saveAnswer = nowhere;
        window_->ToolButton3->trigger();
        QCOMPARE(captured_.errors.last(), QStringLiteral("Cannot create file ") + nowhere);
    }

    // Copy places the GIF under its own name and as image/gif, and the first
    // frame as a picture; paste reads it back as GIF.
    void copyAndPasteThroughTheDesktopClipboard() {
        // The strokes run from (10, 10) to (20, 40), (20, 10) to (30, 40) and (30, 10) to (40,
        // 40). The first one alone covers (10, 10), and none reaches down to (35, 45), which is
        // why those two pixels are checked in the still picture.
        for (int i = 0; i < 3; ++i) Drag(QPoint(10 + 10 * i, 10), QPoint(20 + 10 * i, 40));
        window_->GIF1->trigger();
        QTest::keyClick(window_.get(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(captured_.errors.isEmpty());
        QVERIFY(window_->windowState() & Qt::WindowMinimized);

        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const QByteArray own = mime->data(QStringLiteral("GIF Image"));
        QVERIFY(own.startsWith("GIF89a"));
        QCOMPARE(mime->data(QStringLiteral("image/gif")), own);
        QVERIFY(mime->hasImage());
        const QImage still = qvariant_cast<QImage>(mime->imageData());
        QCOMPARE(still.size(), QSize(form().Board()->Width(), form().Board()->Height()));
        QCOMPARE(still.pixelColor(10, 10), QColor(Qt::black));
        QCOMPARE(still.pixelColor(35, 45), QColor(Qt::white));

        // The copy minimized the window; it has to be shown and active again before Ctrl+V can
        // reach it.
        window_->showNormal();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        form().GIF1Click();  // off: the paste switches it on
        QTest::keyClick(window_.get(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(captured_.errors.isEmpty(), qPrintable(captured_.errors.join(QLatin1Char('\n'))));
        QVERIFY(window_->GIF1->isChecked());
        // Three strokes and the three frames read back from the clipboard make six.
        QCOMPARE(form().HistoryCount(), 6);
    }

    // A picture another program copied: a screenshot with transparent parts.
    void pasteAForeignPictureAtTheRightClick() {
        QImage picture(8, 6, QImage::Format_ARGB32);
        picture.fill(QColor(255, 0, 0));
        picture.setPixelColor(7, 5, QColor(0, 0, 0, 0));
        QGuiApplication::clipboard()->setImage(picture);
        // Start and end are the same point, so this is a plain right click. It opens the context
        // menu and also sets the place where the paste below puts the picture's top left corner.
        Drag(QPoint(50, 40), QPoint(50, 40), Qt::RightButton);
        QMenu* menu = apptest::ActivePopup();
        QVERIFY(menu);
        menu->close();
        window_->N14->trigger();
        QVERIFY2(captured_.errors.isEmpty(), qPrintable(captured_.errors.join(QLatin1Char('\n'))));
        QCOMPARE(form().HistoryCount(), 2);
        const TBitmap* board = form().Board();
        QCOMPARE(board->PixelColor(50, 40), platform::clRed);
        // With the corner at (50, 40), picture pixel (6, 4) lands on (56, 44), the transparent (7,
        // 5) on (57, 45), and (58, 46) lies just outside the 8 x 6 picture.
        QCOMPARE(board->PixelColor(56, 44), platform::clRed);
        QCOMPARE(board->PixelColor(57, 45), platform::clWhite);  // transparent: white
        QCOMPARE(board->PixelColor(58, 46), platform::clWhite);
    }

    void droppedPictureFilesOpen() {
        // The extension is in capitals on purpose: files are to be recognised whatever the case.
        const QString bmp = dir_.filePath(QStringLiteral("dropped.BMP"));
        Filled(12, 9, Qt::blue).save(bmp, "BMP");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(bmp)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &drop);
        // Polls instead of comparing once, so the file may be opened after the drop event has
        // returned.
        QTRY_COMPARE(form().HistoryCount(), 1);
        QCOMPARE(form().Board()->Width(), 12);
        QCOMPARE(form().Board()->PixelColor(0, 0), platform::clBlue);

        QMimeData other;
        other.setUrls({QUrl::fromLocalFile(dir_.filePath(QStringLiteral("notes.txt")))});
        QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that only the window's own handling could turn it into an accepted
        // event.
        refused.setAccepted(false);
        QCoreApplication::sendEvent(window_.get(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A long export shows its stages in the status bar, and the window
    // keeps answering: a timer fires while it runs; a file dropped and a
    // close asked for then wait for the end, in that order.
    void longExportShowsProgressAndTheWindowAnswers() {
        window_->resize(900, 700);
        // Lets the resize be processed, since the new board takes its size from the window.
        QTest::qWait(20);
        window_->ToolButton4->trigger();  // a board of the new size
        QVERIFY(form().Board()->Width() > 700);
        // Thirty strokes on a large board make thirty frames, enough work for the timer to fire
        // several times during the export. The last stroke ends at x = 30 + 20 * 29 = 610, inside
        // the width of more than 700 checked above. The form's handlers are called directly,
        // without mouse events.
        for (int i = 0; i < 30; ++i) {
            form().Image1MouseDown(10 + 20 * i, 10);
            form().Image1MouseUp(30 + 20 * i, 400);
        }
        window_->GIF1->trigger();
        const QString before = window_->StatusText(3);

        const QString bmp = dir_.filePath(QStringLiteral("during.bmp"));
        Filled(12, 9, Qt::blue).save(bmp, "BMP");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(bmp)});

        int firedWhileBusy = 0;
        QStringList shown;
        bool closeAsked = false;
        QTimer timer;
        timer.setInterval(1);
        // Runs from the events the window handles while the export is going on. Ticks outside the
        // busy time are ignored, so the count and the texts belong to the export alone.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!window_->Busy()) return;
            ++firedWhileBusy;
            shown << window_->StatusText(3);
            // Equality, not "at least", so the drop and the close are each sent once, the drop one
            // tick before the close.
            if (firedWhileBusy == 2) {
                QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window_.get(), &enter);
                QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window_.get(), &drop);
            }
            if (firedWhileBusy == 3) {
                closeAsked = true;
                window_->close();
            }
        });
        timer.start();
        captured_.saveAnswer = dir_.filePath(QStringLiteral("long.gif"));
        // Returns only when the export is over; every tick counted below must therefore have fired
        // inside this call.
        window_->ToolButton3->trigger();
        timer.stop();

        // With fewer than three ticks the close was never sent, and the checks on it further down
        // would mean nothing.
        QVERIFY2(firedWhileBusy >= 3, qPrintable(QString::number(firedWhileBusy)));
        QVERIFY(captured_.errors.isEmpty());
        bool converting = false;
        for (const QString& text : shown) converting |= text.startsWith(QStringLiteral("Converting... "));
        QVERIFY2(converting, qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(window_->StatusText(3), before);
        // The file is whole, and the close asked for meanwhile came after.
        gif::TGIFImage saved;
        // Read back from disk: one frame for each stroke shows that neither the drop nor the close
        // cut the export short.
        saved.LoadFromFile(captured_.saveAnswer->toStdString());
        QCOMPARE(saved.Frames().ItemCount(), 30);
        QVERIFY(closeAsked);
        QTRY_VERIFY(!window_->isVisible());
        QVERIFY2(captured_.errors.isEmpty(), qPrintable(captured_.errors.join(QLatin1Char(10))));
        // 12 is the width of the dropped picture. The form can still be read here because closing
        // only hides the window; window_ keeps the object alive.
        QCOMPARE(form().Board()->Width(), 12);  // opened before the close
    }

    // The compact option: off at first; on, the saved file is smaller and
    // shows the same pictures as the default save; the choice outlives the
    // window, and turning it off is remembered too.
    void compactGifSavesSmallerSamePicturesAndIsRemembered() {
        QVERIFY(!window_->CompactGif->isChecked());
        // Both files are saved from these same strokes, so the compact option is the only
        // difference between them.
        for (int i = 0; i < 6; ++i) Drag(QPoint(10 + 15 * i, 10), QPoint(20 + 15 * i, 50));
        window_->GIF1->trigger();
        const QString plain = dir_.filePath(QStringLiteral("plain.gif"));
        const QString compact = dir_.filePath(QStringLiteral("compact.gif"));
        captured_.saveAnswer = plain;
        window_->ToolButton3->trigger();
        window_->CompactGif->trigger();
        QVERIFY(window_->CompactGif->isChecked());
        QVERIFY(form().CompactGifChecked);
        captured_.saveAnswer = compact;
        window_->ToolButton3->trigger();
        QVERIFY2(captured_.errors.isEmpty(), qPrintable(captured_.errors.join(QLatin1Char(10))));
        const qint64 compactSize = QFileInfo(compact).size();
        QVERIFY2(compactSize < QFileInfo(plain).size(), qPrintable(QString::number(compactSize)));
        QCOMPARE(window_->StatusText(2),
                 QString::fromStdString(app::TMainForm::SavedSizeText(static_cast<std::uint64_t>(compactSize))));
        // Compares what a viewer would see after each frame, because the frames stored in the two
        // files may differ.
        QCOMPARE(ComposedPictures(compact), ComposedPictures(plain));

        // The first new window must come up with the option on, and switches it off; the second
        // must come up with it off. The old window is destroyed before the next one reads the
        // settings.
        for (bool expected : {true, false}) {
            window_.reset();
            window_ = apptest::ShowWindow(captured_);
            QVERIFY(window_);
            QCOMPARE(window_->CompactGif->isChecked(), expected);
            QCOMPARE(form().CompactGifChecked, expected);
            if (expected) window_->CompactGif->trigger();  // off, for the next window
        }
    }

    // A file named on the command line opens once the event loop runs, as
    // the open command opens it; without one nothing happens.
    void commandLineFileOpens() {
        const QString bmp = dir_.filePath(QStringLiteral("argument.bmp"));
        Filled(30, 12, Qt::blue).save(bmp, "BMP");
        // The first entry is the program's own name, as in argv, so a list of one names no file.
        QVERIFY(!app::OpenCommandLineFile(*window_, {QStringLiteral("scribbet")}));
        QVERIFY(app::OpenCommandLineFile(*window_, {QStringLiteral("scribbet"), bmp}));
        QTRY_COMPARE(form().HistoryCount(), 1);
        QCOMPARE(form().Board()->Width(), 30);
        QCOMPARE(form().Board()->PixelColor(29, 11), platform::clBlue);
        QVERIFY(captured_.errors.isEmpty());
    }

    // A GIF without frames stays the board's picture and draws nothing;
    // painting it takes a bitmap of what is painted, not of the screen it
    // declares (65535 x 65535 took 17 GB on every repaint).
    void gifWithoutFramesPaintsOnlyWhatShows() {
        const QString gif = dir_.filePath(QStringLiteral("frameless.gif"));
        QFile file(gif);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const char bytes[] = {'G', 'I', 'F', '8', '9', 'a', '\xFF', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0x3B};
        // The length is given because the data contains zero bytes, and a write without it would
        // stop at the first.
        file.write(bytes, sizeof bytes);
        file.close();
        captured_.openAnswer = gif;
        window_->N10->trigger();
        QVERIFY(captured_.errors.isEmpty());
        QCOMPARE(form().Image1.Graphic()->Width(), 65535);
        // Grabbing renders the widget through its normal paint code, so the repaint under test
        // happens here.
        const QImage shown = window_->Image1->grab().toImage();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::white));
    }

    void previewPlaysTheExportImage() {
        for (int i = 0; i < 3; ++i) Drag(QPoint(10 + 15 * i, 10), QPoint(20 + 15 * i, 50));
        window_->GIF1->trigger();
        const int count = form().HistoryCount();
        window_->N21->trigger();
        QVERIFY(captured_.errors.isEmpty());
        // A QPointer turns null when the window it points to is deleted, which is how the checks
        // below see the preview go away.
        QPointer<app::PreviewWindow> preview = window_->Preview();
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QCOMPARE(preview->windowTitle(), QStringLiteral("预览动画"));
        QCOMPARE(preview->Image().Frames().ItemCount(), 3);
        // The painter goes round the frames with the file's delays.
        QTRY_VERIFY_WITH_TIMEOUT(preview->PaintedFrames() >= 4, 10000);
        // Which frame is showing depends on timing, so a match with any one of the three snapshots
        // will do.
        QTRY_VERIFY(Difference(preview->Shown(), snapshot(1)).isEmpty() ||
                    Difference(preview->Shown(), snapshot(2)).isEmpty() ||
                    Difference(preview->Shown(), snapshot(3)).isEmpty());
        // Playing the preview must leave the drawing history as it was.
        QCOMPARE(form().HistoryCount(), count);
        preview->close();
        QTRY_VERIFY(preview.isNull());
        QTRY_COMPARE(gif::PainterObjectCount(), 0);

        // Closing the window while a preview plays ends both cleanly.
        window_->N21->trigger();
        preview = window_->Preview();
        QVERIFY(preview);
        // Waits for a painted frame, so that the painter is really at work when the main window
        // closes.
        QTRY_VERIFY(preview->PaintedFrames() >= 1);
        window_->close();
        window_.reset();
        // Checked without waiting: destroying the main window has to delete its preview as well.
        // Only the painter objects get time to finish.
        QVERIFY(preview.isNull());
        QTRY_COMPARE(gif::PainterObjectCount(), 0);
    }

private:
    app::TMainForm& form() { return window_->Form(); }
    QWidget* board() { return window_->Image1; }
    // Positions count from 1 as HistoryPos does, while the entries count from 0, so snapshot(1) is
    // entry 0. Position 0 would wrap round to a huge index. The reference is good only as long as
    // the entry stays in the history.
    const TBitmap& snapshot(int pos) { return *(*form().History)[static_cast<std::size_t>(pos - 1)]->Snapshot; }
    // Points are in the coordinates of the board widget. With just two of them there is no move in
    // between, only a press at the first and a release at the second.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        apptest::Drag(board(), {from, to}, button);
    }
    // RGB32 has no transparency, so the pictures saved from it are opaque.
    static QImage Filled(int w, int h, const QColor& color) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    QTemporaryDir dir_;

    // Every picture the file shows, as composed 0xAARRGGBB values.
    static std::vector<std::vector<std::uint32_t>> ComposedPictures(const QString& file) {
        gif::TGIFImage image;
        image.LoadFromFile(file.toStdString());
        // The namespace is needed: inside the class the plain name finds this member, which hides
        // the helper.
        return testsupport::ComposedPictures(image);
    }
    Captured captured_;
    // Declared after captured_ and so destroyed before it; the window's recorders never outlive
    // the object they write to.
    std::unique_ptr<app::MainWindow> window_;
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(WindowPicturesTest)
#include "test_window_pictures.moc"
