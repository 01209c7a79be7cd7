/*
 * Keeps one frame in memory: ten descriptor bytes, a block of one-byte colour indices, a local
 * colour table, the extensions, and the bitmap, mask and palette rendered from them. Width and
 * height live only in the descriptor, so a change of size here also replaces or frees the pixel
 * block and drops the cached bitmap and mask. The rendering layer, reached through the owner
 * image, fills these caches again when asked. One recursive lock guards the caches, so methods
 * that hold it can call others that take it.
 */
#include "gif/format/gif_frame.h"
#include "gif/format/gif_packed.h"

#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/colour/palettes.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_messages.h"
#include "gif/format/gif_owner.h"

namespace gif {

TGIFSubImage::TGIFSubImage(TGIFOwner* owner)
    : TGIFItem(owner),
      localColorMap_(std::make_unique<TGIFLocalColorMap>(this)),
      extensionBlocks_(std::make_unique<TGIFExtensionList>(owner)) {}

TGIFSubImage::~TGIFSubImage() {
    // Detach takes the frame out of the image's list without freeing it, so the list is not left
    // pointing at a destroyed frame. A frame that is not listed only gets -1 back.
    if (ownerImage_) ownerImage_->Frames().Detach(this);
    ResetFrame();
    extensionBlocks_.reset();
    localColorMap_.reset();
    paletteHandle_.reset();
}

void TGIFSubImage::ReportWarningFrom(platform::TObject* sender, std::uint8_t severity, const std::string& message) {
    if (ownerImage_) ownerImage_->ReportWarning(sender, severity, message);
}

void TGIFSubImage::ResetFrame() {
    if (extensionBlocks_) extensionBlocks_->DeleteAll();
    if (localColorMap_) localColorMap_->ResetTable();
    ReleasePixels();
    // A size of 0 x 0 matches the released pixels and makes IsEmpty true. Left, top and the packed
    // byte keep their values.
    SetWord(7, 0);
    SetWord(5, 0);
    isTransparent_ = false;
    // This pointer owns nothing. It is cleared here because the extensions were deleted above and
    // it must not outlive them.
    controlExtension_ = nullptr;
    ReleaseBitmap();
    ReleaseMask();
}

bool TGIFSubImage::IsEmpty() const {
    // A parked frame has no pixel block but keeps pixelBytes_, so it still counts as filled.
    return (!pixels_ && !parked_) || pixelBytes_ == 0 || ImageHeight() == 0 || ImageWidth() == 0;
}

void TGIFSubImage::SetWord(int at, int value) {
    // Low byte first, as Word reads it back: 300 (0x012C) is stored as 0x2C, 0x01. Higher bits are
    // cut off, so -1 reads back as 65535.
    descriptor_[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value & 0xFF);
    descriptor_[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void TGIFSubImage::SetInterlaced(bool value) {
    descriptor_[9] = static_cast<std::uint8_t>(value ? (descriptor_[9] | packed::InterlaceFlag)
                                                     : (descriptor_[9] & ~packed::InterlaceFlag));
}

platform::TRect TGIFSubImage::BoundsRect() const {
    return platform::TRect{ImageLeft(), ImageTop(), ImageLeft() + ImageWidth(), ImageTop() + ImageHeight()};
}

void TGIFSubImage::ApplyBounds(int left, int top, int width, int height) {
    // Compared after cutting to 16 bits, as SetWord will store them: a width of 65546 equals a
    // current width of 10 and keeps the pixels.
    const bool sizeChanged = (width & 0xFFFF) != ImageWidth() || (height & 0xFFFF) != ImageHeight();
    SetWord(1, left);
    SetWord(3, top);
    SetWord(5, width);
    SetWord(7, height);
    if (sizeChanged) {
        ReleaseBitmap();
        ReleaseMask();
        ReleasePixels();
        AllocatePixels();
    }
    if (!ownerImage_) return;
    // The logical screen grows to hold the frame; it warns only when it had
    // a size before.
    TGIFHeader& header = ownerImage_->FileHeader();
    bool warned = false;
    // Read back from the descriptor, so the edges follow from the stored 16-bit values and not
    // from the arguments.
    const int right = ImageLeft() + ImageWidth();
    const int bottom = ImageTop() + ImageHeight();
    // For example, a frame at left 80 with width 50 ends at 130: a screen 100 wide warns and grows
    // to 130, while a screen of width 0 takes 130 silently.
    if (header.ScreenWidth() < right) {
        if (header.ScreenWidth() > 0) {
            ReportWarning(WarningSeverity, gifmsg::WidthTooSmall);
            warned = true;
        }
        header.SetScreenWidth(right);
    }
    if (header.ScreenHeight() < bottom) {
        if (header.ScreenHeight() > 0) {
            ReportWarning(WarningSeverity, gifmsg::HeightTooSmall);
            warned = true;
        }
        header.SetScreenHeight(bottom);
    }
    if (warned) ReportWarning(WarningSeverity, gifmsg::ExceedsScreen);
}

void TGIFSubImage::AllocatePixels() {
    ReleasePixels();
    // Multiplied in 64 bits, since 65535 x 65535 does not fit in an int. A product of 0 leaves the
    // frame without a block.
    const std::int64_t size = static_cast<std::int64_t>(ImageWidth()) * ImageHeight();
    if (size == 0) return;
    pixels_ = NewPixelBlock(size);
    std::memset(pixels_.get(), 0, static_cast<std::size_t>(size));
    pixelBytes_ = size;
}

void TGIFSubImage::ReleasePixels() {
    pixels_.reset();
    pixelBytes_ = 0;
    // With -1 here ParkPixels refuses, because no stream holds data for the pixels that follow.
    dataPosition_ = -1;
    parked_ = false;
}

bool TGIFSubImage::ParkPixels() {
    if (!pixels_ || dataPosition_ < 0) return false;
    // Only the block goes. pixelBytes_ and dataPosition_ stay, because UnparkPixels needs both to
    // decode it again.
    pixels_.reset();
    parked_ = true;
    return true;
}

void TGIFSubImage::EnsurePixels() {
    // A parked frame has to be unparked before this call: AllocatePixels would give it zeros and
    // forget its stream position.
    if (!pixels_) AllocatePixels();
    if (pixelBytes_ == 0) RaiseGifError(gifmsg::ImageEmpty);
}

std::uint8_t* TGIFSubImage::RowPointer(int y) {
    if (y < 0 || y >= ImageHeight()) RaiseGifError(gifmsg::BadPixelCoordinates);
    EnsurePixels();
    // Rows follow each other without padding: with a width of 10, row 3 starts at byte 30.
    return pixels_.get() + static_cast<std::int64_t>(y) * ImageWidth();
}

std::uint8_t TGIFSubImage::PixelAt(int x, int y) {
    if (x < 0 || x >= ImageWidth()) RaiseGifError(gifmsg::BadPixelCoordinates);
    return RowPointer(y)[x];
}

void TGIFSubImage::CropPixels(int left, int top, int width, int height) {
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > ImageWidth() || top + height > ImageHeight())
        RaiseGifError(gifmsg::BadPixelCoordinates);
    EnsurePixels();
    const std::int64_t size = static_cast<std::int64_t>(width) * height;
    PixelBlock cropped = NewPixelBlock(size);
    // The source steps by the old width and the target by the new one, so the descriptor may
    // change only after this loop.
    const std::uint8_t* from = pixels_.get() + static_cast<std::int64_t>(top) * ImageWidth() + left;
    for (int y = 0; y < height; ++y, from += ImageWidth())
        std::memcpy(cropped.get() + static_cast<std::int64_t>(y) * width, from, static_cast<std::size_t>(width));
    pixels_ = std::move(cropped);
    pixelBytes_ = size;
    // The stream still holds the uncropped data, so these pixels can no longer be parked.
    dataPosition_ = -1;
    // The offset is added to the old corner, so the kept pixels stay in place on the screen: a
    // frame at left 10 cropped from column 5 moves to 15.
    SetWord(1, ImageLeft() + left);
    SetWord(3, ImageTop() + top);
    SetWord(5, width);
    SetWord(7, height);
    ReleaseBitmap();
    ReleaseMask();
}

TGIFColorMap* TGIFSubImage::ActiveColorMap() {
    if (localColorMap_->EntryCount() > 0) return localColorMap_.get();
    if (ownerImage_ && ownerImage_->FileHeader().GlobalColorMap().EntryCount() > 0)
        return &ownerImage_->FileHeader().GlobalColorMap();
    // With no entries in either table the empty local one is returned, so callers get a valid
    // pointer in each case.
    return localColorMap_.get();
}

platform::HPALETTE TGIFSubImage::FramePalette() {
    // The cache may be rendered or dropped by another thread meanwhile.
    std::scoped_lock lock(cacheLock_);
    // The handle returned is borrowed: the bitmap, this frame or the image goes on owning it. A
    // bitmap's own palette comes first, and the web-safe palette for dithering goes before the
    // local table.
    if (cachedBitmap_ && cachedBitmap_->Palette()) return cachedBitmap_->Palette();
    if (paletteHandle_) return paletteHandle_.get();
    if (ownerImage_ && ownerImage_->DitherWanted()) {
        paletteHandle_ = MakeWebSafePalette();
        return paletteHandle_.get();
    }
    if (localColorMap_->EntryCount() > 0) {
        paletteHandle_ = localColorMap_->ExportToPalette();
        return paletteHandle_.get();
    }
    return ownerImage_ ? ownerImage_->Palette() : nullptr;
}

void TGIFSubImage::SetFramePalette(platform::UniquePalette palette) {
    bool bitmapStale = false;
    {
        // The image is told afterwards, outside the lock: its handlers may
        // wait for a painter thread that is rendering this frame.
        std::scoped_lock lock(cacheLock_);
        if (palette.get() == paletteHandle_.get()) return;
        // Handles are compared, not colours, so another palette with equal entries also drops the
        // bitmap.
        bitmapStale = cachedBitmap_ && cachedBitmap_->Palette() != palette.get();
        paletteHandle_ = std::move(palette);
        if (bitmapStale) ReleaseBitmap();
    }
    if (bitmapStale && ownerImage_) {
        ownerImage_->MarkPaletteModified();
        ownerImage_->Changed(this);
    }
}

// ---- Caches

bool TGIFSubImage::HasCachedBitmap() const {
    std::scoped_lock lock(cacheLock_);
    return cachedBitmap_ != nullptr;
}

TGIFSubImage::BitmapRef TGIFSubImage::CachedBitmap() const {
    std::scoped_lock lock(cacheLock_);
    return cachedBitmap_;
}

void TGIFSubImage::SetCachedBitmap(BitmapRef bitmap) {
    std::scoped_lock lock(cacheLock_);
    cachedBitmap_ = std::move(bitmap);
}

TGIFSubImage::BitmapRef TGIFSubImage::NewCachedBitmap() {
    std::scoped_lock lock(cacheLock_);
    cachedBitmap_ = std::make_shared<platform::TBitmap>();
    return cachedBitmap_;
}

void TGIFSubImage::SetBitmapCached(bool flag) {
    if (!flag) {
        ReleaseBitmap();
        return;
    }
    if (TGIFFrameServices* services = Services()) services->FrameBitmap(*this);
}

void TGIFSubImage::ReleaseBitmap() {
    std::scoped_lock lock(cacheLock_);
    cachedBitmap_.reset();
}

void TGIFSubImage::ReleaseMask() {
    std::scoped_lock lock(cacheLock_);
    frameMask_.reset();
    // Tells MaskAvailable that a transparent frame has to be rendered before the answer about its
    // mask counts.
    maskPending_ = true;
}

TGIFSubImage::BitmapRef TGIFSubImage::FrameMask() const {
    std::scoped_lock lock(cacheLock_);
    return frameMask_;
}

void TGIFSubImage::SetFrameMask(BitmapRef mask) {
    std::scoped_lock lock(cacheLock_);
    frameMask_ = std::move(mask);
}

bool TGIFSubImage::MaskPending() const {
    std::scoped_lock lock(cacheLock_);
    return maskPending_;
}

void TGIFSubImage::SetMaskPending(bool value) {
    std::scoped_lock lock(cacheLock_);
    maskPending_ = value;
}

bool TGIFSubImage::MaskAvailable() {
    // Held across the check, the rendering and the answer, so another thread cannot drop the mask
    // in between. An opaque frame is not rendered here.
    std::scoped_lock lock(cacheLock_);
    if (maskPending_ && isTransparent_) {
        ReleaseBitmap();
        if (TGIFFrameServices* services = Services()) services->FrameBitmap(*this);
    }
    return frameMask_ != nullptr;
}

void TGIFSubImage::ReplaceBitmap(const platform::TPersistent* graphic) {
    ReleaseBitmap();
    // A null graphic drops only the bitmap, whereas Assign with null would empty the whole frame.
    if (graphic) Assign(graphic);
}

TGIFFrameServices* TGIFSubImage::Services() const { return ownerImage_ ? ownerImage_->FrameServices() : nullptr; }

// ---- Copying

void TGIFSubImage::Assign(const platform::TPersistent* source) {
    if (!source) {
        ResetFrame();
        return;
    }
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        // AssignFrame begins by resetting the target, so copying a frame onto itself would wipe
        // it.
        if (frame != this) AssignFrame(*frame);
        return;
    }
    // The rendering layer is asked first. The base class gets what it declines, or everything but
    // frames when there is no owner image.
    if (TGIFFrameServices* services = Services(); services && services->AssignFrom(*this, source)) return;
    TGIFItem::Assign(source);
}

void TGIFSubImage::AssignTo(platform::TPersistent* dest) const {
    if (TGIFFrameServices* services = Services();
        services && services->AssignTo(const_cast<TGIFSubImage&>(*this), dest))
        return;
    TGIFItem::AssignTo(dest);
}

}  // namespace gif
