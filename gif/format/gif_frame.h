// One frame of a GIF image: image descriptor, local colour table, pixels as
// colour indices, the extensions before it, and caches of what was rendered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gif/format/gif_color_map.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_item.h"
#include "gif/format/gif_packed.h"
#include "platform/bitmap.h"
#include "platform/palette.h"
#include "platform/types.h"

namespace gif {

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFOwner* owner);
    ~TGIFSubImage() override;
    const char* ClassName() const override { return "TGIFSubImage"; }

    // Warnings of the frame's own parts, sent with their own sender.
    void ReportWarningFrom(platform::TObject* sender, std::uint8_t severity, const std::string& message);

    void ResetFrame();
    bool IsEmpty() const;

    // Place and size (unsigned 16-bit, kept in the descriptor).
    int ImageLeft() const { return Word(1); }
    int ImageTop() const { return Word(3); }
    int ImageWidth() const { return Word(5); }
    int ImageHeight() const { return Word(7); }
    void SetImageLeft(int value) { ApplyBounds(value, ImageTop(), ImageWidth(), ImageHeight()); }
    void SetImageTop(int value) { ApplyBounds(ImageLeft(), value, ImageWidth(), ImageHeight()); }
    void SetImageWidth(int value) { ApplyBounds(ImageLeft(), ImageTop(), value, ImageHeight()); }
    void SetImageHeight(int value) { ApplyBounds(ImageLeft(), ImageTop(), ImageWidth(), value); }
    platform::TRect BoundsRect() const;
    // A size change gives a new zero-filled pixel buffer and grows the
    // image's logical screen when the frame no longer fits.
    void ApplyBounds(int left, int top, int width, int height);

    // The 10 descriptor bytes as on disk.
    const std::array<std::uint8_t, 10>& Descriptor() const { return descriptor_; }
    std::uint8_t PackedFields() const { return descriptor_[9]; }
    void SetPackedFields(std::uint8_t value) { descriptor_[9] = value; }
    bool IsInterlaced() const { return (descriptor_[9] & packed::InterlaceFlag) != 0; }
    void SetInterlaced(bool value);

    // Pixels: one index per pixel, rows top to bottom, no padding.
    void AllocatePixels();
    void ReleasePixels();
    void EnsurePixels();
    std::uint8_t* Data() { return pixels_.get(); }
    const std::uint8_t* Data() const { return pixels_.get(); }
    std::int64_t PixelBytes() const { return pixelBytes_; }
    // Parking, for a reader that keeps the stream the frames came from (the
    // optimiser of a large file holds one frame's pixels at a time): the
    // decoded pixels go, the frame keeps its size and stays non-empty, and
    // unparking decodes them again from that stream. While parked, Data()
    // is nullptr. Only pixels as read park (DataPosition() >= 0); a change
    // to them since would not come back. False: nothing parked.
    bool ParkPixels();
    bool IsParked() const { return parked_; }
    // stream: the one the frame was read from; its warnings were told then.
    void UnparkPixels(platform::TStream& stream);
    // Where the frame's image data began in the stream it was read from;
    // -1 when its pixels did not come from one as they are.
    std::int64_t DataPosition() const { return dataPosition_; }
    std::uint8_t* RowPointer(int y);
    std::uint8_t PixelAt(int x, int y);
    // Keeps only the given rectangle of the pixels (inside the frame) and
    // moves the frame by its corner, each 16-bit field written as it is:
    // no check against the logical screen. Drops the cached bitmap and mask.
    void CropPixels(int left, int top, int width, int height);

    // Colour tables.
    TGIFLocalColorMap& LocalColorMap() { return *localColorMap_; }
    const TGIFLocalColorMap& LocalColorMap() const { return *localColorMap_; }
    TGIFColorMap* ActiveColorMap();
    int TableBits() const { return localColorMap_->TableBits(); }
    int ColorResolution() const { return TableBits() - 1; }
    platform::HPALETTE FramePalette();
    // The frame owns the palette given.
    void SetFramePalette(platform::UniquePalette palette);

    // Extensions and transparency.
    TGIFExtensionList& ExtensionBlocks() { return *extensionBlocks_; }
    const TGIFExtensionList& ExtensionBlocks() const { return *extensionBlocks_; }
    bool IsTransparent() const { return isTransparent_; }
    void SetIsTransparent(bool value) { isTransparent_ = value; }
    TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }
    void SetControlExtension(TGIFGraphicControlExtension* ext) { controlExtension_ = ext; }
    // The graphic control's transparent index; 0 without a control block.
    std::uint8_t TransparentIndex() const { return controlExtension_ ? controlExtension_->TransparentIndex() : 0; }

    // Copying: from none (empties the frame), another frame, or through the
    // rendering layer from a platform graphic, bitmap or picture container;
    // to a platform bitmap. Anything else raises the platform's conversion
    // error.
    void Assign(const platform::TPersistent* source) override;
    void AssignTo(platform::TPersistent* dest) const override;

    // Caches (filled by rendering). A bitmap or mask handed out is shared:
    // it stays whole while its user holds it, even when the frame drops it
    // meanwhile (a painter thread renders while the main thread draws).
    // Every render-or-reuse step holds CacheLock for its whole length, so a
    // frame is never rendered twice at once.
    using BitmapRef = std::shared_ptr<platform::TBitmap>;
    std::recursive_mutex& CacheLock() const { return cacheLock_; }
    bool HasCachedBitmap() const;
    BitmapRef CachedBitmap() const;
    void SetCachedBitmap(BitmapRef bitmap);
    // Releases the cached bitmap and puts an empty one in its place.
    BitmapRef NewCachedBitmap();
    // True renders the bitmap now when there is none; false releases it.
    void SetBitmapCached(bool flag);
    void ReleaseBitmap();
    // Deletes the mask; the next rendering makes one again.
    void ReleaseMask();
    BitmapRef FrameMask() const;
    void SetFrameMask(BitmapRef mask);
    bool MaskPending() const;
    void SetMaskPending(bool value);
    // Renders again when a mask is still to be made for a transparent frame;
    // answers whether there is a mask.
    bool MaskAvailable();
    // Drops the cached bitmap; a graphic given is then assigned to the frame.
    void ReplaceBitmap(const platform::TPersistent* graphic);
    // The rendering layer's frame work, through the owner image; nullptr
    // for a frame without an owner.
    TGIFFrameServices* Services() const;

    // Stream.
    TGIFFormatVersion RequiredVersion() const override;
    void PrepareDescriptor();
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
    void ReadPixelData(platform::TStream& stream);
    void CompressPixels(platform::TStream& stream);

