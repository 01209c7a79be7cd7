// A window stand-in that records what the board logic asks of it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/board/board_view.h"

namespace apptest {

class FakeView : public app::IBoardView {
public:
    std::string panel[4];
    std::map<app::TFaceButton, std::string> caption;
    std::map<app::TFaceButton, platform::TColor> fontColor;
    int checkedWidthItem = -1;
    bool gif1 = false;
    platform::TPoint cursor{100, 200};
    std::optional<platform::TPoint> popupAt;
    std::optional<platform::TColor> colorAnswer;  // what the dialog returns
    std::vector<platform::TColor> colorAsked;     // initial colour per dialog run
    std::vector<platform::TRect> invalidated;
    std::string folder = "/opt/scribbet/";
    std::vector<std::string> documents, urls, programs;

    void SetStatusText(int p, const std::string& text) override { panel[p] = text; }
    void SetButtonCaption(app::TFaceButton b, const std::string& c) override { caption[b] = c; }
    void SetButtonFontColor(app::TFaceButton b, platform::TColor c) override { fontColor[b] = c; }
    void SetWidthItemChecked(int item) override { checkedWidthItem = item; }
    void SetGif1Checked(bool checked) override { gif1 = checked; }
    platform::TPoint CursorPos() override { return cursor; }
    void PopupWidthMenu(platform::TPoint p) override { popupAt = p; }
    std::optional<platform::TColor> ExecuteColorDialog(platform::TColor initial) override {
        colorAsked.push_back(initial);
        return colorAnswer;
    }
    void InvalidateBoard(const platform::TRect& r) override { invalidated.push_back(r); }
    void MinimizeWindow() override {}
    std::string ProgramFolder() override { return folder; }
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    void StartProgram(const std::string& path) override { programs.push_back(path); }
};

}  // namespace apptest
