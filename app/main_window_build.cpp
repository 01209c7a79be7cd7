// Building the window: layout, tool bar, palette, status bar, menus,
// dialogs and keyboard shortcuts, each wired to its handler on the form.
#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "app/bitmap_image.h"
#include "app/board/form_texts.h"
#include "app/board_widget.h"
#include "app/button_pictures.h"
#include "app/veto_splitter.h"

namespace app {
namespace {

// The text constants are UTF-8 bytes. Decoding them as Latin-1, as done below for plain object
// names, would turn each non-ASCII character into several wrong ones.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QFont WindowFont() {
    // The design font is 8 point; CJK text falls back to a font that has it.
    QFont font(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("DejaVu Sans")});
    // A size in pixels does not grow with the screen's dots per inch, which suits the fixed pixel
    // geometry of the buttons and bars. 8 points at 96 dpi are 8 * 96 / 72 = 10.67, rounded to 11.
    font.setPixelSize(11);
    return font;
}

}  // namespace

// form_ gets the window as its view while seams_ is not yet constructed and the component pointers
// are still null, so the form's constructor must not call view methods that need them. The body
// then builds the widgets from the outside in and hands control to the form at the very end.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), form_(*this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Q(texts::Caption));
    setFont(WindowFont());

    // The lambda looks up ColorDialog1 when it is called, so it can be installed before
    // BuildDialogs creates the dialog. The parent argument is ignored because the dialog already
    // belongs to the window. Cancelling gives nullopt, which is different from choosing the
    // initial colour again.
    seams_.pickColor = [this](QWidget*, const QColor& initial) -> std::optional<QColor> {
        ColorDialog1->setCurrentColor(initial);
        if (ColorDialog1->exec() != QDialog::Accepted) return std::nullopt;
        return ColorDialog1->selectedColor();
    };
    // fromLocalFile keeps characters such as # and % as part of the file name. Parsing the path as
    // a URL, as openUrl does with its text, would cut "a#1.gif" at the # and take the rest for a
    // fragment.
    seams_.openDocument = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    seams_.openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    // The program and its empty argument list are passed separately, so a path with spaces stays
    // one program name and is not split into arguments.
    seams_.startProgram = [](const QString& program) { QProcess::startDetached(program, {}); };
    seams_.chooseFile = [](QFileDialog* dialog) -> std::optional<QString> {
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return files.first();
    };
    // open() shows the box and returns at once, so the box has to outlive this call: it lives on
    // the heap and deletes itself when closed. The handler that reported the error can therefore
    // end while the message is still on the screen.
    seams_.showError = [this](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter2 = new QSplitter(Qt::Vertical, central);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setHandleWidth(3);
    Splitter2->setChildrenCollapsible(false);
    layout->addWidget(Splitter2);

    CoolBar1 = new QFrame(Splitter2);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setMinimumHeight(29);
    BuildToolBar();

    // The form answers through a reference parameter, the splitter expects a return value. accept
    // starts as true, so a handler that leaves it alone permits the new size.
    Splitter1 = new VetoSplitter(Qt::Horizontal, Splitter2, [this](int newSize) {
        bool accept = true;
        form_.Splitter1CanResize(newSize, accept);
        return accept;
    });
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);

    Panel1 = new QFrame(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::NoFrame);
    // The width of the two button columns: the right one starts at 28 and is 24 wide, which makes
    // 52, and the left margin of 3 repeated on the right gives 55. Moving buttons in BuildPalette
    // means changing this and the 55 in setSizes below.
    Panel1->setMinimumWidth(55);
    BuildPalette();

    Panel2 = new QFrame(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // Lowered inner and outer bevel: two sunken pixels.
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(2);
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new BoardWidget(form_.Image1, Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    panel2Layout->addWidget(Image1);

    // Both panels are already children of the splitter. Adding them again moves each to the end,
    // which fixes the order as palette, then board. The indexes in the stretch factors and sizes
    // below depend on that order, and the same holds for Splitter2.
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The sizes add up to more than the 350 pixel window, so the splitter shares out the space
    // there is in proportion, and the minimum width of 55 keeps the palette whole. With stretch
    // factors 0 and 1, later growth goes to the board.
    Splitter1->setSizes({55, 1000});
    Splitter2->addWidget(CoolBar1);
    Splitter2->addWidget(Splitter1);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({29, 1000});
    setCentralWidget(central);

    BuildStatusBar();
    BuildMenus();
    BuildDialogs();
    // Must follow BuildMenus: the forwarding shortcuts copy the pointers N10, N11, N13 and N14,
    // which are null until the menu items exist.
    BuildShortcuts();

    ConnectCommand(Image1, &BoardWidget::pressed, [this](QPoint p) { form_.Image1MouseDown(p.x(), p.y()); });
    ConnectCommand(Image1, &BoardWidget::moved, [this](QPoint p) { form_.Image1MouseMove(p.x(), p.y()); });
    // The board's menu opens even when ending the stroke failed.
    connect(Image1, &BoardWidget::released, this, [this](QPoint p, Qt::MouseButton button, QPoint globalPos) {
        Guard([&] { form_.Image1MouseUp(p.x(), p.y()); });
        // popup() returns at once and is called after Guard has ended. If the menu ran inside the
        // guarded handler with exec(), the window would still count as busy and the chosen item's
        // command would not start.
        if (button == Qt::RightButton) PopupMenu2->popup(globalPos);
    });

    // A picture file dropped on the window opens as the open command does.
    setAcceptDrops(true);

    move(248, 196);
    resize(350, 210);
    ApplyMinimumSize();
    // Comes last because the form may now call back into the view, whose methods reach the labels,
    // buttons, menu items and dialogs through the members set above.
    form_.FormCreate();
}

// Left to Qt, the child widgets would be deleted by the base class destructor, which runs after
// the members, form_ included, are gone. takeCentralWidget hands over ownership, so the local
// pointer deletes the whole central tree at the end of this body, before any member is destroyed.
MainWindow::~MainWindow() {
    // The board widget shows form_'s picture: let it go while form_ lives.
    std::unique_ptr<QWidget> central(takeCentralWidget());
}

void MainWindow::BuildToolBar() {
    auto* band = new QHBoxLayout(CoolBar1);
    band->setContentsMargins(4, 2, 2, 2);
    band->setSpacing(0);
    ToolBar1 = new QToolBar(CoolBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setContentsMargins(1, 1, 1, 1);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: 0px; background: transparent; }"));
    band->addWidget(ToolBar1);
    band->addStretch(1);

    // The action belongs to the window, while the tool bar makes the visible button for it. That
    // button exists only after addAction, so widgetForAction has to come second. The button gets
    // the action's name plus "Button", for example ToolButton2Button, which keeps the two apart in
    // a search by name.
    auto add = [this](const char* name, const char* caption, const char* hint) {
        auto* action = new QAction(Q(caption), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(Q(hint));
        action->setStatusTip(Q(hint));
        ToolBar1->addAction(action);
        QWidget* button = ToolBar1->widgetForAction(action);
        button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
        button->setFixedSize(79, 21);
        return action;
    };
    // The order of these calls is the order on the bar from left to right: 2, 3, 4, then 1.
    ToolButton2 = add("ToolButton2", texts::ToolButton2Caption, texts::ToolButton2Hint);
    ToolButton3 = add("ToolButton3", texts::ToolButton3Caption, texts::ToolButton3Hint);
    ToolButton4 = add("ToolButton4", texts::ToolButton4Caption, texts::ToolButton4Hint);
    ToolButton1 = add("ToolButton1", texts::ToolButton1Caption, texts::ToolButton1Hint);
    ConnectCommand(ToolButton2, &QAction::triggered, [this] { form_.ToolButton2Click(); });
    ConnectCommand(ToolButton3, &QAction::triggered, [this] { form_.ToolButton3Click(); });
    ConnectCommand(ToolButton4, &QAction::triggered, [this] { form_.ToolButton4Click(); });
    ConnectCommand(ToolButton1, &QAction::triggered, [this] { form_.ToolButton1Click(); });
}

// Panel1 has no layout. Buttons are placed by hand in two columns, at x 3 and 28, and in rows from
// y 3 to 101. make() creates and registers a button for the three helpers after it: tool() for the
// drawing tools, which stay down, text() for lettered faces and picture() for undo and redo.
void MainWindow::BuildPalette() {
    auto make = [this](int index, int left, int top, const char* hint) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(index));
        button->setAutoRaise(true);
        button->setGeometry(left, top, 24, 24);
        button->setToolTip(Q(hint));
        button->setStatusTip(Q(hint));
        // A click must not move the keyboard focus from where it was to the palette.
        button->setFocusPolicy(Qt::NoFocus);
        // The index is the number in the component's name, 1 to 10, so slot 0 of the array stays
        // null.
        SpeedButton[index] = button;
        return button;
    };

    ToolGroup = new QActionGroup(this);
    // At most one tool is down, and clicking that one again leaves none down. Plain exclusive
    // grouping would keep it down.
    ToolGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto tool = [&](int index, int left, int top, const char* hint, const QPixmap& picture,
                    void (TMainForm::*handler)()) {
        QToolButton* button = make(index, left, top, hint);
        auto* action = new QAction(ButtonIcon(picture), QString(), ToolGroup);
        action->setCheckable(true);
        action->setToolTip(Q(hint));
        action->setStatusTip(Q(hint));
        // The button takes its icon, hints and checked state from the action, and a click on it
        // triggers the action. That is why the handler is connected to the action and not to the
        // button's clicked signal. The icon size is not part of the action and is set separately.
        button->setDefaultAction(action);
        button->setIconSize(picture.size());
        // A click on the down button raises it (the group allows all up) and
        // still runs the handler.
        ConnectCommand(action, &QAction::triggered, [this, handler] { (form_.*handler)(); });
        return action;
    };
    // setChecked does not emit triggered, so the pencil starts in the down state without its
    // handler being run.
    tool(5, 3, 3, texts::PencilHint, PencilPicture(), &TMainForm::SpeedButton5Click)->setChecked(true);
    tool(1, 3, 28, texts::LineHint, LinePicture(), &TMainForm::SpeedButton1Click);
    tool(2, 3, 52, texts::EllipseHint, CirclePicture(), &TMainForm::SpeedButton2Click);
    tool(3, 3, 76, texts::RectangleHint, SquarePicture(), &TMainForm::SpeedButton3Click);

    auto text = [&](int index, int left, int top, const char* hint, const char* face) {
        QToolButton* button = make(index, left, top, hint);
        button->setText(Q(face));
        return button;
    };
    ConnectCommand(text(6, 3, 101, texts::WidthHint, texts::WidthFace), &QToolButton::clicked,
                   [this] { form_.SpeedButton6Click(); });
    ConnectCommand(text(7, 28, 52, texts::SolidHint, texts::HollowFace), &QToolButton::clicked,
                   [this] { form_.SpeedButton7Click(); });
    // Both colour buttons share one handler, and the argument tells it which was pressed:
    // SpeedButton9 for the pen, SpeedButton8 for the brush.
    ConnectCommand(text(9, 28, 76, texts::PenColorHint, texts::PenColorFace), &QToolButton::clicked,
                   [this] { form_.SpeedButton8Click(TColorButton::SpeedButton9); });
    ConnectCommand(text(8, 28, 101, texts::BrushColorHint, texts::BrushColorFace), &QToolButton::clicked,
                   [this] { form_.SpeedButton8Click(TColorButton::SpeedButton8); });
    // The lettering starts in the colours held by the form's fields. This has to wait until both
    // buttons have been created above.
    SetButtonFontColor(TFaceButton::SpeedButton8, form_.SpeedButton8FontColor);
    SetButtonFontColor(TFaceButton::SpeedButton9, form_.SpeedButton9FontColor);

    auto picture = [&](int index, int left, int top, const char* hint, const QPixmap& pixmap) {
        QToolButton* button = make(index, left, top, hint);
        button->setIcon(ButtonIcon(pixmap));
        button->setIconSize(pixmap.size());
        return button;
    };
    ConnectCommand(picture(4, 28, 3, texts::UndoHint, UndoPicture()), &QToolButton::clicked,
                   [this] { form_.SpeedButton4Click(); });
    ConnectCommand(picture(10, 28, 28, texts::RedoHint, RedoPicture()), &QToolButton::clicked,
                   [this] { form_.SpeedButton10Click(); });
}

