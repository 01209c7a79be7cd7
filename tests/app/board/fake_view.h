// A window stand-in that records what the board logic asks of it.
#pragma once

#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board/board_view.h"
#include "gif/image/gif_image.h"

namespace apptest {

// Stands in for the window: calls from the board logic are stored in public fields that a test
// reads afterwards, and queries are answered from fields the test fills in beforehand. State
// setters keep just the latest value, while lists and counters build up over the object's life and
// are never reset here. Nothing is drawn, opened or started, so a dialog returns immediately with
// its prepared answer.
class FakeView : public app::IBoardView {
public:
    std::string panel[4];
    // Holds entries just for buttons that were set; reading another one with the index operator
    // adds an empty entry.
    std::map<app::TFaceButton, std::string> caption;
    std::map<app::TFaceButton, platform::TColor> fontColor;
    // Stays -1 until the logic checks an item, which tells "never set" apart from item 0.
    int checkedWidthItem = -1;
    bool gif1 = false;
    bool compactGif = false;
    platform::TPoint cursor{100, 200};
    std::optional<platform::TPoint> popupAt;
    // Left empty, the dialog returns no colour; the same answer is given on each run until the
    // test changes it.
    std::optional<platform::TColor> colorAnswer;  // what the dialog returns
    std::vector<platform::TColor> colorAsked;     // initial colour per dialog run
    std::vector<platform::TRect> invalidated;
    std::string folder = "/opt/scribbet/";
    std::vector<std::string> documents, urls, programs;
    std::optional<std::string> openAnswer, saveAnswer;  // what the file dialogs return
    int openAsked = 0, saveAsked = 0;
    std::vector<std::string> errors;
    int minimized = 0;
    int processed = 0;  // ProcessMessages calls
    struct Progress {
        platform::TProgressStage stage;
        int percent;
        std::string message;
    };
    std::vector<Progress> progress;
    int progressEnded = 0;
    // May be left empty; when set, it lets a test act in the middle of a long operation, on the
    // caller's stack.
    std::function<void()> onProgress;  // run after each progress report
    std::unique_ptr<gif::TGIFImage> preview;

    // p must be 0 to 3, the bounds of panel; it is not checked.
    void SetStatusText(int p, const std::string& text) override { panel[p] = text; }
    void SetButtonCaption(app::TFaceButton b, const std::string& c) override { caption[b] = c; }
    void SetButtonFontColor(app::TFaceButton b, platform::TColor c) override { fontColor[b] = c; }
    void SetWidthItemChecked(int item) override { checkedWidthItem = item; }
    void SetGif1Checked(bool checked) override { gif1 = checked; }
    void SetCompactGifChecked(bool checked) override { compactGif = checked; }
    platform::TPoint CursorPos() override { return cursor; }
    void PopupWidthMenu(platform::TPoint p) override { popupAt = p; }
    std::optional<platform::TColor> ExecuteColorDialog(platform::TColor initial) override {
        // Recorded before answering, so a run that yields no colour still counts.
        colorAsked.push_back(initial);
        return colorAnswer;
    }
    void InvalidateBoard(const platform::TRect& r) override { invalidated.push_back(r); }
    void MinimizeWindow() override { ++minimized; }
    std::optional<std::string> ExecuteOpenDialog() override {
        // Counts requests whether or not an answer is prepared, so a test can tell a dialog that
        // returned nothing from one that was never shown.
        ++openAsked;
        return openAnswer;
    }
    std::optional<std::string> ExecuteSaveDialog() override {
        ++saveAsked;
        return saveAnswer;
    }
    void ShowErrorMessage(const std::string& message) override { errors.push_back(message); }
    void ProcessMessages() override { ++processed; }
    void ShowProgress(platform::TProgressStage stage, int percent, const std::string& message) override {
        progress.push_back({stage, percent, message});
        // Called after the report is stored, so the callback finds the current one at
        // progress.back(). An exception it throws passes on to the code that reported progress.
        if (onProgress) onProgress();
    }
    void EndProgress() override { ++progressEnded; }
    // Takes ownership and frees any earlier preview, so a pointer a test kept to the previous
    // image is no longer valid.
    void ShowAnimationPreview(std::unique_ptr<gif::TGIFImage> image) override { preview = std::move(image); }
    std::string ProgramFolder() override { return folder; }
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void StartProgram(const std::string& path) override { programs.push_back(path); }
};

}  // namespace apptest
