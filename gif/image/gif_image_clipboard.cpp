// Clipboard exchange of the image and its registration as a picture kind.
#include <memory>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/image/image_messages.h"
#include "platform/bitmap.h"
#include "platform/clipboard.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "platform/thread.h"

namespace gif {

void TGIFImage::LoadFromClipboardFormat(platform::TClipboardFormat format, const platform::TClipboardBlock* data,
                                        platform::HPALETTE palette) {
    std::optional<platform::TClipboardBlock> taken;
    if (!data) {
        taken = platform::Clipboard().GetAsHandle(format);
        if (taken) data = &*taken;
    }
    if (data && GIFClipboardFormat != 0 && format == GIFClipboardFormat) {
        platform::TReadOnlyMemoryStream stream(data->data(), data->size());
        LoadFromStream(stream);
    } else if (data && format == platform::CF_BITMAP) {
        platform::TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(format, data, palette);
        Assign(&bitmap);
    } else {
        RaiseGifError(imagemsg::UnsupportedClipboardFormat);
    }
}

void TGIFImage::SaveToClipboardFormat(platform::TClipboardFormat& format, platform::TClipboardBlock& data,
                                      platform::UniquePalette& palette) {
    if (Empty()) return;
    StillBitmap()->SaveToClipboardFormat(format, data, palette);

    // The written file itself becomes the clipboard's block: no second copy.
    platform::TMemoryStream stream;
    SaveToStream(stream);
    if (GIFClipboardFormat == 0 || !platform::Clipboard().SetAsHandle(GIFClipboardFormat, stream.TakeBytes()))
        RaiseGifError(imagemsg::ClipboardStoreFailed);
}

namespace {

// A thread object made suspended at registration and freed at shut-down; it
// never runs. Kept: the start-up sequence creates it, as the marker that the
// library uses threads (this platform's synchronised calls do not need it).
class TDummyThread : public platform::TThread {
public:
    const char* ClassName() const override { return "TDummyThread"; }

protected:
    void Execute() override {}
};

std::unique_ptr<TDummyThread>& DummyThread() {
    static std::unique_ptr<TDummyThread> thread;
    return thread;
}

bool& Registered() {
    static bool registered = false;
    return registered;
}

}  // namespace

void RegisterGIFImageKind(int screenBitsPerPixel) {
    if (Registered()) return;
    auto factory = [] { return std::unique_ptr<platform::TGraphic>(std::make_unique<TGIFImage>()); };
    platform::TPicture::RegisterFileFormat("GIF", "GIF Image", "TGIFImage", factory);
    GIFClipboardFormat = platform::RegisterClipboardFormat("GIF Image");
    platform::TPicture::RegisterClipboardFormat(GIFClipboardFormat, "TGIFImage", factory);
    PaletteDisplay = screenBitsPerPixel <= 8;
    DummyThread() = std::make_unique<TDummyThread>();
    Registered() = true;
}

// The extension registries are the format layer's own, made on first use
// and freed with the program.
void UnregisterGIFImageKind() {
    if (!Registered()) return;
    platform::TPicture::UnregisterGraphicClass("TGIFImage");
    DummyThread().reset();
    Registered() = false;
}

}  // namespace gif
