// The board logic driven without widgets: what needs no real window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/board/cp936.h"
#include "app/board/form_texts.h"
#include "app/board/main_form.h"
#include "fake_view.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "support/test_support.h"

namespace {

using app::TMainForm;
using app::TToolKind;
using apptest::FakeView;
using platform::TBitmap;
using platform::TPoint;

// A form as the window makes it: created, sized 280 x 128, shown.
struct Board {
    FakeView view;
    // The form is constructed with the view, so the view has to be declared first: members are
    // built in order of declaration and destroyed in reverse, and the view outlives the form.
    TMainForm form{view};
    Board() {
        form.FormCreate();
        // The size must be set between creating and showing, because showing makes the white board
        // and takes its size from this area.
        form.Image1.SetControlSize(280, 128);
        form.FormShow();
    }
    // Presses at the first point, releases at the last and moves through those between. Two points
    // give a press and a release with no move; one point gives both at the same place. The list
    // must not be empty. Writing i + 1 < size() avoids subtracting from an unsigned size.
    void Stroke(std::vector<TPoint> points) {
        form.Image1MouseDown(points.front().X, points.front().Y);
        for (std::size_t i = 1; i + 1 < points.size(); ++i) form.Image1MouseMove(points[i].X, points[i].Y);
        form.Image1MouseUp(points.back().X, points.back().Y);
    }
};

// A graphic that is not a bitmap, as an opened icon would be.
class OtherGraphic : public platform::TGraphic {
public:
    const char* ClassName() const override { return "TIcon"; }
    void Draw(platform::TCanvas&, const platform::TRect&) override {}
    // Not empty and 8 x 8 in size, so the one thing that sets it apart from a usable board picture
    // is its type.
    bool Empty() const override { return false; }
    int Width() const override { return 8; }
    int Height() const override { return 8; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream&) override {}
};

TEST(BoardStart, CreateAndShowGiveDefaultsAndWhiteBoardOfTheAreaSize) {
    FakeView view;
    TMainForm form(view);
    // There is no board until the form has been shown, so code that runs earlier has to expect
    // null.
    EXPECT_EQ(form.Board(), nullptr);
    form.FormCreate();
    EXPECT_EQ(form.ToolKind, TToolKind::tkPencil);
    EXPECT_TRUE(form.Freehand);
    EXPECT_FALSE(form.SolidFill);
    // The form's own width starts at 0 while the canvas pen below has width 1: the field reaches
    // the canvas only when a width is chosen.
    EXPECT_EQ(form.PenWidth, 0);
    EXPECT_EQ(form.HistoryPos, 0);
    ASSERT_NE(form.History, nullptr);
    EXPECT_TRUE(form.History->empty());
    EXPECT_EQ(form.ReleasePoint, (TPoint{0, 0}));

    form.Image1.SetControlSize(280, 128);
    form.FormShow();
    TBitmap* board = form.Board();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Width(), 280);
    EXPECT_EQ(board->Height(), 128);
    EXPECT_EQ(board->PixelColor(0, 0), platform::clWhite);
    // (279, 127) is the last pixel of a 280 x 128 board, so both corners are checked for white.
    EXPECT_EQ(board->PixelColor(279, 127), platform::clWhite);
    const platform::TCanvas& canvas = board->Canvas();
    EXPECT_EQ(canvas.Brush.Style, platform::TBrushStyle::bsClear);
    EXPECT_EQ(canvas.Pen.Color, platform::clBlack);
    EXPECT_EQ(canvas.Pen.Width, 1);
    EXPECT_EQ(canvas.Brush.Color, platform::clWhite);
}

