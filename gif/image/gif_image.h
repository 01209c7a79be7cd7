// A whole GIF picture as a platform graphic: header, frames, settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/colour/reduce.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_item.h"
#include "gif/format/gif_owner.h"
#include "gif/format/gif_warning.h"
#include "gif/image/gif_optimize.h"
#include "gif/image/painter_clock.h"
#include "gif/render/paint_options.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/graphic.h"
#include "platform/list.h"
#include "platform/thread.h"

namespace gif {

// Unit-wide defaults copied by every new image; nothing changes them.
inline constexpr TPaintOptions GIFDefaultPaintOptions =
    paThreaded | paTransparent | paAnimate | paLoop | paDither | paDitherOnPaletteDisplay;
inline constexpr TReductionMethod GIFDefaultReductionMethod = rdWebSafe;
inline constexpr std::int32_t GIFDefaultQuantizeBits = 8;
inline constexpr TDitherKind GIFDefaultDitherKind = dkNearest;
inline constexpr std::uint8_t GIFDefaultEncoderKind = GIFEncoderLZW;
inline constexpr platform::TThreadPriority GIFDefaultPainterPriority = platform::TThreadPriority::tpNormal;
inline constexpr std::int32_t GIFDefaultPlaybackSpeed = 100;

// True when the screen shows 8 or fewer bits per pixel (set at start-up).
inline bool PaletteDisplay = false;
// The clipboard format "GIF Image", registered at start-up (0 before).
inline platform::TClipboardFormat GIFClipboardFormat = 0;

// Start-up, once before the program's window exists: the picture kind
// ("GIF", "GIF Image") for loading by extension, the clipboard format and
// its kind, PaletteDisplay from the screen depth. Calling it again changes
// nothing. screenBitsPerPixel is the display's depth times its planes.
void RegisterGIFImageKind(int screenBitsPerPixel = 24);
// Shut-down: the extension registries and the picture kind go.
void UnregisterGIFImageKind();

class TGIFPainter;

// The painters of one image under one lock. The lock is re-entrant: Draw
// holds it while it waits for the first frame, and the painter's steps,
// served by that wait in the same thread, take it again. Callers may hold
// the lock (Lock) and read the playing painters; only the image and its
// painters change the list (see gif_painter.h for the ownership rule).
class TPainterList {
public:
    TPainterList();
    ~TPainterList();
    TPainterList(const TPainterList&) = delete;
    TPainterList& operator=(const TPainterList&) = delete;

    // Holds the lock for one scope: `auto locked = list.Lock();`.
    class Locked {
    public:
        explicit Locked(TPainterList& list) : list_(list), guard_(list.lock_) {}
        // The painters still playing, oldest first.
        int Count() const { return static_cast<int>(list_.live_.size()); }
        TGIFPainter* operator[](int i) const { return list_.live_[static_cast<std::size_t>(i)]; }

    private:
        TPainterList& list_;
        std::scoped_lock<std::recursive_mutex> guard_;
    };
    Locked Lock() { return Locked(*this); }
    // The painters still playing.
    int Count() { return Lock().Count(); }

private:
    friend class TGIFImage;
    friend class TGIFPainter;
    std::recursive_mutex lock_;
    std::vector<TGIFPainter*> live_;                    // playing, listed
    std::vector<std::unique_ptr<TGIFPainter>> owned_;  // threaded, not yet joined
};

class TGIFImage : public platform::TGraphic, public TGIFOwner {
public:
    TGIFImage();
    ~TGIFImage() override;
    const char* ClassName() const override { return "TGIFImage"; }

