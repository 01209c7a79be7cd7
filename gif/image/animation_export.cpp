#include "gif/image/animation_export.h"

#include <memory>

#include "gif/format/gif_extension.h"

namespace gif {

std::uint16_t FrameDelayFor(int n) {
    if (n < 30) return 30;
    if (n < 90) return static_cast<std::uint16_t>(100 - n);
    return 10;
}

int AddAnimationFrame(TGIFImage& image, const platform::TBitmap& bitmap, std::uint16_t delay) {
    const int index = image.AddFrame(&bitmap);
    TGIFSubImage& frame = *image.Frames().FrameAt(index);
    // The frame keeps its reduced picture as a cache that the finishing
    // steps drop anyway; dropped now, its memory serves the next picture.
    frame.ReleaseBitmap();
    if (index == 0) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
        loop->LoopCount = 0;
        frame.ExtensionBlocks().Append(std::move(loop));
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetDelayHundredths(delay);
    frame.ExtensionBlocks().Append(std::move(control));
    return index;
}

void FinishExportImage(TGIFImage& image, TStreamlineChoices choices) {
    image.UnifyColorMaps();
    image.Streamline(choices, rdNone, dkNearest, 0);
    image.Compact();
}

}  // namespace gif