TEST(BoardStart, CanResizeClampsEachDirectionOnItsOwn) {
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{100, 100, 350, 210}, {349, 500, 350, 500}, {800, 209, 800, 210},
                 {350, 210, 350, 210}, {-5, -5, 350, 210},   {1000, 700, 1000, 700}};
    Board b;
    for (const Case& c : cases) {
        // The handler changes its arguments in place, so copies are passed and the table entry
        // stays intact for the messages. The minimum is 350 x 210: 349 x 500 becomes 350 x 500,
        // with the height untouched.
        int w = c.w, h = c.h;
        // Starts as the opposite of the expected answer, so the handler has to set it; accept
        // below is prepared the same way.
        bool resize = false;
        b.form.FormCanResize(w, h, resize);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
        EXPECT_TRUE(resize);
    }
    int size = 80;
    bool accept = true;
    b.form.Splitter1CanResize(size, accept);
    EXPECT_FALSE(accept);
}

TEST(WidthMenu, CaptionIsTheFirstTwoCodePageBytesAndTagIsThePenWidth) {
    // Two bytes are two characters for the plain underscores but a single one for the block
    // characters, which take two bytes each in code page 936.
    const char* wantCaption[app::WidthItemCount] = {"__", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    const int wantWidth[app::WidthItemCount] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
    Board b;
    for (int i = app::WidthItemCount - 1; i >= 0; --i) {
        b.form.N9Click(i);
        EXPECT_EQ(b.view.caption[app::TFaceButton::SpeedButton6], wantCaption[i]) << app::WidthItems[i].Name;
        EXPECT_EQ(b.form.PenWidth, wantWidth[i]) << app::WidthItems[i].Name;
        EXPECT_EQ(b.form.Board()->Canvas().Pen.Width, wantWidth[i]) << app::WidthItems[i].Name;
        EXPECT_EQ(b.view.checkedWidthItem, i);
    }
    // The menu's valid indices are 0 to 8. The values just outside must raise a list error and not
    // read past the table.
    EXPECT_THROW(b.form.N9Click(9), platform::EListError);
    EXPECT_THROW(b.form.N9Click(-1), platform::EListError);
}

TEST(WidthMenu, Cp936PrefixCutsBytesNotCharacters) {
    EXPECT_EQ(app::Cp936Prefix("▁▁▁", 2), "▁");
    EXPECT_EQ(app::Cp936Prefix("▁▁▁", 3), "▁");  // half a character is dropped
    EXPECT_EQ(app::Cp936Prefix("▁", 1), "");
    // The letter takes one byte and the first Chinese character two, which fills the three
    // exactly; the second one no longer fits.
    EXPECT_EQ(app::Cp936Prefix("a中文", 3), "a中");
    EXPECT_EQ(app::Cp936Prefix("", 2), "");
    EXPECT_THROW(app::Cp936Prefix("\xF0\x9F\x98\x80", 2), platform::EConvertError);  // no code page 936 form
    EXPECT_THROW(app::Cp936Prefix("\xFF\xFE", 2), platform::EConvertError);          // not UTF-8
}

TEST(WidthMenu, WidthButtonOpensTheMenuAtTheCursor) {
    Board b;
    // A cursor on a screen to the left of the main one has a negative x, and the menu must be
    // opened there without clamping.
    b.view.cursor = TPoint{-20, 700};
    b.form.SpeedButton6Click();
    ASSERT_TRUE(b.view.popupAt.has_value());
    EXPECT_EQ(*b.view.popupAt, (TPoint{-20, 700}));
}

TEST(Colours, DialogRemembersItsLastAnswerAndCancelChangesNothing) {
    Board b;
    b.view.colorAnswer = std::nullopt;
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton9);
    // The cancelled dialog leaves the button on its default colour, and no new colour is sent to
    // the view or the canvas.
    EXPECT_EQ(b.form.SpeedButton9FontColor, platform::clWindowText);
    EXPECT_TRUE(b.view.fontColor.empty());
    EXPECT_EQ(b.form.Board()->Canvas().Pen.Color, platform::clBlack);
    EXPECT_EQ(b.form.Board()->Canvas().Brush.Color, platform::clWhite);

    b.view.colorAnswer = platform::clRed;
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton9);
    b.view.colorAnswer = platform::clLime;
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton8);
    b.view.colorAnswer = std::nullopt;
    // Cancelling after lime has been chosen must keep lime, which the last check confirms.
    b.form.SpeedButton8Click(app::TColorButton::SpeedButton8);
    // Black first, then whatever it returned last; a cancel returns nothing.
    EXPECT_EQ(b.view.colorAsked,
              (std::vector<platform::TColor>{platform::clBlack, platform::clBlack, platform::clRed, platform::clLime}));
    EXPECT_EQ(b.form.SpeedButton9FontColor, platform::clRed);
    EXPECT_EQ(b.form.SpeedButton8FontColor, platform::clLime);
}

