// Window-level handlers: creation, showing, sizing, closing, hints and the
// help commands.
#include "app/board/main_form.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/board/form_texts.h"
#include "platform/canvas.h"

#ifndef SCRIBBET_MAKER_URL
#define SCRIBBET_MAKER_URL "https://scribbet.example.org/"
#endif

namespace app {

using platform::TBrushStyle;

namespace {
constexpr int kMinWidth = 350;
constexpr int kMinHeight = 210;
}  // namespace

const char* MakerUrl() { return SCRIBBET_MAKER_URL; }

TMainForm::TMainForm(IBoardView& view) : view_(view) {}

// Closing frees the history even when the window never ran FormClose.
TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() {
    ToolKind = TToolKind::tkPencil;
    Freehand = true;
    History = std::make_unique<THistoryList>();
    HistoryPos = 0;
}

void TMainForm::FormShow() {
    Image1.Canvas().Brush.Style = SolidFill ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
    InvalidateWholeBoard();
}

void TMainForm::FormCanResize(int& NewWidth, int& NewHeight, bool& Resize) {
    if (NewHeight < kMinHeight) NewHeight = kMinHeight;
    if (NewWidth < kMinWidth) NewWidth = kMinWidth;
    Resize = true;
}

void TMainForm::FormClose() {
    ClearHistory();
    History.reset();
}

void TMainForm::Splitter1CanResize(int& /*NewSize*/, bool& Accept) { Accept = false; }

void TMainForm::ApplicationEvents1Hint(const std::string& hint) { view_.SetStatusText(3, hint); }

// The viewer gets the path as one argument, so blanks in the folder need no
// quoting and cannot split it.
void TMainForm::ToolButton1Click() { view_.OpenDocument(view_.ProgramFolder() + texts::ReadmeName); }

void TMainForm::N19Click() { view_.OpenUrl(MakerUrl()); }

void TMainForm::N20Click() {
    std::string path = view_.ProgramFolder() + texts::SupportName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) view_.StartProgram(path);
}

void TMainForm::GIF1Click() {
    GIF1Checked = !GIF1Checked;
    view_.SetGif1Checked(GIF1Checked);
}

void TMainForm::CompactGifClick() {
    CompactGifChecked = !CompactGifChecked;
    view_.SetCompactGifChecked(CompactGifChecked);
}

int TMainForm::HistoryCount() const { return History ? static_cast<int>(History->size()) : 0; }

void TMainForm::InvalidateWholeBoard() {
    const platform::TGraphic* g = Image1.Graphic();
    int w = g ? g->Width() : 0;
    int h = g ? g->Height() : 0;
    // Also covers what a smaller new picture no longer hides.
    view_.InvalidateBoard(
        platform::TRect{0, 0, std::max(w, Image1.ControlWidth()), std::max(h, Image1.ControlHeight())});
}

}  // namespace app