void MainWindow::BuildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setFixedHeight(19);
    // One row per status panel. width is a fixed width for the first three panels and only a
    // minimum for the last.
    struct Panel {
        int width;
        Qt::Alignment align;
        bool bevel;
        const char* text;
    };
    const Panel panels[4] = {
        {50, Qt::AlignCenter, true, texts::Panel0Initial},
        {50, Qt::AlignCenter, true, texts::Panel1Initial},
        {35, Qt::AlignLeft | Qt::AlignVCenter, false, texts::Panel2Text},
        {50, Qt::AlignLeft | Qt::AlignVCenter, true, ""},
    };
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(Q(panels[i].text), bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setAlignment(panels[i].align);
        label->setFrameStyle(panels[i].bevel ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
        label->setContentsMargins(2, 0, 2, 0);
        // The fixed panels take 50 + 50 + 35 = 135 pixels. The last one has stretch 1 and gets the
        // remaining width, so longer texts belong there.
        if (i < 3) {
            label->setFixedWidth(panels[i].width);
            bar->addWidget(label);
        } else {
            // The last panel reaches to the right edge.
            label->setMinimumWidth(panels[i].width);
            bar->addWidget(label, 1);
        }
        StatusPanel[i] = label;
    }
    setStatusBar(bar);
}

void MainWindow::BuildMenus() {
    // Items are children of the window, not of the menu, so their hints
    // reach the window as status tips.
    auto item = [this](const char* name, const char* caption, const char* hint) {
        auto* action = new QAction(Q(caption), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(Q(hint));
        action->setToolTip(Q(hint));
        return action;
    };

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // A menu is a window of its own, and Qt does not pass a widget's font on to child windows, so
    // the font is set by hand here and for PopupMenu2.
    PopupMenu1->setFont(font());
    auto* widths = new QActionGroup(this);
    widths->setExclusive(true);
    for (int i = 0; i < WidthItemCount; ++i) {
        QAction* action = item(WidthItems[i].Name, WidthItems[i].Caption, "");
        action->setCheckable(true);
        action->setActionGroup(widths);
        PopupMenu1->addAction(action);
        // i is captured by value because the loop variable is gone when the item is clicked. It is
        // the index into WidthItems and WidthItem alike: N9 sits at 0, so choosing it calls
        // N9Click(0), and N1 calls N9Click(1). Reordering the table changes what the handler
        // receives.
        ConnectCommand(action, &QAction::triggered, [this, i] { form_.N9Click(i); });
        WidthItem[i] = action;
    }
    WidthItem[0]->setChecked(true);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->setFont(font());
    N17 = item("N17", texts::N17Caption, texts::N17Hint);
    N10 = item("N10", texts::N10Caption, texts::N10Hint);
    N11 = item("N11", texts::N11Caption, texts::N11Hint);
    N13 = item("N13", texts::N13Caption, texts::N13Hint);
    N14 = item("N14", texts::N14Caption, texts::N14Hint);
    GIF1 = item("GIF1", texts::GIF1Caption, texts::GIF1Hint);
    N19 = item("N19", texts::N19Caption, texts::N19Hint);
    N20 = item("N20", texts::N20Caption, texts::N20Hint);
    N21 = item("N21", texts::N21Caption, texts::N21Hint);
    // Qt flips the mark of a checkable item before it emits triggered, so GIF1Click runs when the
    // mark has already changed. The form can set it again through SetGif1Checked. The same order
    // applies to CompactGif.
    GIF1->setCheckable(true);
    CompactGif = item("CompactGif", texts::CompactGifCaption, texts::CompactGifHint);
    CompactGif->setCheckable(true);
    // What the user sees follows these calls, not the order in which the items were created above.
    // The separators are named as well, so that they can be found like the other components.
    PopupMenu2->addAction(N17);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N16"));
    PopupMenu2->addAction(N10);
    PopupMenu2->addAction(N11);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N12"));
    PopupMenu2->addAction(N13);
    PopupMenu2->addAction(N14);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N15"));
    PopupMenu2->addAction(GIF1);
    PopupMenu2->addAction(CompactGif);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N18"));
    PopupMenu2->addAction(N19);
    PopupMenu2->addAction(N20);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N22"));
    PopupMenu2->addAction(N21);

    ConnectCommand(N10, &QAction::triggered, [this] { form_.N10Click(); });
    // N11, N13 and N17 run the handlers of tool buttons 3, 2 and 4, so a change to one of those
    // handlers affects the menu and the tool bar together.
    ConnectCommand(N11, &QAction::triggered, [this] { form_.ToolButton3Click(); });
    ConnectCommand(N13, &QAction::triggered, [this] { form_.ToolButton2Click(); });
    ConnectCommand(N14, &QAction::triggered, [this] { form_.N14Click(); });
    ConnectCommand(N21, &QAction::triggered, [this] { form_.N21Click(); });
    ConnectCommand(N17, &QAction::triggered, [this] { form_.ToolButton4Click(); });
    ConnectCommand(GIF1, &QAction::triggered, [this] { form_.GIF1Click(); });
    ConnectCommand(CompactGif, &QAction::triggered, [this] { form_.CompactGifClick(); });
    // The one choice remembered between runs; nothing is written until the
    // user changes it.
    if (CompactGifRemembered()) {
        // The form's flag and the menu mark are set side by side because setChecked does not emit
        // triggered and CompactGifClick does not run. Setting only one would leave the mark and
        // the form in disagreement.
        form_.CompactGifChecked = true;
        CompactGif->setChecked(true);
    }
    ConnectCommand(N19, &QAction::triggered, [this] { form_.N19Click(); });
    ConnectCommand(N20, &QAction::triggered, [this] { form_.N20Click(); });
}

void MainWindow::BuildDialogs() {
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    // The dialogs are created once and used again for every command, so whatever a caller does not
    // set anew carries over from the previous use.
    OpenPictureDialog1 = new QFileDialog(this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    OpenPictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenPictureDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenPictureDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenPictureDialog1->setNameFilters(
        ToNameFilters(Q(texts::OpenFilter) + QLatin1Char('|') + Q(texts::OpenFilterPng)));

    SavePictureDialog1 = new QFileDialog(this);
    SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    SavePictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
    // Overwriting without a question is how saving behaves.
    SavePictureDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SavePictureDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SavePictureDialog1->setNameFilters(ToNameFilters(Q(texts::SaveFilter)));
    // Qt appends this suffix to a typed name that has none. mid(1) drops the constant's first
    // character, so an extension written ".bmp" is passed on as "bmp".
    SavePictureDialog1->setDefaultSuffix(Q(texts::SaveDefaultExt).mid(1));
}

void MainWindow::BuildShortcuts() {
    auto shortcut = [this](const QList<QKeySequence>& keys) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Shortcuts work only through a widget the action has been added to. Being a child of the
        // window is not enough, and these actions appear in no menu or bar.
        addAction(action);
        return action;
    };
    ConnectCommand(shortcut({QKeySequence(QKeySequence::Undo)}), &QAction::triggered,
                   [this] { form_.SpeedButton4Click(); });
    // The platform's own redo keys come first, then the two common ones if they are absent. Where
    // the platform lists only Ctrl+Shift+Z, Ctrl+Y is added and the other is skipped, so no key
    // sequence is listed twice.
    QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
    for (QKeySequence extra : {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)})
        if (!redo.contains(extra)) redo << extra;
    ConnectCommand(shortcut(redo), &QAction::triggered, [this] { form_.SpeedButton10Click(); });
    // Only when the command itself is available, and exactly what it does
    // (the command guards its own handler).
    auto forward = [&](QKeySequence::StandardKey key, QAction* command) {
        // A plain connect, not ConnectCommand: a Guard here would mark the window busy, and the
        // Guard around the triggered command's own handler would then refuse to start it.
        connect(shortcut({QKeySequence(key)}), &QAction::triggered, this, [command] {
            if (command->isEnabled()) command->trigger();
        });
    };
    // Saving by key thus takes the same path as the menu: N11 is triggered and runs
    // ToolButton3Click.
    forward(QKeySequence::Save, N11);
    forward(QKeySequence::Copy, N13);
    forward(QKeySequence::Paste, N14);
    forward(QKeySequence::Open, N10);
}

}  // namespace app