TEST(HelpCommands, ReadmeUrlAndSupportProgramGoThroughTheView) {
    Board b;
    // A folder with blanks is handed over as one argument.
    std::filesystem::path folder = testsupport::TempDir() / "Program Files" / "Scribbet dir";
    std::filesystem::create_directories(folder);
    // The folder is given with its closing slash, because the expected paths are the folder and
    // the file name joined directly.
    b.view.folder = folder.string() + "/";
    b.form.ToolButton1Click();
    EXPECT_EQ(b.view.documents, (std::vector<std::string>{b.view.folder + "readme.txt"}));

    b.form.N19Click();
    ASSERT_EQ(b.view.urls.size(), 1u);
    EXPECT_EQ(b.view.urls[0], app::MakerUrl());
    EXPECT_FALSE(b.view.urls[0].empty());

    // Without a support.exe in the folder the command does nothing and raises nothing.
    b.form.N20Click();
    EXPECT_TRUE(b.view.programs.empty());
    std::filesystem::create_directory(folder / "support.exe");  // a folder is not a program
    b.form.N20Click();
    EXPECT_TRUE(b.view.programs.empty());
    std::filesystem::remove(folder / "support.exe");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the click looks for it.
    std::ofstream(folder / "support.exe") << "#!/bin/sh\n";
    b.form.N20Click();
    EXPECT_EQ(b.view.programs, (std::vector<std::string>{b.view.folder + "support.exe"}));
}

TEST(Gif1, ClickTogglesTheCheckMark) {
    Board b;
    b.form.GIF1Click();
    EXPECT_TRUE(b.form.GIF1Checked);
    EXPECT_TRUE(b.view.gif1);
    b.form.GIF1Click();
    EXPECT_FALSE(b.form.GIF1Checked);
    EXPECT_FALSE(b.view.gif1);
}

TEST(Failures, NonBitmapPictureFailsAtTheCanvasKeepingEarlierChanges) {
    Board b;
    // Leaves one recorded state, so the later check for position 1 shows that the failed release
    // added nothing.
    b.Stroke({{5, 5}, {6, 6}});
    b.form.Image1.SetGraphic(std::make_unique<OtherGraphic>());
    const std::string want = platform::msg::ImageNotBitmap;

    // Pressing alone must not touch the canvas: it stands outside the try blocks, so an exception
    // here would fail the test.
    b.form.Image1MouseDown(10, 11);
    try {
        b.form.Image1MouseMove(12, 13);
        FAIL() << "move drew on an icon";
    } catch (const platform::EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.what(), want);
    }
    try {
        b.form.Image1MouseUp(20, 21);
        FAIL() << "release drew on an icon";
    } catch (const platform::EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.what(), want);
    }
    // The release point and the button state are updated before drawing raises. If they were not,
    // the form would go on treating moves as a drag.
    EXPECT_EQ(b.form.ReleasePoint, (TPoint{20, 21}));
    EXPECT_FALSE(b.form.MouseIsDown);
    EXPECT_EQ(b.form.HistoryPos, 1);  // nothing recorded
    EXPECT_THROW(b.form.N9Click(3), platform::EInvalidGraphicOperation);
    EXPECT_EQ(b.view.caption[app::TFaceButton::SpeedButton6], "▃");  // set before the canvas
    EXPECT_THROW(b.form.SpeedButton7Click(), platform::EInvalidGraphicOperation);
    // As with the caption above, the setting has already changed when the canvas raises, and it is
    // not taken back.
    EXPECT_TRUE(b.form.SolidFill);

    // Undo has nothing to go back to; clearing makes a bitmap board again.
    b.form.SpeedButton4Click();
    // The step back leaves the icon in place, and Board() returns null for a graphic that is not a
    // bitmap.
    EXPECT_EQ(b.form.Board(), nullptr);
    b.form.ToolButton4Click();
    ASSERT_NE(b.form.Board(), nullptr);
    EXPECT_EQ(b.form.HistoryPos, 0);
}

