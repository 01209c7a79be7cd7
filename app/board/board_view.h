// The narrow set of window effects the board logic needs. The Qt window
// implements it; tests implement it with plain fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphic.h"
#include "platform/types.h"

namespace gif {
class TGIFImage;
}

namespace app {

// Palette buttons whose face the logic changes.
enum class TFaceButton { SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9 };

class IBoardView {
public:
    virtual ~IBoardView() = default;

    virtual void SetStatusText(int panel, const std::string& text) = 0;
    virtual void SetButtonCaption(TFaceButton button, const std::string& caption) = 0;
    virtual void SetButtonFontColor(TFaceButton button, platform::TColor color) = 0;
    // Radio check mark in the width menu; item 0 is N9, items 1-8 are N1-N8.
    virtual void SetWidthItemChecked(int item) = 0;
    virtual void SetGif1Checked(bool checked) = 0;
    // The compact-GIF item's check mark; the window also remembers the
    // choice for the next run.
    virtual void SetCompactGifChecked(bool checked) = 0;

    // Mouse cursor in screen coordinates, and the width menu opened there.
    virtual platform::TPoint CursorPos() = 0;
    virtual void PopupWidthMenu(platform::TPoint screenPos) = 0;
    // Runs the colour dialog starting at `initial`; nothing when cancelled.
    virtual std::optional<platform::TColor> ExecuteColorDialog(platform::TColor initial) = 0;

    // The picture dialogs: the chosen file name, nothing when cancelled.
    virtual std::optional<std::string> ExecuteOpenDialog() = 0;
    virtual std::optional<std::string> ExecuteSaveDialog() = 0;
    // The error message box; the command has ended by then.
    virtual void ShowErrorMessage(const std::string& message) = 0;

    // Board pixels in rect changed (right and bottom exclusive).
    virtual void InvalidateBoard(const platform::TRect& rect) = 0;
    virtual void MinimizeWindow() = 0;

    // Lets the window handle what is pending (painting, timers), but no
    // input that could start another command.
    virtual void ProcessMessages() = 0;
    // Progress of a long export, as the image reports it (stage, percent,
    // its text); EndProgress when the command is over, also after an error.
    virtual void ShowProgress(platform::TProgressStage stage, int percent, const std::string& message) = 0;
    virtual void EndProgress() = 0;
    // Plays the image in a window of its own, which then owns it.
    virtual void ShowAnimationPreview(std::unique_ptr<gif::TGIFImage> image) = 0;

    // Folder of the running program, ending in a path separator.
    virtual std::string ProgramFolder() = 0;
    // Help commands: open a document in the desktop's viewer, an address in
    // the browser, or start a program with no arguments. Results are ignored.
    virtual void OpenDocument(const std::string& path) = 0;
    virtual void OpenUrl(const std::string& url) = 0;
    virtual void StartProgram(const std::string& path) = 0;
};

}  // namespace app
