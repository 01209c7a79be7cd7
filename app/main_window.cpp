/*
 * Connects the form's logic to Qt widgets: window events go into form_, and what the form asks of
 * the screen, such as captions, dialogs, repaints and progress, is carried out here. Showing the
 * form and opening a picture run through Guard, which admits one command at a time. A file or a
 * close request that arrives meanwhile is stored and taken up from the event loop once the command
 * ends. Dialogs and outside programs are reached through callbacks in seams_; an unset one counts
 * as a cancelled or ignored request.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <memory>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "app/bitmap_image.h"
#include "app/board_widget.h"
#include "app/preview_window.h"
#include "gif/image/gif_image.h"

namespace app {

void MainWindow::ApplyMinimumSize() {
    int width = 0;
    int height = 0;
    bool resize = true;
    // Offers a size of 0 by 0 and takes what the form hands back as the smallest outer size.
    form_.FormCanResize(width, height, resize);
    // The limits are on the outer size, frame included.
    QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    // setMinimumSize leaves the frame out, so it is subtracted: an outer width of 400 with 8
    // pixels of frame gives 392.
    setMinimumSize(std::max(0, width - frame.width()), std::max(0, height - frame.height()));
}

void MainWindow::Guard(const std::function<void()>& handler) {
    // A nested call is dropped, not queued; a caller that needs it later has to store the request
    // itself, as OpenDroppedFile does.
    if (busy_) return;
    busy_ = true;
    try {
        handler();
    } catch (const std::exception& e) {
        // Cleared before the error is reported, so a close request arriving during the message is
        // not put off.
        busy_ = false;
        form_.ShowException(e);
    }
    busy_ = false;
    if (!droppedFile_.empty()) {
        std::string path = std::move(droppedFile_);
        droppedFile_.clear();
        // A zero timer runs after control is back in the event loop, outside this command. The
        // path is captured by value because the member has already been cleared.
        QTimer::singleShot(0, this, [this, path] { OpenDroppedFile(path); });
    }
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void MainWindow::OpenFile(const QString& path) { OpenDroppedFile(QFile::encodeName(path).toStdString()); }

void MainWindow::OpenDroppedFile(const std::string& path) {
    // A file dropped while a command runs opens after it.
    if (busy_) {
        // There is one slot, so a later path replaces an earlier one still waiting.
        droppedFile_ = path;
        return;
    }
    Guard([&] { form_.OpenPictureFile(path); });
}

QString MainWindow::StatusText(int panel) const {
    // Panels are numbered 0 to 3; another number gives an empty text.
    if (panel < 0 || panel >= 4) return {};
    return StatusPanel[panel]->text();
}

bool MainWindow::event(QEvent* event) {
    // Hints go to panel 3; the panels are never hidden by a message.
    if (event->type() == QEvent::StatusTip) {
        form_.ApplicationEvents1Hint(static_cast<QStatusTipEvent*>(event)->tip().toStdString());
        // Reporting the event as handled keeps QMainWindow from showing the tip in its own status
        // bar.
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown again, for example after being hidden, but the start-up work below
    // must run once.
    if (shown_) return;
    shown_ = true;
    // Comes before FormShow, so the form starts with the size the layout has given the drawing
    // area.
    form_.Image1.SetControlSize(Image1->width(), Image1->height());
    Guard([this] { form_.FormShow(); });
    ApplyMinimumSize();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A command that lets the loop turn still reads the history.
    if (busy_) {
        // Guard calls close again when the running command has ended.
        closePending_ = true;
        event->ignore();
        return;
    }
    if (preview_) preview_->close();
    form_.FormClose();
    event->accept();
}

namespace {
// The kinds a dropped file may be: what the open command reads.
bool IsPictureFile(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    static const QStringList kinds = {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("png"), QStringLiteral("gif")};
    // Judged by the last suffix of the name, in either case: "photo.JPG" passes as jpg. The
    // content is not looked at.
    return kinds.contains(QFileInfo(url.toLocalFile()).suffix().toLower());
}
}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // The first URL alone decides, as in dropEvent. Without accepting here, Qt would not deliver
    // the drop.
    if (mime && mime->hasUrls() && !mime->urls().isEmpty() && IsPictureFile(mime->urls().first()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty() || !IsPictureFile(mime->urls().first())) return;
    event->acceptProposedAction();
    // Opened once the drop is over, so the dragging program is not kept
    // waiting while the file loads.
    const std::string path = mime->urls().first().toLocalFile().toStdString();
    // The path is copied into the call, since the event's mime data may be gone by the time it
    // runs.
    QTimer::singleShot(0, this, [this, path] { OpenDroppedFile(path); });
}

void MainWindow::SetStatusText(int panel, const std::string& text) {
    if (panel < 0 || panel >= 4) return;
    StatusPanel[panel]->setText(QString::fromStdString(text));
}

QToolButton* MainWindow::FaceButton(TFaceButton button) const {
    switch (button) {
        case TFaceButton::SpeedButton6: return SpeedButton[6];
        case TFaceButton::SpeedButton7: return SpeedButton[7];
        case TFaceButton::SpeedButton8: return SpeedButton[8];
        case TFaceButton::SpeedButton9: return SpeedButton[9];
    }
    return SpeedButton[6];
}

void MainWindow::SetButtonCaption(TFaceButton button, const std::string& caption) {
    FaceButton(button)->setText(QString::fromStdString(caption));
}

void MainWindow::SetButtonFontColor(TFaceButton button, platform::TColor color) {
    QToolButton* target = FaceButton(button);
    // Works on a copy of the palette, so the button keeps its other colours.
    QPalette palette = target->palette();
    palette.setColor(QPalette::ButtonText, ToQColor(color));
    palette.setColor(QPalette::WindowText, ToQColor(color));
    target->setPalette(palette);
}

void MainWindow::SetWidthItemChecked(int item) {
    if (item >= 0 && item < WidthItemCount) WidthItem[item]->setChecked(true);
}

void MainWindow::SetGif1Checked(bool checked) { GIF1->setChecked(checked); }

namespace {
// In the user's configuration folder (Scribbet/Scribbet.conf on Linux).
constexpr const char* kCompactGifKey = "export/compactGif";
// The caller owns the result. Destroying it writes pending changes out, which is why both users
// hold it in a unique_ptr for the length of one call.
QSettings* NewSettings() { return new QSettings(QStringLiteral("Scribbet"), QStringLiteral("Scribbet")); }
}  // namespace

bool MainWindow::CompactGifRemembered() {
    const std::unique_ptr<QSettings> settings(NewSettings());
    // False until the choice has been stored once.
    return settings->value(QString::fromLatin1(kCompactGifKey), false).toBool();
}

void MainWindow::SetCompactGifChecked(bool checked) {
    CompactGif->setChecked(checked);
    const std::unique_ptr<QSettings> settings(NewSettings());
    settings->setValue(QString::fromLatin1(kCompactGifKey), checked);
}

platform::TPoint MainWindow::CursorPos() {
    QPoint p = QCursor::pos();
    return platform::TPoint{p.x(), p.y()};
}

void MainWindow::PopupWidthMenu(platform::TPoint screenPos) { PopupMenu1->popup(QPoint(screenPos.X, screenPos.Y)); }

std::optional<platform::TColor> MainWindow::ExecuteColorDialog(platform::TColor initial) {
    if (!seams_.pickColor) return std::nullopt;
    std::optional<QColor> chosen = seams_.pickColor(this, ToQColor(initial));
    // Qt's colour dialog reports a cancel as an invalid colour; the form then leaves its colours
    // as they were.
    if (!chosen || !chosen->isValid()) return std::nullopt;
    return FromQColor(*chosen);
}

void MainWindow::InvalidateBoard(const platform::TRect& rect) {
    // Clip in the board's own terms first: the rectangle may reach far
    // outside the widget.
    int left = std::clamp(rect.Left, 0, Image1->width());
    int top = std::clamp(rect.Top, 0, Image1->height());
    int right = std::clamp(rect.Right, 0, Image1->width());
    int bottom = std::clamp(rect.Bottom, 0, Image1->height());
    if (right > left && bottom > top) Image1->update(QRect(left, top, right - left, bottom - top));
}

void MainWindow::MinimizeWindow() { showMinimized(); }

std::optional<std::string> MainWindow::ExecuteOpenDialog() {
    if (!seams_.chooseFile) return std::nullopt;
    std::optional<QString> name = seams_.chooseFile(OpenPictureDialog1);
    // An empty name is treated like a cancelled dialog, so the caller gets either a name or
    // nothing.
    if (!name || name->isEmpty()) return std::nullopt;
    return name->toStdString();
}

std::optional<std::string> MainWindow::ExecuteSaveDialog() {
    if (!seams_.chooseFile) return std::nullopt;
    std::optional<QString> name = seams_.chooseFile(SavePictureDialog1);
    if (!name || name->isEmpty()) return std::nullopt;
    return name->toStdString();
}

void MainWindow::ShowErrorMessage(const std::string& message) {
    if (seams_.showError) seams_.showError(QString::fromStdString(message));
}

// Input held back here stays queued, so clicks made during a long command arrive once the loop
// runs normally again.
void MainWindow::ProcessMessages() {
    // Painting, timers and painters' steps; input waits until the command
    // is over, so nothing changes the history under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::ShowProgress(platform::TProgressStage, int percent, const std::string& message) {
    // Saved at the first report alone; later ones would save a progress text instead of the hint.
    if (!hintBeforeProgress_) hintBeforeProgress_ = StatusPanel[3]->text();
    StatusPanel[3]->setText(QStringLiteral("%1 %2%").arg(QString::fromStdString(message)).arg(percent));
    // The image reports every few rows; the loop turns about 50 times a
    // second, which keeps the window answering at little cost.
    if (!progressTurn_.isValid() || progressTurn_.elapsed() >= 20) {
        ProcessMessages();
        // Started after the turn, so the time spent handling events does not count towards the 20
        // ms.
        progressTurn_.start();
    }
}

void MainWindow::EndProgress() {
    // With no progress shown there is no saved hint, and the panel keeps its text.
    if (hintBeforeProgress_) StatusPanel[3]->setText(*hintBeforeProgress_);
    hintBeforeProgress_.reset();
    // Makes the first report of the next command turn the loop without waiting.
    progressTurn_.invalidate();
}

void MainWindow::ShowAnimationPreview(std::unique_ptr<gif::TGIFImage> image) {
    // One preview at a time: a new one replaces the old.
    if (preview_) preview_->close();
    // The window takes over the image; the caller's pointer is empty afterwards.
    preview_ = new PreviewWindow(std::move(image), this);
    preview_->show();
}

std::string MainWindow::ProgramFolder() {
    // The trailing slash lets a file name be appended directly.
    return (QCoreApplication::applicationDirPath() + QLatin1Char('/')).toStdString();
}

void MainWindow::OpenDocument(const std::string& path) {
    if (seams_.openDocument) seams_.openDocument(QString::fromStdString(path));
}

void MainWindow::OpenUrl(const std::string& url) {
    if (seams_.openUrl) seams_.openUrl(QString::fromStdString(url));
}

void MainWindow::StartProgram(const std::string& path) {
    if (seams_.startProgram) seams_.startProgram(QString::fromStdString(path));
}

}  // namespace app