TEST(Failures, ReleaseWithoutPressAndAfterCloseStaySafe) {
    Board b;
    b.form.Image1MouseUp(3, 4);  // no press: still draws and records
    EXPECT_EQ(b.form.HistoryPos, 1);
    // Coordinates close to the limits of a 32-bit int must come out in the panel text whole,
    // without wrapping or being cut.
    b.form.Image1MouseMove(-1000000000, 2000000000);
    EXPECT_EQ(b.view.panel[0], "-1000000000:2000000000");

    // Closing frees the history and sets it to null. The stroke and the two button clicks that
    // follow must cope with that, and the position stays 0 because nothing can be recorded.
    b.form.FormClose();
    EXPECT_EQ(b.form.History, nullptr);
    EXPECT_EQ(b.form.HistoryPos, 0);
    b.Stroke({{1, 1}, {2, 2}});
    b.form.SpeedButton4Click();
    b.form.SpeedButton10Click();
    EXPECT_EQ(b.form.HistoryPos, 0);
}

TEST(Repaint, InvalidatedRectanglesCoverEveryChangedPixel) {
    struct Case {
        const char* name;
        // A pointer to the click handler lets one loop drive every tool through the same path.
        void (TMainForm::*tool)();
        // An index into the width menu, not a pen width: item 8 is 16 pixels wide, item 5 is 10
        // and item 0 is 0.
        int widthItem;
        bool solid;
    } cases[] = {{"pencil wide", &TMainForm::SpeedButton5Click, 8, false},
                 {"line wide", &TMainForm::SpeedButton1Click, 8, false},
                 {"rectangle wide", &TMainForm::SpeedButton3Click, 5, false},
                 {"ellipse solid", &TMainForm::SpeedButton2Click, 0, true},
                 {"ellipse wide", &TMainForm::SpeedButton2Click, 7, false}};
    for (const Case& c : cases) {
        Board b;
        (b.form.*c.tool)();
        b.form.N9Click(c.widthItem);
        if (c.solid) b.form.SpeedButton7Click();
        // The path passes the starting point on both sides, at x 60 and then x 200. A shape drawn
        // from that point flips over and shrinks, so old pixels have to be repainted as well as
        // new ones.
        std::vector<TPoint> path = {{140, 60}, {120, 40}, {60, 100}, {200, 20}, {150, 70}};
        TBitmap before;
        before.Assign(b.form.Board());
        b.form.Image1MouseDown(path[0].X, path[0].Y);
        for (std::size_t i = 1; i < path.size(); ++i) {
            // Cleared before each move, so a rectangle reported for an earlier move cannot cover a
            // pixel that this one missed.
            b.view.invalidated.clear();
            b.form.Image1MouseMove(path[i].X, path[i].Y);
            const TBitmap& now = *b.form.Board();
            for (int y = 0; y < now.Height(); ++y)
                for (int x = 0; x < now.Width(); ++x) {
                    // Unchanged pixels need no repaint. Reporting too large an area is allowed;
                    // leaving out a changed pixel is not.
                    if (now.PixelColor(x, y) == before.PixelColor(x, y)) continue;
                    bool covered = false;
                    for (const platform::TRect& r : b.view.invalidated)
                        covered |= x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                    // ASSERT stops at the first pixel missed, which spares a message for each of
                    // the others.
                    ASSERT_TRUE(covered) << c.name << ": pixel " << x << "," << y << " changed unrepainted, move " << i;
                }
            // The board after this move becomes the baseline for the next, so each comparison sees
            // the changes of a single move.
            before.Assign(&now);
        }
    }
}

}  // namespace
