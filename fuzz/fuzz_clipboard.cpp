// A paste: the first byte chooses the block's format, the rest is the block.
// 0: "GIF Image" into an image; 1: a bitmap (a BMP file) into an image, which
// converts it to a frame; 2-4: through the picture registry, as the pad's
// paste walks the clipboard (bitmap, packed DIB, enhanced metafile). What
// was pasted is then written as the pad's copy and save would.
#include <cstddef>
#include <cstdint>

#include "fuzz_limits.h"
#include "gif/image/gif_image.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        platform::RegisterPlatformPictureKinds();
        gif::RegisterGIFImageKind();
        return true;
    }();
    (void)registered;
    fuzz::SetSmallPictureLimit();
    if (size == 0) return 0;
    const int choice = data[0] % 5;
    const platform::TClipboardBlock block(data + 1, data + size);
    if (choice <= 1) {
        gif::TGIFImage image;
        fuzz::SetSmallGifLimits(image);
        image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
        try {
            image.LoadFromClipboardFormat(choice == 0 ? gif::GIFClipboardFormat : platform::CF_BITMAP, &block, nullptr);
            platform::TMemoryStream out;
            image.SaveToStream(out);
        } catch (const platform::Exception&) {
        }
        return 0;
    }
    static const platform::TClipboardFormat formats[] = {platform::CF_BITMAP, platform::CF_DIB, platform::CF_ENHMETAFILE};
    platform::TPicture picture;
    try {
        picture.LoadFromClipboardFormat(formats[choice - 2], &block, nullptr);
        platform::TClipboardFormat format = 0;
        platform::TClipboardBlock copy;
        platform::UniquePalette palette;
        if (picture.Graphic()) picture.Graphic()->SaveToClipboardFormat(format, copy, palette);
    } catch (const platform::Exception&) {
    }
    return 0;
}
