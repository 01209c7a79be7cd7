// The drawing board's logic: tools, strokes, snapshot history and the
// commands of the window, with the window's own effects behind IBoardView.
// Handlers carry the names of the window's events.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board/board_view.h"
#include "app/board/image_control.h"
#include "platform/bitmap.h"
#include "platform/object.h"
#include "platform/types.h"

namespace gif {
class TGIFImage;
}

namespace app {

enum class TToolKind : std::uint8_t { tkPencil = 0, tkLine = 1, tkRectangle = 2, tkEllipse = 3 };

// One history entry, owning a full copy of the board.
class tbmp : public platform::TObject {
public:
    const char* ClassName() const override { return "tbmp"; }
    std::unique_ptr<platform::TBitmap> Snapshot;
};

using THistoryList = std::vector<std::unique_ptr<tbmp>>;

// Which colour button was clicked (both share one handler).
enum class TColorButton { SpeedButton8, SpeedButton9 };

// One item of the width menu.
struct TWidthItem {
    const char* Name;
    const char* Caption;
    int Tag;  // pen width; 0 draws one pixel
};
// Menu order: N9 first, then N1..N8.
inline constexpr int WidthItemCount = 9;
extern const TWidthItem WidthItems[WidthItemCount];

class TMainForm {
public:
    explicit TMainForm(IBoardView& view);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Board state.
    platform::TPoint StartPoint;
    platform::TPoint CurrentPoint;
    platform::TPoint ReleasePoint;
    TToolKind ToolKind = TToolKind::tkPencil;
    std::int32_t PenWidth = 0;
    std::int32_t HistoryPos = 0;
    std::unique_ptr<THistoryList> History;
    bool MouseIsDown = false;
    bool Freehand = false;
    bool SolidFill = false;

    // The board control and the component state the handlers read.
    TImageControl Image1;
    platform::TColor SpeedButton8FontColor = platform::clWindowText;  // fill colour
    platform::TColor SpeedButton9FontColor = platform::clWindowText;  // outline colour
    platform::TColor ColorDialog1Color = platform::clBlack;           // last colour the dialog returned
    int CheckedWidthItem = 0;                                         // N9
    bool GIF1Checked = false;
    // Saving and copying write the smallest file that shows the same
    // pictures (off: the export as it is built).
    bool CompactGifChecked = false;

    // Window (main_form.cpp).
    void FormCreate();
    void FormShow();
    void FormCanResize(int& NewWidth, int& NewHeight, bool& Resize);
    void FormClose();
    void Splitter1CanResize(int& NewSize, bool& Accept);
    void ApplicationEvents1Hint(const std::string& hint);
    void ToolButton1Click();
    void N19Click();
    void N20Click();
    void GIF1Click();
    void CompactGifClick();
    // The size text shown after a save: bytes in KB, rounded up.
    static std::string SavedSizeText(std::uint64_t bytes);

    // Tools and strokes (main_form_strokes.cpp).
    void SpeedButton5Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click(TColorButton sender);
    void N9Click(int item);
    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(int X, int Y);
    void DrawShape(platform::TPoint p1, platform::TPoint p2);
    void DrawShape(int X1, int Y1, int X2, int Y2);
    void TrackRubberBand(int X, int Y);

    // History (main_form_history.cpp).
    void RecordSnapshot();
    void SpeedButton4Click();
    void SpeedButton10Click();
    void ClearHistory();
    void ToolButton4Click();

    // Picture import (main_form_import.cpp).
    void N10Click();
    // What N10Click does once a file is chosen (also for a file dropped on
    // the window).
    void OpenPictureFile(const std::string& FileName);
    void N14Click();

    // GIF export (main_form_export.cpp).
    void ToolButton3Click();
    void ToolButton2Click();
    // Animation preview: the export image played in a window of its own.
    void N21Click();
    // The image both export commands make: the board, or with the animation
    // option the snapshots 1 to HistoryPos; finished for writing.
    std::unique_ptr<gif::TGIFImage> BuildExportImage();
    int AddAnimationFrame(gif::TGIFImage& Image, const platform::TBitmap& Bitmap, int Delay);
    // Delay in hundredths of a second for every frame of an n-snapshot
    // animation.
    static int FrameDelayFor(int n);

    // The application-wide error handler: the message box with the text.
    void ShowException(const std::exception& e);

    // Entries in the history (0 when it is released).
    int HistoryCount() const;
    // The board bitmap, or nullptr when the board holds no bitmap.
    platform::TBitmap* Board() const { return Image1.Bitmap(); }

private:
    void SelectTool(TToolKind kind, bool freehand, const char* name);
    void CopyButtonColorsToCanvas();
    void ShowSnapshot(int pos);
    void InvalidateWholeBoard();
    // Appends a copy of picture to the history and shows its position.
    void AppendSnapshot(const platform::TGraphic& picture);
    // The board's picture becomes a new bitmap copied from the last entry.
    void BoardFromLastSnapshot();
    void SwitchAnimationOn();

    IBoardView& view_;
};

// The maker's product page (a build setting).
const char* MakerUrl();

}  // namespace app
