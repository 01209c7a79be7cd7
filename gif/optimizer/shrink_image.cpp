// A loaded image handed to the optimiser as the pictures it shows.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_changes.h"
#include "gif/render/frame_compose.h"
#include "platform/palette.h"
#include "platform/stream.h"

namespace gif {

namespace shrink {

// A frame recorded: parked again where frames may be (a later frame may
// still send the caller to the composition, which needs it), else its
// pixels released (release) or kept.
void Done(TGIFSubImage& frame, bool release, platform::TStream* parked) {
    if (parked)
        frame.ParkPixels();
    else if (release)
        frame.ReleasePixels();
}

bool RecordWholeScreenFrames(TGIFImage& image, TChangeRecorder& recorder, bool release, platform::TStream* parked) {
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
    std::vector<int> counts(colours.size());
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
        // An index past the palette is the drawing's business (a parked
        // frame's indices are looked at as it comes).
        if (!frame.IsParked() && *std::max_element(frame.Data(), frame.Data() + area) >= count) return false;
        counts[static_cast<std::size_t>(i)] = count;
        std::array<std::uint32_t, 256>& table = colours[static_cast<std::size_t>(i)];
        for (int k = 0; k < count; ++k)
            table[static_cast<std::size_t>(k)] = 0xFF000000u | std::uint32_t{entries[k].peRed} << 16 |
                                                 std::uint32_t{entries[k].peGreen} << 8 | entries[k].peBlue;
    }
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.IsParked()) {
            if (!parked) return false;
            frame.UnparkPixels(*parked);
            if (*std::max_element(frame.Data(), frame.Data() + area) >= counts[static_cast<std::size_t>(i)])
                return false;
        }
        const TGIFGraphicControlExtension* control = frame.ControlExtension();
        recorder.AddIndexed(frame.Data(), colours[static_cast<std::size_t>(i)], control ? control->DelayHundredths() : 0);
        // The recorder compares the next frame's indices with these.
        if (i > 0) Done(*frames.FrameAt(i - 1), release, parked);
    }
    return true;
}

namespace {

// The pixels an image leaves to the reader (see SameForEveryReader), played
// along with the composition: marked where they show nothing, unmarked
// once a frame shows something there. Marks outlive a picture only for the
// caller to give up, so the mask is walked only after frames that set some.
class TLeftToReader {
public:
    TLeftToReader(int width, int height) : width_(width), height_(height) {}

    // Before each drawn frame, with the one drawn before it (nullptr first).
    void Before(const TGIFSubImage& frame, const TGIFSubImage* previous) {
        if (previous == nullptr) {
            // Nothing is painted yet: readers that paint the background do
            // so unless the first frame declares a transparent index.
            if (!frame.IsTransparent()) Mark(0, 0, width_, height_);
        } else if (FrameDisposalOf(*previous) == fdToBackground && !previous->IsTransparent()) {
            Mark(previous->ImageLeft(), previous->ImageTop(), previous->ImageWidth(), previous->ImageHeight());
        } else if (FrameDisposalOf(*previous) == fdToPrevious) {
            Restore(*previous);
        }
        // What a restore after this frame brings back.
        if (FrameDisposalOf(frame) == fdToPrevious) {
            saved_ = marked_ > 0 ? mask_ : std::vector<std::uint8_t>();
        }
    }

    // After it, with the picture shown: whether some pixel shown is left to
    // the reader.
    bool After(const std::uint32_t* pixels) {
        if (marked_ == 0) return false;
        for (std::size_t i = 0; i < mask_.size(); ++i)
            if (mask_[i] != 0 && pixels[i] != 0) {
                mask_[i] = 0;
                --marked_;
            }
        return marked_ > 0;
    }

private:
    template <typename Each>
    void ForEach(int left, int top, int width, int height, Each each) {
        const int x0 = std::max(left, 0), y0 = std::max(top, 0);
        const int x1 = std::min(left + width, width_), y1 = std::min(top + height, height_);
        if (x0 >= x1 || y0 >= y1) return;
        if (mask_.empty()) mask_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) each(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x);
    }
    void Set(std::size_t i, std::uint8_t value) {
        marked_ += static_cast<std::int64_t>(value != 0) - static_cast<std::int64_t>(mask_[i] != 0);
        mask_[i] = value;
    }
    void Mark(int left, int top, int width, int height) {
        ForEach(left, top, width, height, [&](std::size_t i) { Set(i, 1); });
    }
    void Restore(const TGIFSubImage& frame) {
        if (saved_.empty() && marked_ == 0) return;
        ForEach(frame.ImageLeft(), frame.ImageTop(), frame.ImageWidth(), frame.ImageHeight(),
                [&](std::size_t i) { Set(i, saved_.empty() ? 0 : saved_[i]); });
    }

    int width_, height_;
    std::vector<std::uint8_t> mask_, saved_;
    std::int64_t marked_ = 0;
};