    // TGraphic
    void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override;
    bool Empty() const override { return frames_->ItemCount() == 0; }
    int Width() const override { return fileHeader_->ScreenWidth(); }
    int Height() const override { return fileHeader_->ScreenHeight(); }
    // Raise "Image width/height too small for contained frames" when a frame
    // would not fit; the value's low 16 bits are stored.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // The palette the image shows with: the still bitmap's, the one given or
    // made before, the web-safe one when dithering, the global table's, or
    // the first frame's. Asked again by the same thread while answering (a
    // first frame without a table of its own in an image without one)
    // raises "No global or local color table defined". Safe to ask from a
    // painter thread.
    platform::HPALETTE Palette() override;
    // Takes the palette (none drops the one held). A palette other than the
    // still bitmap's releases that bitmap and marks the palette modified.
    void SetPalette(platform::UniquePalette palette);
    void SetPalette(std::nullptr_t) { SetPalette(platform::UniquePalette{}); }
    // The graphic interface hands a palette the caller keeps: a copy is
    // taken. The palette the image holds itself changes nothing.
    void SetPalette(platform::HPALETTE palette) override;
    bool Equals(const platform::TGraphic* other) const override { return other == this; }
    void LoadFromStream(platform::TStream& stream) override;
    void SaveToStream(platform::TStream& stream) override;
    // "GIF Image" (the whole file) or a bitmap; anything else raises
    // "Unsupported clipboard format".
    void LoadFromClipboardFormat(platform::TClipboardFormat format, const platform::TClipboardBlock* data,
                                 platform::HPALETTE palette) override;
    // Hands back the still bitmap's clipboard form and places the whole file
    // under "GIF Image" on the open clipboard itself; nothing for an empty
    // image.
    void SaveToClipboardFormat(platform::TClipboardFormat& format, platform::TClipboardBlock& data,
                               platform::UniquePalette& palette) override;

    // Another image (header and frames, some settings, see the definition),
    // none (empties), or any graphic or picture (one converted frame).
    void Assign(const platform::TPersistent* source) override;

    // Finishing before writing. UnifyColorMaps: one global table of the used
    // colours, every pixel rewritten to it. Streamline: the chosen clean-up
    // steps; method, dither and bits are not used (no step reduces
    // colours), rdCustomPalette with scColorReduction raises "Invalid
    // reduction method" unless scTidyUp is chosen. Compact: caches released,
    // a one-frame image's table moved to the global table.
    void UnifyColorMaps();
    void Streamline(TStreamlineChoices choices, TReductionMethod method, TDitherKind dither, int bits);
    void Compact();

    void Reset();
    // Takes the frame itself; answers its index.
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);
    // A platform graphic becomes a converted frame. A frame made with new
    // for this image and not listed yet is taken itself: the image owns it
    // from then on (as with the overload above). Any other object, a frame
    // of another image or one listed already raises "Object type not
    // supported for operation".
    int AddFrame(const platform::TPersistent* source);

    TGIFImageList& Frames() override { return *frames_; }
    const TGIFImageList& Frames() const { return *frames_; }
    TGIFHeader& FileHeader() override { return *fileHeader_; }
    const TGIFHeader& FileHeader() const { return *fileHeader_; }
    TGIFGlobalColorMap& GlobalColorTable() { return fileHeader_->GlobalColorMap(); }
    platform::TColor ScreenBackColor() { return fileHeader_->BackgroundColor(); }

    TGIFFormatVersion ImageVersion() const override;
    int HighestColorResolution() const override;
    int HighestTableBits() const override;
    bool DitherWanted() const override;

    void ReportWarning(platform::TObject* sender, std::uint8_t severity, const std::string& message) override;

    // TGIFOwner
    void Changed(platform::TObject* sender) override { TGraphic::Changed(sender); }
    void MarkPaletteModified() override { SetPaletteModified(true); }
    void ReportProgress(platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percentDone,
                        bool redrawNow, const platform::TRect& rect, const std::string& message) override {
        Progress(sender, stage, percentDone, redrawNow, rect, message);
    }
    std::uint8_t FrameEncoderKind() const override { return EncoderKind; }
    TReductionMethod FrameReductionMethod() const override { return ReductionMethod; }
    TDitherKind FrameDitherKind() const override { return DitherKind; }
    int FrameQuantizeBits() const override { return QuantizeBits; }
    void ChargeFramePixels(std::int64_t pixels) override;
    std::int64_t FramePixelLimit() const override { return MaxFramePixels; }
    TGIFFrameServices* FrameServices() override;

