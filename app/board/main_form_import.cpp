// Opening picture files and pasting from the clipboard: what comes in
// becomes history snapshots, one per picture or GIF frame.
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/board/main_form.h"
#include "app/board/on_exit.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_render.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/stream.h"

namespace app {

using platform::TBitmap;
using platform::TGraphic;

namespace {

// Picture kinds are told apart by their class name, upper-cased.
constexpr const char* kBitmapKind = "TBITMAP";
constexpr const char* kJpegKind = "TJPEGIMAGE";
constexpr const char* kGifKind = "TGIFIMAGE";

std::string KindOf(const TGraphic* graphic) {
    std::string name = graphic ? graphic->ClassName() : "";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

void TMainForm::AppendSnapshot(const TGraphic& picture) {
    if (!History) return;
    auto entry = std::make_unique<tbmp>();
    entry->Snapshot = std::make_unique<TBitmap>();
    entry->Snapshot->Assign(&picture);
    // After opening, and after the right-click that opens the paste menu,
    // the position is already at the end; a paste by shortcut after undos
    // drops the undone states first, as a stroke does, so that the board
    // still shows the entry at HistoryPos.
    while (static_cast<int>(History->size()) > HistoryPos) History->pop_back();
    History->push_back(std::move(entry));
    HistoryPos = static_cast<int>(History->size());
}

void TMainForm::BoardFromLastSnapshot() {
    if (!History || History->empty()) return;
    auto board = std::make_unique<TBitmap>();
    board->Assign(History->back()->Snapshot.get());
    Image1.SetGraphic(std::move(board));
}

void TMainForm::SwitchAnimationOn() {
    GIF1Checked = true;
    view_.SetGif1Checked(true);
}

void TMainForm::N10Click() {
    std::optional<std::string> fileName = view_.ExecuteOpenDialog();
    if (!fileName) return;
    OpenPictureFile(*fileName);
}

void TMainForm::OpenPictureFile(const std::string& FileName) {
    ClearHistory();
    std::string extension = std::filesystem::path(FileName).extension().string();
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    std::unique_ptr<TGraphic> loaded = platform::TPicture::CreateGraphicForExtension(extension);
    if (!loaded) throw platform::EInvalidGraphic(platform::Format(platform::msg::UnknownExtension, extension));
    // The file is read once: a GIF's frames come from the same bytes.
    platform::TMemoryStream bytes;
    bytes.LoadFromFile(FileName);
    // The board keeps its picture unless the new one loaded completely.
    loaded->LoadFromStream(bytes);
    // The whole board is repainted when the command ends, also half-way.
    OnExit repaint([this] { InvalidateWholeBoard(); });
    Image1.SetGraphic(std::move(loaded));

    const std::string kind = KindOf(Image1.Graphic());
    if (kind == kBitmapKind) AppendSnapshot(*Image1.Graphic());
    if (kind == kJpegKind) {
        // Converted to a bitmap, so that the board can be drawn on.
        AppendSnapshot(*Image1.Graphic());
        BoardFromLastSnapshot();
    }
    if (kind == kGifKind) {
        SwitchAnimationOn();
        gif::TGIFImage frames;
        bytes.SetPosition(0);
        frames.LoadFromStream(bytes);
        const TBitmap noPicture;
        for (int i = 0; i < frames.Frames().ItemCount(); ++i) {
            // Each frame alone at its own size: frames are not composed.
            gif::TGIFSubImage& frame = *frames.Frames().FrameAt(i);
            gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
            AppendSnapshot(bitmap ? static_cast<const TGraphic&>(*bitmap) : noPicture);
            bitmap.reset();
            frame.ReleaseBitmap();  // one frame's rendering alive at a time
            BoardFromLastSnapshot();
        }
    }
}

void TMainForm::N14Click() {
    platform::TPicture pasted;
    pasted.LoadFromClipboard();
    TGraphic* graphic = pasted.Graphic();
    const std::string kind = KindOf(graphic);
    if (kind == kBitmapKind || kind == kJpegKind) {
        OnExit repaint([this] { InvalidateWholeBoard(); });
        Image1.Canvas().Draw(ReleasePoint.X, ReleasePoint.Y, *graphic);
        AppendSnapshot(*Board());
        if (kind == kJpegKind) BoardFromLastSnapshot();
    } else if (kind == kGifKind) {
        SwitchAnimationOn();
        gif::TGIFImage frames;
        frames.Assign(graphic);
        OnExit repaint([this] { InvalidateWholeBoard(); });
        for (int i = 0; i < frames.Frames().ItemCount(); ++i) {
            // Every frame over what the one before left.
            gif::TGIFSubImage& frame = *frames.Frames().FrameAt(i);
            gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
            platform::TCanvas& canvas = Image1.Canvas();
            if (bitmap) canvas.Draw(ReleasePoint.X, ReleasePoint.Y, *bitmap);
            AppendSnapshot(*Board());
            bitmap.reset();
            frame.ReleaseBitmap();
            BoardFromLastSnapshot();
        }
    }
}

}  // namespace app