// Whether a frame without an image comes before one with an image: written,
// such a frame leaves only its extensions, which the next image takes, and
// the file plays on where the painter stops.
bool ImageAfterAnEmptyFrame(TGIFImageList& frames) {
    bool empty = false;
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const bool image = !frames.FrameAt(i)->IsEmpty();
        if (image && empty) return true;
        empty |= !image;
    }
    return false;
}

}  // namespace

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
    // Several graphic controls before one image: this library takes the
    // first, browsers and most other readers the last. Where they disagree
    // a rewrite, which writes one, would change what some reader plays.
    if (settings.SameForEveryReader) {
        for (int i = 0; i < frames.ItemCount(); ++i) {
            const TGIFGraphicControlExtension* first = nullptr;
            TGIFExtensionList& extensions = frames.FrameAt(i)->ExtensionBlocks();
            for (int e = 0; e < extensions.ItemCount(); ++e) {
                const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions.ExtensionAt(e));
                if (!control) continue;
                if (!first) {
                    first = control;
                    continue;
                }
                const bool transparent = first->HasTransparency() || control->HasTransparency();
                if (control->DisposalMethod() != first->DisposalMethod() ||
                    control->WaitsForInput() != first->WaitsForInput() ||
                    control->HasTransparency() != first->HasTransparency() ||
                    control->DelayHundredths() != first->DelayHundredths() ||
                    (transparent && control->TransparentIndex() != first->TransparentIndex()))
                    RaiseGifError(ReadersDifferOnControlsMessage);
            }
        }
        // A frame without an image before another that has one: the
        // painter (and so the rewrite) stops there, other readers play on.
        if (shrink::ImageAfterAnEmptyFrame(frames)) RaiseGifError(ReadersDifferOnFramesMessage);
    }
    // Readers differ on parts of frames beyond the screen (some grow the
    // screen): such an image is left to the caller's plain path. (Checked
    // after the turn-downs above, whose caller keeps the frames as they are.)
    for (int i = 0; i < frames.ItemCount(); ++i) {
        const TGIFSubImage* frame = frames.FrameAt(i);
        if (frame->ImageLeft() + frame->ImageWidth() > animation.Width ||
            frame->ImageTop() + frame->ImageHeight() > animation.Height)
            RaiseGifError("A frame reaches beyond the screen");
    }
    if (animation.Width <= 0 || animation.Height <= 0) RaiseGifError("Cannot optimize an image without a screen size");
    // The rewrite keeps a few whole screens at once, and a file of a few
    // bytes may declare one of 2^32 pixels: the screen is held to the limit
    // of one frame, and to the image's limit (a caller who set that low
    // asked for little memory, whatever the frames hold).
    const std::int64_t area = std::int64_t{animation.Width} * animation.Height;
    const std::string screen =
        "A screen of " + std::to_string(animation.Width) + " x " + std::to_string(animation.Height) + " pixels";
    if (source.MaxFramePixels > 0 && area > source.MaxFramePixels)
        RaiseGifError(screen + " exceeds the frame limit of " + std::to_string(source.MaxFramePixels) + " pixels");
    if (source.MaxTotalPixels > 0 && area > source.MaxTotalPixels)
        RaiseGifError(screen + " exceeds the image limit of " + std::to_string(source.MaxTotalPixels) + " pixels");
    // The recorder's screens go once the changes are taken.
    std::vector<shrink::TPictureChange> changes;
    const bool release = settings.ReleaseSourcePixels;
    platform::TStream* const parked = settings.ParkedFrom;
    {
        shrink::TChangeRecorder recorder(animation.Width, animation.Height);
        // Frames the whole-screen path takes are opaque and cover the
        // screen: they leave nothing to the reader.
        std::optional<shrink::TLeftToReader> left;
        if (settings.SameForEveryReader) left.emplace(animation.Width, animation.Height);
        const TGIFSubImage* drawnBefore = nullptr;
        bool any = shrink::RecordWholeScreenFrames(source, recorder, release, parked) && frames.ItemCount() > 0;
        // A parked frame found unfit on the way leaves the changes before it.
        if (!any && !recorder.Changes().empty()) recorder = shrink::TChangeRecorder(animation.Width, animation.Height);
        auto unpark = [parked](TGIFSubImage& frame) {
            if (parked && frame.IsParked()) frame.UnparkPixels(*parked);
        };
        if (!any)
            ComposeFrames(source, unpark, [&](const TComposedPicture& picture) {
                if (picture.Width != animation.Width || picture.Height != animation.Height)
                    RaiseGifError("A composed picture does not match the screen");
                const TGIFSubImage* frame = frames.FrameAt(picture.Index);
                if (left) {
                    left->Before(*frame, drawnBefore);
                    if (left->After(picture.Pixels)) RaiseGifError(ReadersDifferMessage);
                    drawnBefore = frame;
                }
                const TGIFGraphicControlExtension* control = frame->ControlExtension();
                recorder.Add(picture.Pixels, control ? control->DelayHundredths() : 0, &picture.Changed);
                // The composition reads each frame's pixels only to paint it;
                // restores take the frame's rectangle alone.
                if (release)
                    frames.FrameAt(picture.Index)->ReleasePixels();
                else if (parked)
                    frames.FrameAt(picture.Index)->ParkPixels();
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

TShrinkResult ShrinkExport(TGIFImage& image, const std::uint8_t* written, std::size_t size,
                           const TShrinkSettings& settings) {
    if (!shrink::ImageAfterAnEmptyFrame(image.Frames())) return ShrinkImage(image, settings);
    TGIFImage read;
    read.MaxFramePixels = image.MaxFramePixels;
    read.MaxTotalPixels = image.MaxTotalPixels;
    read.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream stream(written, static_cast<std::int64_t>(size));
    read.LoadFromStream(stream);
    return ShrinkImage(read, settings);
}

}  // namespace gif
