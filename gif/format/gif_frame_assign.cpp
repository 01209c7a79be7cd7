#include <algorithm>
#include <cstring>

#include "gif/format/gif_frame.h"
#include "platform/stream.h"

namespace gif {

void TGIFSubImage::AssignFrame(const TGIFSubImage& source) {
    ResetFrame();
    if (source.IsEmpty()) return;

    // The descriptor as it is: place, size and packed fields, without the
    // bounds setters (no check, no growth of this image's screen).
    descriptor_ = source.descriptor_;
    isTransparent_ = source.isTransparent_;
    AllocatePixels();
    if (pixels_ && source.pixels_)
        std::memcpy(pixels_.get(), source.pixels_.get(),
                    static_cast<std::size_t>(std::min(pixelBytes_, source.pixelBytes_)));
    localColorMap_->Assign(source.localColorMap_.get());

    // Extensions travel through their file form, so every kind is copied,
    // unknown ones included, and a graphic control extension read back
    // becomes this frame's own control extension.
    if (source.extensionBlocks_->ItemCount() > 0) {
        platform::TMemoryStream stream;
        source.extensionBlocks_->SaveItemsToStream(stream);
        stream.SetPosition(0);
        extensionBlocks_->LoadItemsFromStream(stream, this);
    }

    // The source's rendering is copied whole under its lock (a painter may
    // be rendering it), then published here in one step.
    BitmapRef copy;
    {
        std::scoped_lock lock(source.CacheLock());
        if (BitmapRef cached = source.CachedBitmap()) {
            copy = std::make_shared<platform::TBitmap>();
            copy->Assign(cached.get());
        }
    }
    if (copy) SetCachedBitmap(std::move(copy));
}

}  // namespace gif
