// Drawing tools, the width menu, colours and the mouse handling of a stroke.
#include <algorithm>
#include <limits>
#include <string>

#include "app/board/cp936.h"
#include "app/board/form_texts.h"
#include "app/board/main_form.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"

namespace app {

using platform::TBrushStyle;
using platform::TPenMode;
using platform::TPenStyle;
using platform::TPoint;
using platform::TRect;

// Turns tool choices, pen settings and mouse events into drawing on the canvas of Image1. A press
// fixes StartPoint, moves with the button down go through TrackRubberBand, and the release draws
// the final shape and records a snapshot. With Freehand set, segments stay on the board as the
// pointer moves; otherwise an outline is drawn and removed again until the release. DrawShape
// serves both and has the view repaint the touched box.
const TWidthItem WidthItems[WidthItemCount] = {
    {"N9", "__________", 0}, {"N1", "▁▁▁▁▁", 2},  {"N2", "▂▂▂▂▂", 4},  {"N3", "▃▃▃▃▃", 6},  {"N4", "▄▄▄▄▄", 8},
    {"N5", "▅▅▅▅▅", 10},     {"N6", "▆▆▆▆▆", 12}, {"N7", "▇▇▇▇▇", 14}, {"N8", "█████", 16},
};

namespace {

// The box of two points widened by how far a pen of that width reaches
// beyond them (round ends and joins).
TRect ReachBox(TPoint a, TPoint b, int penWidth) {
    // The width is held between 1 and 1 << 20: a pen of 16 reaches 16 / 2 + 2 = 10 pixels, a pen
    // of 0 reaches 2.
    long long reach = std::clamp(penWidth, 1, 1 << 20) / 2 + 2;
    auto fit = [](long long v) {
        return static_cast<int>(
            std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    // Right and bottom lie just outside the box, hence the extra 1: (10, 20) and (5, 30) with
    // reach 4 give left 1, top 16, right 15, bottom 35.
    return TRect{fit(std::min(a.X, b.X) - reach), fit(std::min(a.Y, b.Y) - reach),
                 fit(std::max(a.X, b.X) + reach + 1LL), fit(std::max(a.Y, b.Y) + reach + 1LL)};
}

}  // namespace

// The two fields must agree: ToolKind picks the branch in DrawShape, Freehand the pen mode while
// tracking. A line tool with Freehand set would leave a line on the board for each move.
void TMainForm::SelectTool(TToolKind kind, bool freehand, const char* name) {
    ToolKind = kind;
    Freehand = freehand;
    view_.SetStatusText(1, name);
}

void TMainForm::SpeedButton5Click() { SelectTool(TToolKind::tkPencil, true, texts::PencilHint); }
void TMainForm::SpeedButton1Click() { SelectTool(TToolKind::tkLine, false, texts::LineHint); }
void TMainForm::SpeedButton2Click() { SelectTool(TToolKind::tkEllipse, false, texts::EllipseHint); }
void TMainForm::SpeedButton3Click() { SelectTool(TToolKind::tkRectangle, false, texts::RectangleHint); }

void TMainForm::SpeedButton6Click() { view_.PopupWidthMenu(view_.CursorPos()); }

void TMainForm::N9Click(int item) {
    if (item < 0 || item >= WidthItemCount) platform::ListIndexError(item);
    const TWidthItem& sender = WidthItems[item];
    CheckedWidthItem = item;
    view_.SetWidthItemChecked(item);
    // Two bytes of the double-byte code page: one block character, or two
    // underscores for the single-byte caption.
    view_.SetButtonCaption(TFaceButton::SpeedButton6, Cp936Prefix(sender.Caption, 2));
    platform::TCanvas& canvas = Image1.Canvas();
    canvas.Pen.Width = sender.Tag;
    // Read back, so PenWidth matches what the pen now reports.
    PenWidth = canvas.Pen.Width;
}

void TMainForm::CopyButtonColorsToCanvas() {
    platform::TCanvas& canvas = Image1.Canvas();
    canvas.Pen.Color = SpeedButton9FontColor;
    canvas.Brush.Color = SpeedButton8FontColor;
}

void TMainForm::SpeedButton7Click() {
    // Just the flag changes here; the brush style takes it up at the next tracked outline or
    // release.
    SolidFill = !SolidFill;
    view_.SetButtonCaption(TFaceButton::SpeedButton7, SolidFill ? texts::SolidFace : texts::HollowFace);
    CopyButtonColorsToCanvas();
}

void TMainForm::SpeedButton8Click(TColorButton sender) {
    std::optional<platform::TColor> chosen = view_.ExecuteColorDialog(ColorDialog1Color);
    if (!chosen) return;
    // One remembered colour serves both buttons, so the next dialog opens on the last choice made
    // for either.
    ColorDialog1Color = *chosen;
    if (sender == TColorButton::SpeedButton8) {
        SpeedButton8FontColor = *chosen;
        view_.SetButtonFontColor(TFaceButton::SpeedButton8, *chosen);
    } else {
        SpeedButton9FontColor = *chosen;
        view_.SetButtonFontColor(TFaceButton::SpeedButton9, *chosen);
    }
    CopyButtonColorsToCanvas();
}

void TMainForm::Image1MouseDown(int X, int Y) {
    StartPoint = TPoint{X, Y};
    // Equal to StartPoint, so the first move does not redraw an outline to where the previous
    // stroke ended.
    CurrentPoint = TPoint{X, Y};
    MouseIsDown = true;
}

void TMainForm::Image1MouseMove(int X, int Y) {
    TrackRubberBand(X, Y);
    view_.SetStatusText(0, std::to_string(X) + ":" + std::to_string(Y));
}

void TMainForm::Image1MouseUp(int X, int Y) {
    ReleasePoint = TPoint{X, Y};
    MouseIsDown = false;
    platform::TCanvas& canvas = Image1.Canvas();
    // Tracking may have left a dotted pmNotXor pen on the canvas, so style and mode are set again
    // for the lasting shape.
    canvas.Brush.Style = SolidFill ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Pen.Mode = TPenMode::pmCopy;
    DrawShape(StartPoint, TPoint{X, Y});
    RecordSnapshot();
}

void TMainForm::DrawShape(TPoint p1, TPoint p2) { DrawShape(p1.X, p1.Y, p2.X, p2.Y); }

void TMainForm::DrawShape(int X1, int Y1, int X2, int Y2) {
    platform::TCanvas& canvas = Image1.Canvas();
    TRect changed;
    switch (ToolKind) {
        case TToolKind::tkPencil: {
            // X1,Y1 are not used: the segment runs from the previous point.
            TPoint from = StartPoint;
            CurrentPoint = TPoint{X2, Y2};
            canvas.Polygon({StartPoint, CurrentPoint});
            // The next segment starts here; otherwise the segments would fan out from the press
            // point.
            StartPoint = TPoint{X2, Y2};
            changed = ReachBox(from, CurrentPoint, canvas.Pen.Width);
            break;
        }
        case TToolKind::tkLine:
            canvas.MoveTo(X1, Y1);
            canvas.LineTo(X2, Y2);
            changed = ReachBox({X1, Y1}, {X2, Y2}, canvas.Pen.Width);
            break;
        case TToolKind::tkRectangle:
            canvas.Rectangle(X1, Y1, X2, Y2);
            changed = ReachBox({X1, Y1}, {X2, Y2}, canvas.Pen.Width);
            break;
        case TToolKind::tkEllipse:
            canvas.Ellipse(X1, Y1, X2, Y2);
            changed = ReachBox({X1, Y1}, {X2, Y2}, canvas.Pen.Width);
            break;
    }
    view_.InvalidateBoard(changed);
}

void TMainForm::TrackRubberBand(int X, int Y) {
    if (!MouseIsDown) {
        MouseIsDown = false;
        return;
    }
    platform::TCanvas& canvas = Image1.Canvas();
    if (Freehand) {
        canvas.Brush.Style = TBrushStyle::bsSolid;
        canvas.Pen.Style = TPenStyle::psSolid;
        canvas.Pen.Mode = TPenMode::pmCopy;
    } else {
        canvas.Brush.Style = SolidFill ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
        // Drawing the same shape twice in this mode restores the pixels: a byte F0 under a pen
        // byte 00 becomes 0F, then F0 again.
        canvas.Pen.Mode = TPenMode::pmNotXor;
        canvas.Pen.Style = TPenStyle::psDot;
    }
    // Removes the old outline, so it must run before CurrentPoint changes. For the pencil both
    // points are equal here.
    DrawShape(StartPoint, CurrentPoint);
    CurrentPoint = TPoint{X, Y};
    DrawShape(StartPoint, CurrentPoint);
}

}  // namespace app
