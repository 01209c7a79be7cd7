// The snapshot history: recording after each stroke, undo, redo, and
// clearing the board.
#include "app/board/main_form.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"

namespace app {

using platform::TBitmap;

namespace {

TBitmap& BoardBitmap(TImageControl& image) {
    TBitmap* board = image.Bitmap();
    if (!board) throw platform::EInvalidGraphicOperation(platform::msg::ImageNotBitmap);
    return *board;
}

}  // namespace

void TMainForm::RecordSnapshot() {
    // Without a list (after closing) there is nothing to record into.
    if (!History) return;
    TBitmap& board = BoardBitmap(Image1);
    ++HistoryPos;
    if (HistoryPos > static_cast<int>(History->size())) {
        auto entry = std::make_unique<tbmp>();
        entry->Snapshot = std::make_unique<TBitmap>();
        entry->Snapshot->Assign(&board);
        History->push_back(std::move(entry));
        HistoryPos = static_cast<int>(History->size());
    } else {
        (*History)[static_cast<std::size_t>(HistoryPos - 1)]->Snapshot->Assign(&board);
        while (static_cast<int>(History->size()) > HistoryPos) History->pop_back();
    }
}

void TMainForm::ShowSnapshot(int pos) {
    const TBitmap& snapshot = *(*History)[static_cast<std::size_t>(pos - 1)]->Snapshot;
    // The board bitmap object and its canvas settings stay; only the
    // picture (size included) is replaced.
    Image1.ForceBitmap().Assign(&snapshot);
    InvalidateWholeBoard();
}

void TMainForm::SpeedButton4Click() {
    if (!History || HistoryPos < 2) return;
    --HistoryPos;
    ShowSnapshot(HistoryPos);
}

void TMainForm::SpeedButton10Click() {
    if (!History || HistoryPos >= static_cast<int>(History->size())) return;
    ++HistoryPos;
    ShowSnapshot(HistoryPos);
}

void TMainForm::ClearHistory() {
    HistoryPos = 0;
    if (!History) return;
    while (!History->empty()) History->pop_back();
}

void TMainForm::ToolButton4Click() {
    Image1.ClearPicture();
    platform::TCanvas& canvas = Image1.Canvas();
    canvas.Brush.Style = SolidFill ? platform::TBrushStyle::bsSolid : platform::TBrushStyle::bsClear;
    canvas.Pen.Width = PenWidth;
    CopyButtonColorsToCanvas();
    ClearHistory();
    InvalidateWholeBoard();
}

}  // namespace app
