// Drawing on the real window with mouse events: strokes and their previews,
// widths, hollow/solid, colours, the tool group, the status panels, the
// snapshot history and clearing.
#include <QAction>
#include <QActionGroup>
#include <QMouseEvent>
#include <QToolBar>

#include "app/board/main_form.h"
#include "window_fixture.h"

using apptest::ActivePopup;
using apptest::Captured;
using apptest::Copy;
using apptest::Difference;
using apptest::Drag;
using platform::TBitmap;
using platform::TBrushStyle;
using platform::TPenMode;
using platform::TPenStyle;

namespace {

// The board the window starts with: white, pen black and one pixel, brush
// white and clear.
std::unique_ptr<TBitmap> StartBoard(const TBitmap& like) {
    // Sets only the size and the brush style. The white ground and the thin black pen have to come
    // from the defaults of a fresh TBitmap, so a change to those defaults would show up as a
    // difference in each test that compares against this board.
    auto board = std::make_unique<TBitmap>();
    board->SetSize(like.Width(), like.Height());
    board->Canvas().Brush.Style = TBrushStyle::bsClear;
    return board;
}

// Replays on a plain bitmap what one mouse event should draw. The tool number is the palette
// button's index, and any value other than 1 or 2 gives a rectangle. Pen and brush are used as
// they stand, so Preview or Final has to run first.
void Shape(TBitmap& b, int tool, QPoint p, QPoint q) {
    platform::TCanvas& c = b.Canvas();
    if (tool == 1) {
        c.MoveTo(p.x(), p.y());
        c.LineTo(q.x(), q.y());
    } else if (tool == 2) {
        c.Ellipse(p.x(), p.y(), q.x(), q.y());
    } else {
        c.Rectangle(p.x(), p.y(), q.x(), q.y());
    }
}

// Sets up the rubber-band pen. In pmNotXor a black pen inverts what it covers, so drawing the same
// shape a second time brings the old pixels back; that is how the tests expect an outdated preview
// to be taken away.
void Preview(TBitmap& b, bool solid) {
    b.Canvas().Brush.Style = solid ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    b.Canvas().Pen.Mode = TPenMode::pmNotXor;
    b.Canvas().Pen.Style = TPenStyle::psDot;
}

// Sets up the closing shape: a solid pen that overwrites. Drawn over a preview with the same
// corners, it covers the dots as well, so such a preview needs no erasing first.
void Final(TBitmap& b, bool solid) {
    b.Canvas().Brush.Style = solid ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    b.Canvas().Pen.Style = TPenStyle::psSolid;
    b.Canvas().Pen.Mode = TPenMode::pmCopy;
}

}  // namespace

