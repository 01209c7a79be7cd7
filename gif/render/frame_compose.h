// Composing an animation: each frame painted over what the frames before it
// left, as their disposal methods ask. TFrameCompositor is the canvas work
// of one play (the animation painter drives it from its thread, one step at
// a time in the main thread); ComposeFrames walks every frame once in the
// caller's thread for those that only want the pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_owner.h"
#include "gif/render/paint_options.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

namespace gif {

// The colour that buffers are filled with and frames are restored to
// without paTransparent: paintBackground when it is a colour, else the
// screen's background colour when there is a global table, else the
// system window colour (all as RGB).
platform::TColor ResolvePaintBackground(TGIFOwner& image, platform::TColor paintBackground);

// The disposal method a frame's control extensions ask for (the last one
// wins); fdKeep without one.
TFrameDisposal FrameDisposalOf(const TGIFSubImage& frame);

class TFrameCompositor {
public:
    // The buffers are made only when some frame restores to the background
    // or to the previous picture (or options hold paClearOnLoop); they start
    // as what target shows under rect. Without them every frame goes
    // straight onto the target.
    TFrameCompositor(TGIFOwner& image, platform::TCanvas& target, const platform::TRect& rect, TPaintOptions options,
                     platform::TColor background);
    TFrameCompositor(const TFrameCompositor&) = delete;
    TFrameCompositor& operator=(const TFrameCompositor&) = delete;

    // Whether frames are composed in the buffers (PaintComposedFrame) or
    // painted straight onto the target (PaintPlainFrame).
    bool Composes() const { return composeBuffer_ != nullptr; }
    // Paints frame index as the one shown: composed with its disposal and
    // the previous frame's, or plainly.
    void PaintFrame(int index, TFrameDisposal disposal, TFrameDisposal previous);
    void PaintPlainFrame(int index);
    void PaintComposedFrame(int index, TFrameDisposal disposal, TFrameDisposal previous);
    // Puts the background back under frame index in the compose buffer.
    void RestoreFrameArea(int index);
    // Frees the buffers; the compositor paints plainly afterwards.
    void ReleaseBuffers();
    // A rectangle of the target outside which the last PaintFrame left it
    // as it was (empty when nothing was painted).
    const platform::TRect& ChangedArea() const { return changed_; }

    // Asked after each frame is painted into a buffer, before it is copied
    // out: a progress handler of the rendering may have stopped the play
    // and released the target meanwhile.
    std::function<bool()> Stopped;

    platform::TCanvas& TargetCanvas() const { return *target_; }
    const platform::TRect& TargetRect() const { return rect_; }
    TPaintOptions PaintOptions() const { return options_; }
    platform::TColor BackgroundColor() const { return background_; }
    platform::TBitmap* ComposeBuffer() const { return composeBuffer_.get(); }
    platform::TBitmap* ScratchBuffer() const { return scratchBuffer_.get(); }
    platform::TBitmap* BackgroundSnapshot() const { return backgroundSnapshot_.get(); }

private:
    TGIFSubImage* FrameAt(int index) const;
    bool Has(TPaintOption option) const { return HasPaintOption(options_, option); }
    // Where a frame paints (or is restored) on the target.
    platform::TRect TargetAreaOf(const TGIFSubImage& frame) const;

    TGIFOwner* image_;
    platform::TCanvas* target_;
    platform::TRect rect_;
    TPaintOptions options_;
    platform::TColor background_;
    std::unique_ptr<platform::TBitmap> composeBuffer_;
    std::unique_ptr<platform::TBitmap> scratchBuffer_;
    std::unique_ptr<platform::TBitmap> backgroundSnapshot_;
    platform::TRect changed_;
    // Covers where the target and the compose buffer may differ: frames
    // painted straight onto the target, or into a buffer not yet copied out.
    platform::TRect divergent_;
};

// One composed picture: the logical screen after frame Index was painted.
// Pixels: Width * Height values, row after row; 0xFFRRGGBB where something
// shows, 0 where nothing was painted (or the area was restored to what lay
// under the animation).
struct TComposedPicture {
    int Index = 0;
    int Width = 0;
    int Height = 0;
    const std::uint32_t* Pixels = nullptr;
    // Outside this rectangle (within the screen) the pixels are those of
    // the picture before (all 0 before the first).
    platform::TRect Changed;
};

// Plays every frame once, in order, in the caller's thread, as the image's
// painter shows them with paAnimate | paTransparent (disposal methods,
// transparency; the play ends at the first empty frame). visit answers
// false to stop early. No thread, no clock, no waits. A frame that cannot
// be rendered raises, and so does a screen beyond the image's frame limit;
// a screen without size composes nothing.
void ComposeFrames(TGIFOwner& image, const std::function<bool(const TComposedPicture&)>& visit);
// The same, with prepare called on each frame just before it is painted
// (the optimiser unparks a frame's pixels there).
void ComposeFrames(TGIFOwner& image, const std::function<void(TGIFSubImage&)>& prepare,
                   const std::function<bool(const TComposedPicture&)>& visit);

// A colour (0xRRGGBB) that no frame of the image can paint: every table's
// and frame palette's colours, the fixed palettes a frame without a table
// may fall back on, black (indices beyond a palette) and white (a new
// bitmap's fill) are avoided.
std::uint32_t UnpaintedColour(TGIFOwner& image);

}  // namespace gif
