// The window as laid out at start: components, texts, hints, sizes, menus,
// dialogs, splitters and the help commands.
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "app/board/main_form.h"
#include "window_fixture.h"

using apptest::ActivePopup;
using apptest::Captured;

// Compares a newly shown window with tables of expected values, then tries out the parts that
// react: resizing, splitters, hints, help commands and closing. Sizes are exact pixels and
// captions are UTF-8 literals turned into QString by fromUtf8, so a change to the layout or a text
// has to be made here too. init() builds a new window for each test and data row, and cleanup()
// closes an open menu before the window goes.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        captured_ = Captured{};
        window_ = apptest::ShowWindow(captured_);
        QVERIFY(window_);
    }
    void cleanup() {
        if (QMenu* menu = ActivePopup()) menu->close();
        window_.reset();
    }

    void toolBarButtons() {
        struct Want {
            QAction* action;
            const char* caption;
            const char* hint;
            bool enabled;
        } wants[] = {{window_->ToolButton2, "复制到剪贴板", "复制图片到剪贴板", true},
                     {window_->ToolButton3, "保存到文件", "保存图片到文件", true},
                     {window_->ToolButton4, "清除画板", "清除画板", true},
                     {window_->ToolButton1, "说明", "关于Scribbet说明", true}};
        QCOMPARE(window_->windowTitle(), QStringLiteral("Scribbet"));
        QCOMPARE(window_->ToolBar1->actions().size(), 4);
        for (int i = 0; i < 4; ++i) {
            const Want& w = wants[i];
            QCOMPARE(window_->ToolBar1->actions()[i], w.action);
            QCOMPARE(w.action->text(), QString::fromUtf8(w.caption));
            QCOMPARE(w.action->toolTip(), QString::fromUtf8(w.hint));
            // The same text serves twice: as the tool tip at the pointer and as the status tip,
            // which is what hintsGoToPanel3 sees in the last status panel.
            QCOMPARE(w.action->statusTip(), QString::fromUtf8(w.hint));
            QCOMPARE(w.action->isEnabled(), w.enabled);
            // The size belongs to the button the toolbar made for the action; the action itself
            // has none.
            QWidget* button = window_->ToolBar1->widgetForAction(w.action);
            QCOMPARE(button->size(), QSize(79, 21));
            QVERIFY(w.action->icon().isNull());
        }
        QCOMPARE(window_->CoolBar1->height(), 29);
    }

    void paletteButtons() {
        struct Want {
            int index, left, top;
            const char* hint;
            const char* face;  // nullptr: a picture
        } wants[] = {{5, 3, 3, "铅笔", nullptr},    {1, 3, 28, "线条", nullptr},   {2, 3, 52, "圆形", nullptr},
                     {3, 3, 76, "矩形", nullptr},   {6, 3, 101, "线宽度", "▁"},    {4, 28, 3, "撤消", nullptr},
                     {10, 28, 28, "重复", nullptr}, {7, 28, 52, "虚体/实体", "□"}, {9, 28, 76, "边框颜色", "○"},
                     {8, 28, 101, "实体颜色", "●"}};
        QCOMPARE(window_->Panel1->width(), 55);
        for (const Want& w : wants) {
            QToolButton* b = window_->SpeedButton[w.index];
            // Stops with the button's hint if an entry is null, before the pointer is used below.
            QVERIFY2(b, w.hint);
            QCOMPARE(b->parentWidget(), window_->Panel1);
            QCOMPARE(b->geometry(), QRect(w.left, w.top, 24, 24));
            QVERIFY(b->autoRaise());
            QCOMPARE(b->toolTip(), QString::fromUtf8(w.hint));
            QCOMPARE(b->statusTip(), QString::fromUtf8(w.hint));
            if (w.face) {
                QCOMPARE(b->text(), QString::fromUtf8(w.face));
            } else {
                QVERIFY2(!b->icon().isNull(), w.hint);
                // A greyed image for the disabled state that differs from the normal one.
                QImage normal = b->icon().pixmap(b->iconSize(), QIcon::Normal).toImage();
                QImage greyed = b->icon().pixmap(b->iconSize(), QIcon::Disabled).toImage();
                QVERIFY2(normal != greyed, w.hint);
            }
        }
        QCOMPARE(window_->SpeedButton[5]->iconSize(), QSize(21, 21));
        QCOMPARE(window_->SpeedButton[1]->iconSize(), QSize(16, 16));
        QCOMPARE(window_->SpeedButton[4]->iconSize(), QSize(16, 16));
        QVERIFY(window_->SpeedButton[5]->isChecked());
        for (int i : {1, 2, 3}) QVERIFY(!window_->SpeedButton[i]->isChecked());
        // ExclusiveOptional allows at most one button down, but also none: a click on the one that
        // is down raises it.
        QCOMPARE(window_->ToolGroup->exclusionPolicy(), QActionGroup::ExclusionPolicy::ExclusiveOptional);
        // The signs on the two colour buttons are drawn in the chosen colour, so the text colour
        // of the palette is the setting itself. Both start black.
        for (int i : {8, 9}) QCOMPARE(window_->SpeedButton[i]->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
    }

    void statusPanelsAndBoard() {
        struct Want {
            int width;
            Qt::Alignment align;
            const char* text;
        } wants[] = {{50, Qt::AlignHCenter, "000:000"},
                     {50, Qt::AlignHCenter, "铅笔"},
                     {35, Qt::AlignLeft, "状态:"},
                     {50, Qt::AlignLeft, ""}};
        QCOMPARE(window_->statusBar()->height(), 19);
        for (int i = 0; i < 4; ++i) {
            QLabel* panel = window_->StatusPanel[i];
            QCOMPARE(panel->text(), QString::fromUtf8(wants[i].text));
            // Tests for the one flag and not for equality, since a label's alignment usually has a
            // vertical part too.
            QVERIFY(panel->alignment() & wants[i].align);
            // The first three panels have fixed widths; the last takes whatever space is left and
            // so has only a lower bound.
            if (i < 3)
                QCOMPARE(panel->width(), wants[i].width);
            else
                QVERIFY(panel->width() >= wants[i].width);  // reaches the right edge
        }
        QCOMPARE(window_->StatusPanel[2]->frameShape(), QFrame::NoFrame);

        // The board: white, the drawing area's size, inside the lowered panel.
        QCOMPARE(window_->Panel2->frameShadow(), QFrame::Sunken);
        QCOMPARE(window_->Panel2->lineWidth(), 2);
        // contentsRect() leaves out the frame, so the drawing area fills the panel exactly up to
        // its border.
        QCOMPARE(window_->Image1->geometry(), window_->Panel2->contentsRect());
        platform::TBitmap* board = window_->Form().Board();
        QVERIFY(board);
        QCOMPARE(QSize(board->Width(), board->Height()), window_->Image1->size());
        // The equality above would hold for a tiny board too. This bound makes sure there is room
        // to draw on.
        QVERIFY(board->Width() > 200 && board->Height() > 100);
        QCOMPARE(apptest::CountNonWhite(*board), 0);
        // Reads what is really on the screen, while the count before it reads the bitmap behind
        // it.
        QCOMPARE(window_->Image1->grab().toImage().pixel(5, 5), qRgb(255, 255, 255));
        QCOMPARE(window_->Splitter1->handleWidth(), 3);
        QCOMPARE(window_->Splitter2->handleWidth(), 3);
    }

    // A null caption in the table marks a separator. Separators have object names as well and take
    // up a place, so the 15 rows must match the menu's actions one to one.
    void contextMenu() {
        struct Want {
            const char* name;
            const char* caption;
            const char* hint;
            bool enabled;
        } wants[] = {{"N17", "清除画板", "清除画板", true},
                     {"N16", nullptr, nullptr, true},
                     {"N10", "打开文件", "打开一个文件到Scribbet区域", true},
                     {"N11", "保存文件", "保存图片到文件", true},
                     {"N12", nullptr, nullptr, true},
                     {"N13", "复制到剪贴板", "复制图片到剪贴板", true},
                     {"N14", "从剪贴板粘贴", "从剪贴板粘贴到Scribbet区域", true},
                     {"N15", nullptr, nullptr, true},
                     {"GIF1", "合并成GIF动画", "是否生成历史记录的GIF动画", true},
                     {"CompactGif", "压缩GIF动画", "保存和复制时把GIF文件压缩得更小（画面不变）", true},
                     {"N18", nullptr, nullptr, true},
                     {"N19", "Quenlosoft工作室", "Quenlosoft工作室主页", true},
                     {"N20", "支持Quenlosoft", "支持Quenlosoft工作室", true},
                     {"N22", nullptr, nullptr, true},
                     {"N21", "预览动画", "按保存时的样子播放GIF动画", true}};
        QList<QAction*> items = window_->PopupMenu2->actions();
        QCOMPARE(items.size(), 15);
        for (int i = 0; i < 15; ++i) {
            QAction* a = items[i];
            QCOMPARE(a->objectName(), QString::fromLatin1(wants[i].name));
            QCOMPARE(a->isSeparator(), wants[i].caption == nullptr);
            // Separators have no text or hint to compare, and fromUtf8 would turn the null
            // pointers into empty strings.
            if (!wants[i].caption) continue;
            QCOMPARE(a->text(), QString::fromUtf8(wants[i].caption));
            QCOMPARE(a->statusTip(), QString::fromUtf8(wants[i].hint));
            QCOMPARE(a->isEnabled(), wants[i].enabled);
            QCOMPARE(a->parent(), window_.get());  // so its hint reaches the status bar
        }
        QVERIFY(window_->GIF1->isCheckable());
        QVERIFY(!window_->GIF1->isChecked());
        // trigger() acts like a click: it sets the check mark and must also reach the form, which
        // keeps its own flag.
        window_->GIF1->trigger();
        QVERIFY(window_->GIF1->isChecked());
        QVERIFY(window_->Form().GIF1Checked);

        // These are the captions inside the menu. The button that opens it shows a shorter form of
        // the chosen one.
        const char* widths[] = {"__________", "▁▁▁▁▁", "▂▂▂▂▂", "▃▃▃▃▃", "▄▄▄▄▄", "▅▅▅▅▅", "▆▆▆▆▆", "▇▇▇▇▇", "█████"};
        QList<QAction*> widthItems = window_->PopupMenu1->actions();
        QCOMPARE(widthItems.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(widthItems[i]->text(), QString::fromUtf8(widths[i]));
            // Only the first item is checked at the start.
            QCOMPARE(widthItems[i]->isChecked(), i == 0);
        }
    }

    void dialogs() {
        // PNG files open like bitmaps; their entry comes after the usual one.
        QCOMPARE(window_->OpenPictureDialog1->nameFilters(),
                 (QStringList{QStringLiteral("All Picture File (BMP,JPEG,GIF) (*.bmp *.jpg *.jpeg *.gif)"),
                              QStringLiteral("PNG Image (*.png)")}));
        QCOMPARE(window_->SavePictureDialog1->nameFilters(), QStringList{QStringLiteral("Gifimage (*.gif)")});
        // Added by the dialog when a name is typed without an ending.
        QCOMPARE(window_->SavePictureDialog1->defaultSuffix(), QStringLiteral("gif"));
        QCOMPARE(window_->SavePictureDialog1->acceptMode(), QFileDialog::AcceptSave);
        // With this option set, Qt's dialog does not ask before it accepts the name of an existing
        // file.
        QVERIFY(window_->SavePictureDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // Width and height are limited separately. Asking for 200 by 400 gives 350 by 400: the width
    // is raised and the height is left alone.
    void minimumSize_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("want");
        QTest::newRow("both too small") << QSize(100, 100) << QSize(350, 210);
        QTest::newRow("narrow only") << QSize(200, 400) << QSize(350, 400);
        QTest::newRow("low only") << QSize(600, 150) << QSize(600, 210);
        QTest::newRow("at the limit") << QSize(350, 210) << QSize(350, 210);
        QTest::newRow("larger") << QSize(640, 480) << QSize(640, 480);
    }
    void minimumSize() {
        QFETCH(QSize, asked);
        QFETCH(QSize, want);
        // The limits are on the outer size, frame included.
        const QSize frame = window_->frameGeometry().size() - window_->size();
        window_->resize(asked - frame);
        // The window system may apply a new size later, so the check waits for it.
        QTRY_COMPARE(window_->frameGeometry().size(), want);
    }

    void splitters() {
        // Positions are fixed on the screen while the handle may move under them.
        auto drag = [](QSplitter* splitter, QPoint by) {
            // Handle 1 lies between the first two widgets; handle 0 exists in every QSplitter but
            // stays hidden.
            QSplitterHandle* handle = splitter->handle(1);
            const QPoint from = handle->mapToGlobal(handle->rect().center());
            QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFromGlobal(from));
            // A stop halfway makes it a real drag with two moves. The point is mapped again for
            // each event, because the handle may have moved since the last one.
            QTest::mouseMove(handle, handle->mapFromGlobal(from + by / 2));
            QTest::mouseMove(handle, handle->mapFromGlobal(from + by));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(from + by));
        };
        window_->resize(500, 400);
        QTRY_COMPARE(window_->width(), 500);
        // Panel1 has a fixed width, so dragging its splitter either way must change nothing.
        drag(window_->Splitter1, QPoint(40, 0));
        QCOMPARE(window_->Panel1->width(), 55);
        drag(window_->Splitter1, QPoint(-20, 0));
        QCOMPARE(window_->Panel1->width(), 55);

        // The height is read at this moment and not assumed, and the second drag has to bring it
        // back. With 29 at the start, 58 to 60 would pass after the drag down by 30.
        int coolBar = window_->CoolBar1->height();
        drag(window_->Splitter2, QPoint(0, 30));
        // Within a pixel: the grab point inside the 3-pixel handle rounds.
        QVERIFY2(qAbs(window_->CoolBar1->height() - (coolBar + 30)) <= 1,
                 qPrintable(QString::number(window_->CoolBar1->height())));
        drag(window_->Splitter2, QPoint(0, -30));
        QVERIFY2(qAbs(window_->CoolBar1->height() - coolBar) <= 1,
                 qPrintable(QString::number(window_->CoolBar1->height())));
    }

    void hintsGoToPanel3() {
        // Offscreen's pointer starts over the first button: begin elsewhere.
        QTest::mouseMove(window_->Image1, QPoint(50, 50));
        QCOMPARE(window_->StatusText(3), QString());
        // ToolButton4 is the button that clears the board, as the expected hint shows. It is only
        // hovered here, not clicked.
        QWidget* save = window_->ToolBar1->widgetForAction(window_->ToolButton4);
        QTest::mouseMove(save, save->rect().center());
        // Hints travel as events, so the panel is polled until the text arrives.
        QTRY_COMPARE(window_->StatusText(3), QStringLiteral("清除画板"));
        QTest::mouseMove(window_->SpeedButton[7], QPoint(12, 12));
        QTRY_COMPARE(window_->StatusText(3), QStringLiteral("虚体/实体"));
        QTest::mouseMove(window_->Image1, QPoint(60, 60));
        // Back over the board, which has no hint of its own, the panel must become empty again.
        QTRY_COMPARE(window_->StatusText(3), QString());

        // Right-click opens the board's menu; highlighting an item shows its hint.
        apptest::Drag(window_->Image1, {QPoint(40, 40), QPoint(40, 40)}, Qt::RightButton);
        QTRY_VERIFY(ActivePopup() == window_->PopupMenu2);
        // Highlights the item without triggering it, so the page behind N19 is not opened.
        window_->PopupMenu2->setActiveAction(window_->N19);
        QTRY_COMPARE(window_->StatusText(3), QStringLiteral("Quenlosoft工作室主页"));
        window_->PopupMenu2->setActiveAction(window_->GIF1);
        QTRY_COMPARE(window_->StatusText(3), QStringLiteral("是否生成历史记录的GIF动画"));
        window_->PopupMenu2->close();
    }

    // Documents, web addresses and programs the window asks to open end up in lists in captured_,
    // so nothing is really started.
    void helpCommands() {
        QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        // A precondition of the last step: N20 looks for this program beside the running test.
        // When it is absent, N20 must neither start anything nor report an error.
        QVERIFY(!QFile::exists(folder + QStringLiteral("support.exe")));
        window_->ToolButton1->trigger();
        QCOMPARE(captured_.documents, QStringList{folder + QStringLiteral("readme.txt")});
        window_->N19->trigger();
        QCOMPARE(captured_.urls, QStringList{QString::fromUtf8(app::MakerUrl())});
        window_->N20->trigger();
        QVERIFY(captured_.programs.isEmpty());
        QVERIFY(captured_.errors.isEmpty());
    }

    // Records two snapshots so that there is something to free. After closing, the history pointer
    // itself must be null, not just the list empty.
    void closingFreesTheHistory() {
        apptest::Drag(window_->Image1, {QPoint(10, 10), QPoint(20, 20)});
        apptest::Drag(window_->Image1, {QPoint(30, 10), QPoint(20, 40)});
        QCOMPARE(window_->Form().HistoryCount(), 2);
        // close() only hides the window here; window_ still owns the object, which is why the form
        // can be read afterwards.
        QVERIFY(window_->close());
        QCOMPARE(window_->Form().History, nullptr);
        QCOMPARE(window_->Form().HistoryPos, 0);
    }

private:
    // Has to outlive the window that reports to it, so it is declared first and destroyed last.
    Captured captured_;
    std::unique_ptr<app::MainWindow> window_;
};

QTEST_MAIN(WindowLayoutTest)
#include "test_window_layout.moc"
