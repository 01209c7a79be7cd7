// A loaded image handed to the optimiser as the pictures it shows.
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_changes.h"
#include "gif/render/frame_compose.h"

namespace gif {

TShrinkResult ShrinkImage(TGIFImage& source, const TShrinkSettings& settings) {
    TShrinkAnimation animation;
    animation.Width = source.Width();
    animation.Height = source.Height();
    TGIFImageList& frames = source.Frames();
    for (int i = 0; i < frames.ItemCount() && !animation.Loops; ++i) {
        TGIFExtensionList& extensions = frames.FrameAt(i)->ExtensionBlocks();
        for (int e = 0; e < extensions.ItemCount(); ++e)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.ExtensionAt(e))) {
                animation.Loops = true;
                animation.LoopCount = loop->LoopCount;
                break;
            }
    }
    // Readers differ on parts of frames beyond the screen (some grow the
    // screen): such an image is left to the caller's plain path.
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const TGIFSubImage* frame = frames.FrameAt(i);
        if (frame->ImageLeft() + frame->ImageWidth() > animation.Width ||
            frame->ImageTop() + frame->ImageHeight() > animation.Height)
            RaiseGifError("A frame reaches beyond the screen");
    }
    if (animation.Width <= 0 || animation.Height <= 0) RaiseGifError("Cannot optimize an image without a screen size");
    shrink::TChangeRecorder recorder(animation.Width, animation.Height);
    bool any = false;
    ComposeFrames(source, [&](const TComposedPicture& picture) {
        if (picture.Width != animation.Width || picture.Height != animation.Height)
            RaiseGifError("A composed picture does not match the screen");
        const TGIFSubImage* frame = frames.FrameAt(picture.Index);
        const TGIFGraphicControlExtension* control = frame->ControlExtension();
        recorder.Add(picture.Pixels, control ? control->DelayHundredths() : 0);
        any = true;
        return true;
    });
    if (!any) RaiseGifError("The image shows no frame to optimize");
    return shrink::ShrinkChanges(animation.Width, animation.Height, recorder.Changes(), animation.Loops,
                                 animation.LoopCount, settings);
}

}  // namespace gif
