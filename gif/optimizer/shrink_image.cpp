// A loaded image handed to the optimiser as the pictures it shows.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_changes.h"
#include "gif/render/frame_compose.h"
#include "platform/palette.h"

namespace gif {

namespace shrink {

bool RecordWholeScreenFrames(TGIFImage& image, TChangeRecorder& recorder, bool release) {
    // What the composition does with such frames: each is rendered plainly
    // (no dithering, no cached rendering of another kind), has no mask, and
    // is drawn unstretched over everything, whatever the disposals before
    // it did. The reserved disposals are not drawn at all, and an empty
    // frame ends the play: both are left to the composition.
    if (image.DitherWanted()) return false;
    const int w = image.Width(), h = image.Height();
    const std::int64_t area = std::int64_t{w} * h;
    TGIFImageList& frames = image.Frames();
    std::vector<std::array<std::uint32_t, 256>> colours(static_cast<std::size_t>(frames.ItemCount()));
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.IsEmpty() || frame.IsTransparent() || frame.HasCachedBitmap() || frame.ImageLeft() != 0 ||
            frame.ImageTop() != 0 || frame.ImageWidth() != w || frame.ImageHeight() != h || frame.PixelBytes() != area ||
            FrameDisposalOf(frame) > fdToPrevious)
            return false;
        platform::TPaletteEntry entries[256];
        const platform::HPALETTE palette = frame.FramePalette();
        const int count = std::min(platform::GetPaletteEntryCount(palette), 256);
        if (count <= 0 || platform::GetPaletteEntries(palette, 0, count, entries) != count) return false;
        // An index past the palette is the drawing's business.
        if (*std::max_element(frame.Data(), frame.Data() + area) >= count) return false;
        std::array<std::uint32_t, 256>& table = colours[static_cast<std::size_t>(i)];
        for (int k = 0; k < count; ++k)
            table[static_cast<std::size_t>(k)] = 0xFF000000u | std::uint32_t{entries[k].peRed} << 16 |
                                                 std::uint32_t{entries[k].peGreen} << 8 | entries[k].peBlue;
    }
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        const TGIFGraphicControlExtension* control = frame.ControlExtension();
        recorder.AddIndexed(frame.Data(), colours[static_cast<std::size_t>(i)], control ? control->DelayHundredths() : 0);
        // The recorder compares the next frame's indices with these.
        if (release && i > 0) frames.FrameAt(i - 1)->ReleasePixels();
    }
    return true;
}

}  // namespace shrink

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
    // The rewrite keeps a few whole screens at once, and a file of a few
    // bytes may declare one of 2^32 pixels: the screen is held to the limit
    // of one frame.
    const std::int64_t area = std::int64_t{animation.Width} * animation.Height;
    if (source.MaxFramePixels > 0 && area > source.MaxFramePixels)
        RaiseGifError("A screen of " + std::to_string(animation.Width) + " x " +
                      std::to_string(animation.Height) + " pixels exceeds the frame limit of " +
                      std::to_string(source.MaxFramePixels) + " pixels");
    // The recorder's screens go once the changes are taken.
    std::vector<shrink::TPictureChange> changes;
    const bool release = settings.ReleaseSourcePixels;
    {
        shrink::TChangeRecorder recorder(animation.Width, animation.Height);
        bool any = shrink::RecordWholeScreenFrames(source, recorder, release) && frames.ItemCount() > 0;
        if (!any) ComposeFrames(source, [&](const TComposedPicture& picture) {
            if (picture.Width != animation.Width || picture.Height != animation.Height)
                RaiseGifError("A composed picture does not match the screen");
            const TGIFSubImage* frame = frames.FrameAt(picture.Index);
            const TGIFGraphicControlExtension* control = frame->ControlExtension();
            recorder.Add(picture.Pixels, control ? control->DelayHundredths() : 0, &picture.Changed);
            // The composition reads each frame's pixels only to paint it;
            // restores take the frame's rectangle alone.
            if (release) frames.FrameAt(picture.Index)->ReleasePixels();
            any = true;
            return true;
        });
        if (!any) RaiseGifError("The image shows no frame to optimize");
        changes = std::move(recorder.Changes());
    }
    // What the recording left: the whole-screen path's last frame, and the
    // frames after an empty one, which the composition never reaches.
    if (release)
        for (int i = 0; i < frames.ItemCount(); ++i) frames.FrameAt(i)->ReleasePixels();
    return shrink::ShrinkChanges(animation.Width, animation.Height, changes, animation.Loops, animation.LoopCount,
                                 settings);
}

}  // namespace gif
