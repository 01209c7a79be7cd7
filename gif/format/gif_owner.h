// What a block, list or frame asks of the image that owns it. The image lives
// in a higher layer; this is the only way the stream format reaches it, in
// the way the board logic reaches its window through a small view interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gif/colour/reduce.h"
#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/object.h"
#include "platform/palette.h"
#include "platform/types.h"

namespace gif {

class TGIFHeader;
class TGIFImageList;
class TGIFSubImage;
enum TGIFFormatVersion : std::uint8_t { fvNone = 0, fv87a = 1, fv89a = 2 };

// When on, the reader renders every frame right after reading it.
inline bool RenderFramesOnLoad = false;

// Default read limits of a new image, in pixels (one index byte each). A
// frame may hold 2^28 (16384 x 16384); all frames of one image together
// 2^32, about 4 GB of indices. 0 means unlimited.
inline constexpr std::int64_t GIFDefaultMaxFramePixels = std::int64_t{1} << 28;
inline constexpr std::int64_t GIFDefaultMaxTotalPixels = std::int64_t{1} << 32;

// Encoder kinds of a frame's pixel data.
inline constexpr std::uint8_t GIFEncoderLZW = 0;
inline constexpr std::uint8_t GIFEncoderRLE = 1;

// Frame work that needs the rendering layer: importing pictures, copying a
// frame into a bitmap, rendering a frame as soon as it is read. The image
// hands out the implementation; a frame without one refuses the work.
class TGIFFrameServices {
public:
    virtual ~TGIFFrameServices() = default;
    // Fills the frame from a platform graphic, bitmap or picture container;
    // false when the source is none of those.
    virtual bool AssignFrom(TGIFSubImage& frame, const platform::TPersistent* source) = 0;
    // Copies the frame into a platform bitmap; false when dest is not one.
    virtual bool AssignTo(TGIFSubImage& frame, platform::TPersistent* dest) = 0;
    // The frame rendered into its cached bitmap (made once, then reused);
    // nullptr for an empty frame or when a progress handler aborted.
    virtual std::shared_ptr<platform::TBitmap> FrameBitmap(TGIFSubImage& frame) = 0;
};

class TGIFOwner {
public:
    virtual ~TGIFOwner() = default;

    virtual TGIFImageList& Frames() = 0;
    virtual TGIFHeader& FileHeader() = 0;
    // Logical screen size.
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    virtual platform::HPALETTE Palette() = 0;
    virtual void SetPalette(platform::HPALETTE palette) = 0;
    virtual void MarkPaletteModified() = 0;
    virtual void Changed(platform::TObject* sender) = 0;

    virtual void ReportWarning(platform::TObject* sender, std::uint8_t severity, const std::string& message) = 0;
    virtual void ReportProgress(platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percentDone,
                                bool redrawNow, const platform::TRect& rect, const std::string& message) = 0;

    // Derived from all frames: what the header must announce.
    virtual TGIFFormatVersion ImageVersion() const = 0;
    virtual int HighestColorResolution() const = 0;
    virtual int HighestTableBits() const = 0;

    // Settings the frames read.
    virtual bool DitherWanted() const = 0;
    virtual std::uint8_t FrameEncoderKind() const = 0;
    virtual TReductionMethod FrameReductionMethod() const = 0;
    virtual TDitherKind FrameDitherKind() const = 0;
    virtual int FrameQuantizeBits() const = 0;

    // Counts a frame about to be read against the image's limits; raises
    // "Image too large to load" naming the limit before anything is allocated.
    virtual void ChargeFramePixels(std::int64_t pixels) = 0;
    // The most pixels one frame may hold (0: no limit).
    virtual std::int64_t FramePixelLimit() const = 0;

    // nullptr when no rendering layer is linked in.
    virtual TGIFFrameServices* FrameServices() = 0;
};

// A picture at the logical screen's size (the composition's screen, the
// still bitmap) is held to the frame limit: a file of a few bytes may
// declare a screen of 65,535 x 65,535. Raises "Image too large to load"
// naming the screen and the limit.
void CheckScreenWithinFrameLimit(const TGIFOwner& image);

}  // namespace gif