// Each test, and each data row, gets its own window from init(), so history, tool and colours
// start afresh. SpeedButton is indexed by number throughout: 1 line, 2 ellipse, 3 rectangle, 4
// undo, 5 pencil, 6 width menu, 7 hollow or solid, 8 fill colour, 9 border colour, 10 redo. The
// shape tests build the expected picture by replaying the same canvas calls on a second bitmap and
// then compare the two.
class WindowBoardTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Emptied before the window is built on it, so that answers and errors from the test
        // before do not carry over.
        captured_ = Captured{};
        window_ = apptest::ShowWindow(captured_);
        QVERIFY(window_);
    }
    void cleanup() {
        // A check that fails while a menu is open leaves the test at once, so the menu may still
        // be up here. It is closed while the window it belongs to still exists.
        if (QMenu* menu = ActivePopup()) menu->close();
        window_.reset();
    }

    // Draws three sides of a square with the pencil, the tool that is down at the start.
    void pencilStroke() {
        Drag(board(), {QPoint(10, 10), QPoint(30, 10), QPoint(30, 30), QPoint(10, 30)});
        const TBitmap& b = *form().Board();
        for (int i = 10; i <= 30; ++i) {
            QCOMPARE(b.PixelColor(i, 10), platform::clBlack);
            QCOMPARE(b.PixelColor(30, i), platform::clBlack);
            QCOMPARE(b.PixelColor(i, 30), platform::clBlack);
        }
        // 21 pixels for the top edge, then 20 new ones for each of the other two sides, as the
        // corners are shared: 21 + 20 + 20 = 61. The exact count also proves that the left side
        // stays open and nothing else was painted.
        QCOMPARE(apptest::CountNonWhite(b), 61);
        QCOMPARE(form().HistoryPos, 1);
        QCOMPARE(form().ReleasePoint, (platform::TPoint{10, 30}));
        // What the window shows is the board, one board pixel per logical pixel.
        QImage shown = board()->grab().toImage();
        // grab() returns device pixels, so logical points are multiplied by the ratio before a
        // pixel is read. At a ratio of 2 the point (20, 10) is read at (40, 20).
        const qreal dpr = shown.devicePixelRatio();
        QCOMPARE(shown.pixelColor(QPoint(20, 10) * dpr), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(QPoint(20, 20) * dpr), QColor(Qt::white));
    }

    void shapeStroke_data() {
        QTest::addColumn<int>("tool");  // palette button: 1 line, 2 ellipse, 3 rectangle
        QTest::addColumn<bool>("solid");
        QTest::addColumn<QPoint>("press");
        QTest::newRow("line") << 1 << false << QPoint(20, 15);
        QTest::newRow("rectangle") << 3 << false << QPoint(20, 15);
        QTest::newRow("ellipse") << 2 << false << QPoint(20, 15);
        QTest::newRow("solid rectangle") << 3 << true << QPoint(20, 15);
        QTest::newRow("solid ellipse") << 2 << true << QPoint(20, 15);
        // From this press point the second move makes the shape larger, to (60, 40) after (90,
        // 70). From (20, 15) the second move makes it smaller, so there a first preview that was
        // not erased would stick out beyond the final shape.
        QTest::newRow("rectangle bottom-right to top-left") << 3 << false << QPoint(120, 90);
    }
    // Follows one stroke event by event. After each event `want` receives the calls the window is
    // expected to make, in the same order, and the two boards must agree pixel for pixel.
    void shapeStroke() {
        QFETCH(int, tool);
        QFETCH(bool, solid);
        QFETCH(QPoint, press);
        const QPoint p1(90, 70), p2(60, 40);
        auto want = StartBoard(*form().Board());
        QTest::mouseClick(window_->SpeedButton[tool], Qt::LeftButton);
        if (solid) {
            QTest::mouseClick(window_->SpeedButton[7], Qt::LeftButton);
            // The colours reach the canvas with the switch: pen and brush from the buttons.
            want->Canvas().Pen.Color = platform::clWindowText;
            want->Canvas().Brush.Color = platform::clWindowText;
        }

        QTest::mousePress(board(), Qt::LeftButton, {}, press);
        QTest::mouseMove(board(), p1);
        Preview(*want, solid);
        // Each move first repeats the shape up to the previous point, to erase it, and then draws
        // up to the new one. At the first move the previous point is still the press point, hence
        // the shape with equal corners.
        Shape(*want, tool, press, press);
        Shape(*want, tool, press, p1);
        QCOMPARE(Difference(*form().Board(), *want), QString());
        if (tool == 3 && !solid) {
            // Dotted: along the top edge some pixels are painted and some not.
            int painted = 0, span = 0;
            const int top = std::min(press.y(), p1.y());
            // Runs between the corners, where the side edges do not count. From (20, 15) to (90,
            // 70) x goes from 21 to 88, so span is 68 and the number of painted pixels must lie
            // above 17 and below 51.
            for (int x = std::min(press.x(), p1.x()) + 1; x < std::max(press.x(), p1.x()) - 1; ++x, ++span)
                painted += form().Board()->PixelColor(x, top) != platform::clWhite;
            QVERIFY2(painted > span / 4 && painted < span * 3 / 4, qPrintable(QString::number(painted)));
        }

        QTest::mouseMove(board(), p2);
        // Repeating the first shape with the inverting pen removes it; only then is the new one
        // drawn. The brush and pen set by Preview are still in force.
        Shape(*want, tool, press, p1);
        Shape(*want, tool, press, p2);
        QCOMPARE(Difference(*form().Board(), *want), QString());

        QTest::mouseRelease(board(), Qt::LeftButton, {}, p2);
        // The release point equals the last move, so the solid shape falls exactly on the dotted
        // one and no erasing call is expected here.
        Final(*want, solid);
        Shape(*want, tool, press, p2);
        QCOMPARE(Difference(*form().Board(), *want), QString());
        // One stroke gives one snapshot, however many moves it had.
        QCOMPARE(form().HistoryPos, 1);
        // Two blank boards would also compare as equal, so this makes sure that something was
        // drawn.
        QVERIFY(apptest::CountNonWhite(*form().Board()) > 0);

        // The final shape alone, on a white board: the preview left nothing.
        auto alone = StartBoard(*form().Board());
        if (solid) alone->Canvas().Brush.Color = alone->Canvas().Pen.Color = platform::clWindowText;
        Final(*alone, solid);
        // A line keeps its direction, because LineTo leaves out the end pixel and swapped ends
        // would paint a different set of pixels.
        if (tool == 1) {
            Shape(*alone, tool, press, p2);
        } else {
            // Corners in either order give the same shape.
            Shape(*alone, tool, QPoint(std::min(press.x(), p2.x()), std::min(press.y(), p2.y())),
                  QPoint(std::max(press.x(), p2.x()), std::max(press.y(), p2.y())));
        }
        QCOMPARE(Difference(*form().Board(), *alone), QString());
    }

    // The release draws the final rectangle to its own point and does not erase the preview of the
    // last move. With a move to (50, 40) and a release at (80, 60), both the dotted and the solid
    // rectangle are on the board afterwards.
    void releaseAwayFromLastMoveLeavesThePreview() {
        QTest::mouseClick(window_->SpeedButton[3], Qt::LeftButton);
        const QPoint press(10, 10), moved(50, 40), release(80, 60);
        // Sent straight to the board: the platform would put a move to the
        // release point first, and this release comes without one.
        auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            // For a move, Qt expects NoButton as the button that changed and the held button in
            // the mask; for a release the mask no longer contains the released button.
            QMouseEvent event(type, at, board()->mapToGlobal(at), button, held, {});
            QApplication::sendEvent(board(), &event);
        };
        send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
        auto want = StartBoard(*form().Board());
        Preview(*want, false);
        Shape(*want, 3, press, press);
        Shape(*want, 3, press, moved);
        Final(*want, false);
        Shape(*want, 3, press, release);
        QCOMPARE(Difference(*form().Board(), *want), QString());
        // A point of the left-over dotted edge that the final shape does not cover.
        bool leftOver = false;
        // Row 39 is the bottom edge of the preview, since a rectangle to y = 40 ends one row
        // above. The final outline runs along x = 10 and 79 and y = 10 and 59, so x from 11 to 48
        // in this row can only hold preview dots. One painted pixel is enough, as the edge has
        // gaps.
        for (int x = 11; x < 49; ++x) leftOver |= form().Board()->PixelColor(x, 39) != platform::clWhite;
        QVERIFY(leftOver);
    }

    void widthMenu_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        // The captions are matched to WidthItems by position, so both lists need the same order
        // and this one at least WidthItemCount entries. Tag is the pen width in pixels.
        const char* captions[] = {"__", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
        for (int i = 0; i < app::WidthItemCount; ++i)
            QTest::newRow(app::WidthItems[i].Name) << i << QString::fromUtf8(captions[i]) << app::WidthItems[i].Tag;
    }
    // Chooses a width the way a user does, by opening the menu from button 6 and clicking the
    // item's rectangle inside it. The choice must reach the button's caption, the form, the
    // board's pen and the check marks.
    void widthMenu() {
        QFETCH(int, item);
        QFETCH(QString, caption);
        QFETCH(int, width);
        // Start from another width so the choice is seen to change things.
        window_->WidthItem[item == 4 ? 5 : 4]->trigger();
        QTest::mouseClick(window_->SpeedButton[6], Qt::LeftButton);
        QTRY_VERIFY(ActivePopup() == window_->PopupMenu1);
        QMenu* menu = window_->PopupMenu1;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(window_->WidthItem[item]).center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(window_->SpeedButton[6]->text(), caption);
        QCOMPARE(form().PenWidth, width);
        QCOMPARE(form().Board()->Canvas().Pen.Width, width);
        QVERIFY(window_->WidthItem[item]->isChecked());
        // The width items exclude one another, so the one triggered at the start must have lost
        // its mark.
        for (int i = 0; i < app::WidthItemCount; ++i)
            if (i != item) QVERIFY(!window_->WidthItem[i]->isChecked());
        // The stroke runs along y = 40 with half of the width on either side. For a width of 8,
        // row 43 must be black and row 48 white. Thinner pens are left out.
        if (width >= 8) {
            // A wide pencil paints wide.
            Drag(board(), {QPoint(40, 40), QPoint(100, 40)});
            QCOMPARE(form().Board()->PixelColor(70, 40 + width / 2 - 1), platform::clBlack);
            QCOMPARE(form().Board()->PixelColor(70, 40 + width), platform::clWhite);
        }
    }

    // The switch changes the form's flag at once, but the canvas takes the new brush style only
    // when a stroke begins to move. Both directions are checked, solid first and then hollow.
    void hollowSolidSwitch() {
        QTest::mouseClick(window_->SpeedButton[7], Qt::LeftButton);
        QCOMPARE(window_->SpeedButton[7]->text(), QStringLiteral("■"));
        QVERIFY(form().SolidFill);
        // The brush style waits for the next stroke.
        QCOMPARE(form().Board()->Canvas().Brush.Style, TBrushStyle::bsClear);
        QTest::mouseClick(window_->SpeedButton[3], Qt::LeftButton);
        QTest::mousePress(board(), Qt::LeftButton, {}, QPoint(10, 10));
        // The press alone does not apply the style; the first move does.
        QCOMPARE(form().Board()->Canvas().Brush.Style, TBrushStyle::bsClear);
        QTest::mouseMove(board(), QPoint(40, 40));
        QCOMPARE(form().Board()->Canvas().Brush.Style, TBrushStyle::bsSolid);
        QTest::mouseRelease(board(), Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(form().Board()->PixelColor(25, 25), platform::clBlack);  // filled with the window-text colour

        QTest::mouseClick(window_->SpeedButton[7], Qt::LeftButton);
        QCOMPARE(window_->SpeedButton[7]->text(), QStringLiteral("□"));
        // The flag is hollow again, yet the canvas keeps the solid brush of the last stroke until
        // the next one.
        QCOMPARE(form().Board()->Canvas().Brush.Style, TBrushStyle::bsSolid);
        // Drawn beside the first rectangle, so that the white pixel in its middle cannot be
        // mistaken for a gap in the earlier black fill.
        Drag(board(), {QPoint(60, 10), QPoint(90, 40)});
        QCOMPARE(form().Board()->Canvas().Brush.Style, TBrushStyle::bsClear);
        QCOMPARE(form().Board()->PixelColor(75, 25), platform::clWhite);
    }

    // Button 9 sets the border colour and button 8 the fill. captured_.colorAnswer is what the
    // colour question returns, and nullopt stands for a cancelled choice, which must leave button
    // and canvas as they were.
    void colourPick() {
        const QColor red(255, 0, 0), blue(0, 0, 255);
        captured_.colorAnswer = red;
        QTest::mouseClick(window_->SpeedButton[9], Qt::LeftButton);
        QCOMPARE(window_->SpeedButton[9]->palette().color(QPalette::ButtonText), red);
        // The reference is used across all the clicks below, so picking a colour must not replace
        // the board or its canvas.
        platform::TCanvas& canvas = form().Board()->Canvas();
        QCOMPARE(platform::ColorToRGB(canvas.Pen.Color), platform::clRed);
        // The other button's colour comes along: the fill is now window text, not white.
        QCOMPARE(platform::ColorToRGB(canvas.Brush.Color), platform::clBlack);

        captured_.colorAnswer = std::nullopt;
        QTest::mouseClick(window_->SpeedButton[8], Qt::LeftButton);
        QCOMPARE(window_->SpeedButton[8]->palette().color(QPalette::ButtonText), QColor(Qt::black));
        QCOMPARE(platform::ColorToRGB(canvas.Pen.Color), platform::clRed);

        captured_.colorAnswer = blue;
        QTest::mouseClick(window_->SpeedButton[8], Qt::LeftButton);
        QCOMPARE(platform::ColorToRGB(canvas.Brush.Color), platform::clBlue);
        // One entry for each click, the cancelled one included: black for button 9, then red twice
        // for button 8, although button 8 itself still shows black at both of those clicks.
        QCOMPARE(captured_.colorAsked, (std::vector<QColor>{QColor(Qt::black), red, red}));

        QTest::mouseClick(window_->SpeedButton[3], Qt::LeftButton);
        QTest::mouseClick(window_->SpeedButton[7], Qt::LeftButton);
        Drag(board(), {QPoint(10, 10), QPoint(40, 40), QPoint(40, 40)});
        // (10, 20) lies on the left edge and shows the pen colour; (25, 25) lies inside and shows
        // the brush colour.
        QCOMPARE(form().Board()->PixelColor(10, 20), platform::clRed);
        QCOMPARE(form().Board()->PixelColor(25, 25), platform::clBlue);
    }

    // The steps build on each other: each click starts from the state the one before it left.
    // Clicking a button that is down raises it, so that no button is down, but the tool, the
    // freehand flag and the panel text keep their last value.
    void toolGroupAllowsAllUp() {
        struct Step {
            int button;
            app::TToolKind tool;
            bool freehand;
            const char* panel;
            bool down;
        } steps[] = {{1, app::TToolKind::tkLine, false, "线条", true},
                     {1, app::TToolKind::tkLine, false, "线条", false},  // the down button rises, tool stays
                     {2, app::TToolKind::tkEllipse, false, "圆形", true},
                     {3, app::TToolKind::tkRectangle, false, "矩形", true},
                     {5, app::TToolKind::tkPencil, true, "铅笔", true},
                     {5, app::TToolKind::tkPencil, true, "铅笔", false}};
        for (const Step& s : steps) {
            QTest::mouseClick(window_->SpeedButton[s.button], Qt::LeftButton);
            QCOMPARE(form().ToolKind, s.tool);
            QCOMPARE(form().Freehand, s.freehand);
            QCOMPARE(window_->StatusText(1), QString::fromUtf8(s.panel));
            QCOMPARE(window_->SpeedButton[s.button]->isChecked(), s.down);
            for (int other : {1, 2, 3, 5})
                if (other != s.button) QVERIFY(!window_->SpeedButton[other]->isChecked());
        }
    }

    void panel0ShowsBoardCoordinates() {
        // The starting text is a fixed string padded with zeros; the coordinates written later are
        // not padded.
        QCOMPARE(window_->StatusText(0), QStringLiteral("000:000"));
        QTest::mouseMove(board(), QPoint(12, 34));
        QTRY_COMPARE(window_->StatusText(0), QStringLiteral("12:34"));
        QCOMPARE(form().HistoryPos, 0);  // moving alone draws nothing
        QCOMPARE(apptest::CountNonWhite(*form().Board()), 0);
        // While held, moves outside the board still arrive, in board coordinates.
        QTest::mousePress(board(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(board(), QPoint(-7, -3));
        QCOMPARE(window_->StatusText(0), QStringLiteral("-7:-3"));
        QTest::mouseRelease(board(), Qt::LeftButton, {}, QPoint(-7, -3));
        QCOMPARE(form().HistoryPos, 1);
        bool edge = false;  // clipped at the border, not lost
        // The pencil goes from (5, 5) to (-7, -3), 12 to the left and 8 up, so it crosses column 0
        // at about y = 1.7. The loop accepts any of the first five rows, which leaves room for
        // rounding.
        for (int y = 0; y < 5; ++y) edge |= form().Board()->PixelColor(0, y) == platform::clBlack;
        QVERIFY(edge);
    }

    // The history grows on the release of any of the three buttons, whether or not a pixel
    // changed. The four drags here end with four snapshots, two of them from a click on a single
    // point with the left button.
    void everyReleaseRecordsASnapshot() {
        Drag(board(), {QPoint(5, 5), QPoint(5, 5)});  // a click without moving
        QCOMPARE(form().HistoryPos, 1);
        QCOMPARE(form().Board()->PixelColor(5, 5), platform::clBlack);
        QTest::mouseClick(window_->SpeedButton[1], Qt::LeftButton);
        Drag(board(), {QPoint(50, 50), QPoint(50, 50)});  // a line between equal points paints nothing
        QCOMPARE(form().HistoryPos, 2);
        QCOMPARE(form().Board()->PixelColor(50, 50), platform::clWhite);
        Drag(board(), {QPoint(60, 60), QPoint(70, 70)}, Qt::MiddleButton);
        QCOMPARE(form().HistoryPos, 3);
        Drag(board(), {QPoint(80, 20), QPoint(80, 20)}, Qt::RightButton);
        QCOMPARE(form().HistoryPos, 4);
        // Releasing the right button also brings up the board's menu, which has to be closed again
        // before the test goes on.
        QTRY_VERIFY(ActivePopup() == window_->PopupMenu2);
        window_->PopupMenu2->close();
        QCOMPARE(form().HistoryCount(), 4);
        QCOMPARE(form().ReleasePoint, (platform::TPoint{80, 20}));
    }

    // HistoryPos is the one-based number of the snapshot being shown, and 0 means that none has
    // been recorded. state[k] holds the board as it was after stroke k, with state[0] the white
    // start, so the strokes have to be numbered 1, 2, 3 and so on without gaps.
    void undoRedoSequences() {
        std::vector<std::unique_ptr<TBitmap>> state;
        state.push_back(Copy(*form().Board()));  // white
        auto stroke = [&](int k) {
            // Each stroke is a vertical line in a column of its own, x = 20 for k = 1 and x = 30
            // for k = 2, so no two states look alike.
            Drag(board(), {QPoint(10 + 10 * k, 10), QPoint(10 + 10 * k, 60)});
            state.push_back(Copy(*form().Board()));
        };
        auto undo = [&] { QTest::mouseClick(window_->SpeedButton[4], Qt::LeftButton); };
        auto redo = [&] { QTest::mouseClick(window_->SpeedButton[10], Qt::LeftButton); };
        auto shows = [&](int k) { return Difference(*form().Board(), *state[static_cast<std::size_t>(k)]); };

        // With an empty history both buttons must do nothing.
        undo();
        redo();
        QCOMPARE(form().HistoryPos, 0);
        QCOMPARE(shows(0), QString());

        stroke(1);
        undo();  // the state before the first stroke is not kept
        QCOMPARE(form().HistoryPos, 1);
        QCOMPARE(shows(1), QString());
        stroke(2);
        undo();
        QCOMPARE(form().HistoryPos, 1);
        QCOMPARE(shows(1), QString());
        redo();
        QCOMPARE(shows(2), QString());
        // A redo at the newest snapshot stays where it is.
        redo();
        QCOMPARE(form().HistoryPos, 2);

        // Three strokes, one undo, a fourth: 1, 2, 4 remain.
        stroke(3);
        undo();
        stroke(4);
        QCOMPARE(form().HistoryCount(), 3);
        QCOMPARE(form().HistoryPos, 3);
        // The list counts from zero, so position 1 is entry 0. state[3] still exists in the test,
        // but its snapshot was cut off by stroke 4.
        QCOMPARE(Difference(*(*form().History)[0]->Snapshot, *state[1]), QString());
        QCOMPARE(Difference(*(*form().History)[1]->Snapshot, *state[2]), QString());
        QCOMPARE(Difference(*(*form().History)[2]->Snapshot, *state[4]), QString());
        redo();
        QCOMPARE(form().HistoryPos, 3);
        QCOMPARE(shows(4), QString());
        undo();
        QCOMPARE(shows(2), QString());

        // Two undos from the end, then a stroke: the first and the new state.
        redo();
        undo();
        undo();
        stroke(5);
        QCOMPARE(form().HistoryCount(), 2);
        QCOMPARE(form().HistoryPos, 2);
        QCOMPARE(Difference(*(*form().History)[1]->Snapshot, *state[5]), QString());

        // A right-click also cuts the redo tail.
        undo();
        // Calls Drag and not stroke(), because nothing may be added to `state` here; otherwise
        // stroke(6) would not land at state[6]. The count is 2 before and after: the undone
        // snapshot is dropped and the one of this click takes its place.
        Drag(board(), {QPoint(100, 100), QPoint(100, 100)}, Qt::RightButton);
        QTRY_VERIFY(ActivePopup() == window_->PopupMenu2);
        window_->PopupMenu2->close();
        QCOMPARE(form().HistoryCount(), 2);
        QCOMPARE(form().HistoryPos, 2);

        // Keyboard: the standard undo and redo keys, and Ctrl+Y.
        stroke(6);
        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form().HistoryPos, 2);
        QTest::keyClick(window_.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(form().HistoryPos, 3);
        QCOMPARE(shows(6), QString());
    }

    // A snapshot carries its own size, so undo and redo have to resize the board as well as
    // repaint it. The first stroke is recorded at the starting size and the second at 40 by 30.
    void undoRestoresTheSnapshotSize() {
        Drag(board(), {QPoint(3, 3), QPoint(9, 9)});
        const int w = form().Board()->Width(), h = form().Board()->Height();
        // The address is kept to show that undo copies into the existing bitmap and does not put
        // another one in its place.
        platform::TCanvas* canvasBefore = &form().Board()->Canvas();
        form().Board()->SetSize(40, 30);  // as an opened picture of another size would be
        Drag(board(), {QPoint(3, 20), QPoint(9, 20)});
        QCOMPARE(form().Board()->Width(), 40);
        QTest::mouseClick(window_->SpeedButton[4], Qt::LeftButton);
        QCOMPARE(form().Board()->Width(), w);
        QCOMPARE(form().Board()->Height(), h);
        QCOMPARE(&form().Board()->Canvas(), canvasBefore);  // same bitmap, same canvas settings
        QTest::mouseClick(window_->SpeedButton[10], Qt::LeftButton);
        QCOMPARE(form().Board()->Width(), 40);
        QCOMPARE(form().Board()->Height(), 30);
    }

    // Clearing gives the board the current size of the drawing area and empties the history, while
    // the choices made with the buttons stay in force. Width, fill colour and fill mode are set to
    // values other than the starting ones first, so a fall back to defaults would be noticed.
    void clearTakesTheNewAreaSizeAndTheButtonSettings() {
        window_->WidthItem[3]->trigger();  // N3: 6 wide
        captured_.colorAnswer = QColor(0, 128, 0);
        QTest::mouseClick(window_->SpeedButton[8], Qt::LeftButton);
        QTest::mouseClick(window_->SpeedButton[7], Qt::LeftButton);
        Drag(board(), {QPoint(10, 10), QPoint(50, 50)});
        Drag(board(), {QPoint(10, 50), QPoint(50, 10)});
        window_->GIF1->trigger();
        window_->resize(600, 420);
        QTRY_COMPARE(window_->width(), 600);
        const QSize area = board()->size();
        // Without this difference the size check after clearing would pass even if clearing never
        // resized the board.
        QVERIFY(form().Board()->Width() < area.width());  // the board keeps its size on resize

        QWidget* clear = window_->ToolBar1->widgetForAction(window_->ToolButton4);
        QTest::mouseClick(clear, Qt::LeftButton);
        TBitmap& b = *form().Board();
        QCOMPARE(QSize(b.Width(), b.Height()), area);
        // The brush is solid green at this point, so the count also shows that clearing paints
        // white and not the chosen fill colour.
        QCOMPARE(apptest::CountNonWhite(b), 0);
        QCOMPARE(form().HistoryPos, 0);
        QCOMPARE(form().HistoryCount(), 0);
        QCOMPARE(b.Canvas().Pen.Width, 6);
        QCOMPARE(b.Canvas().Brush.Style, TBrushStyle::bsSolid);
        QCOMPARE(platform::ColorToRGB(b.Canvas().Brush.Color), platform::RGB(0, 128, 0));
        QCOMPARE(platform::ColorToRGB(b.Canvas().Pen.Color), platform::clBlack);
        QVERIFY(window_->GIF1->isChecked());  // not touched by clearing
        // Still the end of the second stroke; clicking the toolbar does not count as a release on
        // the board.
        QCOMPARE(form().ReleasePoint, (platform::TPoint{50, 10}));

        // The context menu item does the same.
        Drag(board(), {QPoint(10, 10), QPoint(50, 50)});
        window_->N17->trigger();
        QCOMPARE(form().HistoryCount(), 0);
        QCOMPARE(apptest::CountNonWhite(*form().Board()), 0);
    }

    void errorsAreShownNotThrown() {
        // Puts a picture that is not a bitmap where the strokes expect one, so the mouse handlers
        // run into an error. It must arrive in captured_.errors and not leave the event handler as
        // an exception.
        form().Image1.SetGraphic(std::make_unique<NotABitmap>());
        Drag(board(), {QPoint(10, 10), QPoint(20, 20), QPoint(30, 30)});
        QVERIFY(!captured_.errors.isEmpty());
        // Only the first message is compared, as one drag consists of several events and may
        // report more than once.
        QCOMPARE(captured_.errors.front(), QStringLiteral("Can only modify an image if it contains a bitmap"));
        // The failed release must not record a snapshot.
        QCOMPARE(form().HistoryPos, 0);
        board()->repaint();  // a picture that cannot draw itself does no harm
    }

private:
    // A graphic with a size and not empty, yet not a TBitmap, whose Draw paints nothing. It can be
    // used further up because member function bodies are compiled as if they stood after the whole
    // class.
    class NotABitmap : public platform::TGraphic {
    public:
        const char* ClassName() const override { return "TMetafile"; }
        void Draw(platform::TCanvas&, const platform::TRect&) override {}
        bool Empty() const override { return false; }
        int Width() const override { return 10; }
        int Height() const override { return 10; }
        void SetWidth(int) override {}
        void SetHeight(int) override {}
        void LoadFromStream(platform::TStream&) override {}
        void SaveToStream(platform::TStream&) override {}
    };

    app::TMainForm& form() { return window_->Form(); }
    // The widget that receives the mouse events. The picture itself is form().Board(), a bitmap
    // that may differ from the widget in size.
    QWidget* board() { return window_->Image1; }

    // Declared before window_ and so destroyed after it: the window keeps using this object, as
    // answers set in the middle of a test take effect.
    Captured captured_;
    std::unique_ptr<app::MainWindow> window_;
};

QTEST_MAIN(WindowBoardTest)
#include "test_window_board.moc"