protected:
    mutable std::recursive_mutex cacheLock_;
    BitmapRef cachedBitmap_;
    BitmapRef frameMask_;
    bool maskPending_ = true;
    platform::UniquePalette paletteHandle_;
    // Pixel memory as bitmaps get it: a large frame in huge pages costs a
    // few page faults instead of thousands.
    struct PixelBlockFree {
        void operator()(std::uint8_t* block) const noexcept { platform::FreePixelMemory(block); }
    };
    using PixelBlock = std::unique_ptr<std::uint8_t[], PixelBlockFree>;
    // Uninitialised.
    static PixelBlock NewPixelBlock(std::int64_t size) {
        return PixelBlock(static_cast<std::uint8_t*>(platform::AllocatePixelMemory(static_cast<std::size_t>(size))));
    }
    PixelBlock pixels_;
    std::int64_t pixelBytes_ = 0;
    std::int64_t dataPosition_ = -1;
    bool parked_ = false;
    std::unique_ptr<TGIFLocalColorMap> localColorMap_;
    std::array<std::uint8_t, 10> descriptor_{ImageSeparator};
    std::unique_ptr<TGIFExtensionList> extensionBlocks_;
    bool isTransparent_ = false;
    TGIFGraphicControlExtension* controlExtension_ = nullptr;

private:
    // The frame's image data from stream into pixels (its size), the pixels
    // the data does not reach in the transparent colour, if any: reading
    // and unparking decode alike.
    void DecodePixels(platform::TStream& stream, std::uint8_t* pixels,
                      const std::function<void(std::uint8_t, const std::string&)>& warn);
    // Copies descriptor, table, pixels and extensions of another frame.
    void AssignFrame(const TGIFSubImage& source);
    int Word(int at) const {
        return descriptor_[static_cast<std::size_t>(at)] | (descriptor_[static_cast<std::size_t>(at) + 1] << 8);
    }
    void SetWord(int at, int value);
};

}  // namespace gif
