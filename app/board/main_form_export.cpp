// Saving and copying the board as a GIF, and the animation preview. Both
// commands build the same image and differ only in where it goes.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/board/form_texts.h"
#include "app/board/main_form.h"
#include "app/board/on_exit.h"
#include "gif/colour/gif_error.h"
#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "gif/image/image_messages.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/replace_file.h"
#include "platform/stream.h"
#include "platform/types.h"

namespace app {

namespace {

// The file the export writes: the image as built, or with compact the
// optimiser's rewrite of it when that is smaller. An animation the
// optimiser cannot rewrite exactly keeps the image as built. With compact
// the image's frames are empty afterwards (the optimiser lets go of their
// pixels as it goes): the callers are done with it.
std::vector<std::uint8_t> ExportBytes(gif::TGIFImage& image, bool compact, IBoardView& view) {
    platform::TMemoryStream plain;
    image.SaveToStream(plain);
    std::vector<std::uint8_t> bytes(plain.Memory(), plain.Memory() + plain.Size());
    if (!compact) return bytes;
    gif::TShrinkSettings settings;
    settings.ReleaseSourcePixels = true;
    settings.Progress = [&view](int percent) {
        view.ShowProgress(platform::TProgressStage::psRunning, percent, gif::imagemsg::Optimizing);
    };
    try {
        // What the file as written shows (an empty snapshot, from a damaged
        // GIF opened, is a frame the file plays on past).
        gif::TShrinkResult shrunk = gif::ShrinkExport(image, bytes.data(), bytes.size(), settings);
        if (shrunk.Bytes.size() < bytes.size()) return std::move(shrunk.Bytes);
    } catch (const gif::GIFException&) {
    }
    return bytes;
}

}  // namespace

std::string TMainForm::SavedSizeText(std::uint64_t bytes) {
    return platform::Format(texts::SavedSize, std::to_string((bytes + 1023) / 1024));
}

int TMainForm::FrameDelayFor(int n) { return gif::FrameDelayFor(n); }

int TMainForm::AddAnimationFrame(gif::TGIFImage& Image, const platform::TBitmap& Bitmap, int Delay) {
    return gif::AddAnimationFrame(Image, Bitmap, static_cast<std::uint16_t>(std::clamp(Delay, 0, 0xFFFF)));
}

std::unique_ptr<gif::TGIFImage> TMainForm::BuildExportImage() {
    auto image = std::make_unique<gif::TGIFImage>();
    image->OnProgress = [this](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                               const platform::TRect&,
                               const std::string& message) { view_.ShowProgress(stage, percent, message); };
    if (GIF1Checked) {
        view_.ProcessMessages();
        const int n = History ? std::min(HistoryPos, static_cast<int>(History->size())) : 0;
        const int delay = FrameDelayFor(n);
        for (int i = 1; i <= n; ++i)
            AddAnimationFrame(*image, *(*History)[static_cast<std::size_t>(i - 1)]->Snapshot, delay);
    } else {
        image->Assign(Image1.Graphic());
    }
    gif::FinishExportImage(*image, gif::scTrimBorders);
    return image;
}

void TMainForm::ToolButton3Click() {
    std::optional<std::string> fileName = view_.ExecuteSaveDialog();
    if (!fileName) return;
    OnExit endProgress([this] { view_.EndProgress(); });
    std::unique_ptr<gif::TGIFImage> image = BuildExportImage();
    const std::vector<std::uint8_t> bytes = ExportBytes(*image, CompactGifChecked, view_);
    platform::TReplacingFile file;
    file.Open(*fileName);
    file.Stream().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    file.Commit();
    view_.SetStatusText(2, SavedSizeText(bytes.size()));
}

void TMainForm::ToolButton2Click() {
    // Declared first, so it runs last: the image is released, then the
    // window goes, whether the copy worked or not.
    OnExit minimize([this] { view_.MinimizeWindow(); });
    OnExit endProgress([this] { view_.EndProgress(); });
    std::unique_ptr<gif::TGIFImage> image = BuildExportImage();
    if (CompactGifChecked) {
        // The clipboard's GIF block is the image's own file: the compact
        // bytes go there as an image read from them.
        const std::vector<std::uint8_t> bytes = ExportBytes(*image, true, view_);
        auto compact = std::make_unique<gif::TGIFImage>();
        platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        compact->LoadFromStream(stream);
        image = std::move(compact);
    }
    platform::Clipboard().Assign(*image);
}

void TMainForm::N21Click() {
    std::unique_ptr<gif::TGIFImage> image;
    {
        OnExit endProgress([this] { view_.EndProgress(); });
        image = BuildExportImage();
    }
    // The preview renders frames in its painter thread: nothing of this
    // window may hear of that.
    image->OnProgress = nullptr;
    view_.ShowAnimationPreview(std::move(image));
}

void TMainForm::ShowException(const std::exception& e) {
    // A silent abort stops a command without a message.
    if (dynamic_cast<const platform::EAbort*>(&e)) return;
    view_.ShowErrorMessage(e.what());
}

}  // namespace app