    // Drawing and painters. Draw plays an animation through a painter into
    // the still bitmap and copies that; everything here is for the main
    // thread, which serves the painters' synchronised calls (and nothing
    // else) while it waits for one.
    void DrawStillBitmap(platform::TCanvas& canvas, const platform::TRect& rect, platform::TBitmap& bitmap);
    // A new painter for canvas and rect, listed in LivePainters; slot (the
    // address of a painter reference, or none) refers to it while it plays.
    // A threaded painter comes back suspended (StartPainting starts it),
    // owned by the image; any other has played its whole run inside this
    // call, and the answer and the slot are none. An empty image or
    // rectangle gives none.
    TGIFPainter* CreatePainter(TGIFPainter** slot, platform::TCanvas& canvas, const platform::TRect& rect,
                               TPaintOptions options);
    // Stops MainPainter, waits for a threaded one to end, releases the still
    // bitmap.
    void HaltMainPainter();
    // Stops every painter, waits for the threaded ones to end, releases the
    // still bitmap.
    void StopAllPainters();
    // Stops the threaded painters, waits until they have ended and joins
    // them. Threads stop only cooperatively here (see the definition).
    void AbortThreadedPainters();
    // Joins and frees the painters whose play has ended (they are kept
    // until then so that the pointers handed out stay valid). Main thread.
    void JoinEndedPainters();
    // Whether a painter of this image is playing.
    bool PainterPlaying() { return LivePainters.Count() > 0; }
    // The painter Draw started, while it plays; none otherwise.
    TGIFPainter* MainPainter() {
        auto locked = LivePainters.Lock();
        return mainPainter_;
    }
    // The first frame at the logical screen's size (made once); none for an
    // empty image.
    platform::TBitmap* StillBitmap();
    // The still bitmap, made without any frame drawn when missing.
    platform::TBitmap* BlankStillBitmap();
    // Asks MainPainter to stop, then frees the still bitmap.
    void ReleaseStillBitmap();
    // A painter's run failed: keeps the message and tells OnPainterError.
    // Called by the painter in the main thread.
    void PainterFailed(TGIFPainter* painter, const std::string& message);

    // Settings, defaults from the unit-wide values.
    TPaintOptions PaintOptions = GIFDefaultPaintOptions;
    TReductionMethod ReductionMethod = GIFDefaultReductionMethod;
    std::int32_t QuantizeBits = GIFDefaultQuantizeBits;
    TDitherKind DitherKind = GIFDefaultDitherKind;
    // 1 selects the run-length encoder; any other value LZW.
    std::uint8_t EncoderKind = GIFDefaultEncoderKind;
    platform::TThreadPriority PainterPriority = GIFDefaultPainterPriority;
    std::int32_t PlaybackSpeed = GIFDefaultPlaybackSpeed;  // percent
    platform::TColor PaintBackground = platform::clNone;
    // Read limits in pixels; 0 means unlimited. Checked before allocating
    // (pictures at the logical screen's size, the still bitmap and the
    // composition's screen, keep to MaxFramePixels too).
    std::int64_t MaxFramePixels = GIFDefaultMaxFramePixels;
    std::int64_t MaxTotalPixels = GIFDefaultMaxTotalPixels;

    TGIFWarning OnGIFWarning;
    platform::TNotifyEvent OnPlayBegin, OnFrameDue, OnFramePainted, OnLoopRestart, OnPlayEnd;
    // A painter's run ended by an error; sender is the painter. Main thread.
    std::function<void(platform::TObject* sender, const std::string& message)> OnPainterError;
    // The message of the last failed painter run of this image; empty when
    // none failed.
    std::string LastPainterError;
    // Time source of new painters; none for the platform's counter.
    TPainterClock* PainterClock = nullptr;

    bool DrawInProgress = false;
    TPainterList LivePainters;

protected:
    // Draw's painter; the painter clears it in its release (under the
    // LivePainters lock).
    TGIFPainter* mainPainter_ = nullptr;
    // While SaveToStream writes: the widest table's bits, found once; -1 otherwise.
    int writingTableBits_ = -1;
    std::unique_ptr<TGIFImageList> frames_;
    std::unique_ptr<TGIFHeader> fileHeader_;
    // Guards paletteHandle_ and the still bitmap's pointer against a
    // painter thread asking for the palette while the main thread changes
    // them.
    std::mutex paletteLock_;
    platform::UniquePalette paletteHandle_;
    std::unique_ptr<platform::TBitmap> offscreenBitmap_;
    // Expires with the image: a wait that serves painter steps (whose
    // handlers may destroy the image) checks it before touching the image.
    std::shared_ptr<const char> lifeToken_ = std::make_shared<const char>('\0');
    void AssignTo(platform::TPersistent* dest) const override;
    std::int64_t loadedPixels_ = 0;
};

}  // namespace gif
