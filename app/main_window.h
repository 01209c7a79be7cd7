// The one window: a thin Qt view over TMainForm. Widgets and menu items
// carry the component names (objectName) so tests can find them.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/board/board_view.h"
#include "app/board/main_form.h"
#include "app/preview_window.h"

class QAction;
class QActionGroup;
class QColorDialog;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace app {

class BoardWidget;

// Replaceable outside effects, so tests can see what would happen without
// dialogs or started programs.
struct WindowSeams {
    std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)> pickColor;
    std::function<void(const QString& path)> openDocument;
    std::function<void(const QString& url)> openUrl;
    std::function<void(const QString& program)> startProgram;  // no arguments, no shell
    std::function<void(const QString& message)> showError;
    // Runs a picture dialog: the chosen file name, or nothing.
    std::function<std::optional<QString>(QFileDialog* dialog)> chooseFile;
};

class MainWindow : public QMainWindow, private IBoardView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    // Opens a picture file as the open command does (after a command that
    // is running); errors go to the message box.
    void OpenFile(const QString& path);

    TMainForm& Form() { return form_; }
    WindowSeams& Seams() { return seams_; }
    QString StatusText(int panel) const;
    // A command is running (nothing else starts until it ends).
    bool Busy() const { return busy_; }
    // The open animation preview, if any.
    PreviewWindow* Preview() const { return preview_; }

    // Components (owned by their Qt parents).
    QFrame* CoolBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* ToolButton1 = nullptr;
    QAction* ToolButton2 = nullptr;
    QAction* ToolButton3 = nullptr;
    QAction* ToolButton4 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* SpeedButton[11] = {};  // 1..10
    QActionGroup* ToolGroup = nullptr;
    BoardWidget* Image1 = nullptr;
    QLabel* StatusPanel[4] = {};
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* WidthItem[WidthItemCount] = {};  // N9, N1..N8
    QAction* N10 = nullptr;
    QAction* N11 = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* N17 = nullptr;
    QAction* N19 = nullptr;
    QAction* N20 = nullptr;
    QAction* N21 = nullptr;  // animation preview
    QAction* GIF1 = nullptr;
    QAction* CompactGif = nullptr;  // compact GIF files, remembered
    QColorDialog* ColorDialog1 = nullptr;
    QFileDialog* OpenPictureDialog1 = nullptr;
    QFileDialog* SavePictureDialog1 = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The compact-GIF choice of the last run (off when never changed).
    static bool CompactGifRemembered();
    void BuildToolBar();
    void BuildPalette();
    void BuildStatusBar();
    void BuildMenus();
    void BuildDialogs();
    void BuildShortcuts();
    void ApplyMinimumSize();
    // Runs a handler; an exception goes to the error message box. While one
    // runs (its dialogs and progress let the event loop turn) no other
    // starts, and closing waits for it.
    void Guard(const std::function<void()>& handler);
    void OpenDroppedFile(const std::string& path);
    // Runs `handler` under Guard on every `command` signal of `source`. The
    // handler takes the signal's arguments, or none.
    template <typename Source, typename SignalOwner, typename... Args, typename Handler>
    void ConnectCommand(Source* source, void (SignalOwner::*command)(Args...), Handler handler);

    // IBoardView
    void SetStatusText(int panel, const std::string& text) override;
    void SetButtonCaption(TFaceButton button, const std::string& caption) override;
    void SetButtonFontColor(TFaceButton button, platform::TColor color) override;
    void SetWidthItemChecked(int item) override;
    void SetGif1Checked(bool checked) override;
    void SetCompactGifChecked(bool checked) override;
    platform::TPoint CursorPos() override;
    void PopupWidthMenu(platform::TPoint screenPos) override;
    std::optional<platform::TColor> ExecuteColorDialog(platform::TColor initial) override;
    std::optional<std::string> ExecuteOpenDialog() override;
    std::optional<std::string> ExecuteSaveDialog() override;
    void ShowErrorMessage(const std::string& message) override;
    void InvalidateBoard(const platform::TRect& rect) override;
    void MinimizeWindow() override;
    void ProcessMessages() override;
    void ShowProgress(platform::TProgressStage stage, int percent, const std::string& message) override;
    void EndProgress() override;
    void ShowAnimationPreview(std::unique_ptr<gif::TGIFImage> image) override;
    std::string ProgramFolder() override;
    void OpenDocument(const std::string& path) override;
    void OpenUrl(const std::string& url) override;
    void StartProgram(const std::string& path) override;

    QToolButton* FaceButton(TFaceButton button) const;

    TMainForm form_;
    WindowSeams seams_;
    bool shown_ = false;
    bool busy_ = false;
    bool closePending_ = false;
    std::string droppedFile_;  // dropped during a command, opened after it
    // Progress: panel 3's text before it, and when the loop last turned.
    std::optional<QString> hintBeforeProgress_;
    QElapsedTimer progressTurn_;
    QPointer<PreviewWindow> preview_;
};

template <typename Source, typename SignalOwner, typename... Args, typename Handler>
void MainWindow::ConnectCommand(Source* source, void (SignalOwner::*command)(Args...), Handler handler) {
    connect(source, command, this, [this, handler = std::move(handler)](Args... args) {
        Guard([&] {
            if constexpr (std::is_invocable_v<const Handler&, Args...>)
                handler(args...);
            else
                handler();
        });
    });
}

}  // namespace app
