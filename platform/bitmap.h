// TBitmap: a device-independent picture in one of the platform pixel formats,
// with row access, a palette, BMP file I/O, transparency and a canvas.
//
// Pixels live in one block of rows, row 0 on top, each row laid out as the
// standard DIB row of the format and padded to a multiple of 4 bytes:
//   pf1bit/pf4bit  palette indices, leftmost pixel in the high bits
//   pf8bit         one palette index per byte
//   pf15bit        16-bit little-endian x:1 r:5 g:5 b:5
//   pf16bit        16-bit little-endian r:5 g:6 b:5
//   pf24bit        blue, green, red
//   pf32bit        blue, green, red, unused
//   pfDevice       the screen's format, which here is always 32 bits as above
// Indexed formats take their colour table from the palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"
#include "platform/palette.h"

namespace platform {

class TCanvas;

// Pixel memory. Large blocks come in huge pages where the system offers
// them: a fresh 4000x3000 picture then costs a few page faults, not
// thousands. Raises std::bad_alloc when memory runs out.
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* block) noexcept;

template <class T>
struct TPixelAllocator {
    using value_type = T;
    TPixelAllocator() = default;
    template <class U>
    TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { FreePixelMemory(p); }
    friend bool operator==(const TPixelAllocator&, const TPixelAllocator&) { return true; }
};
using TPixelStore = std::vector<std::uint8_t, TPixelAllocator<std::uint8_t>>;

enum class TPixelFormat : std::uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};
enum class TTransparentMode : std::uint8_t { tmAuto, tmFixed };
enum class TBitmapHandleType : std::uint8_t { bmDIB, bmDDB };

// Bits per pixel of a format (pfDevice: 32, pfCustom: 0).
int BitsPerPixelOf(TPixelFormat format);
// Row size in bytes, padded to 4: ((width * bpp + 31) & ~31) / 8.
int DibRowBytes(int width, int bitsPerPixel);

class TBitmap : public TGraphic {
public:
    TBitmap();
    // A white picture; indexed formats start with their default palette (see
    // SetPixelFormat). pfCustom raises EInvalidGraphic "Invalid pixel format".
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    // TPersistent. Assign takes a copy of another bitmap (pixels, format,
    // palette, transparency); nullptr empties this one. Other graphics are
    // asked to AssignTo this bitmap, which raises the conversion error when
    // they cannot.
    void Assign(const TPersistent* source) override;

    // TGraphic
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return width_ == 0 || height_ == 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int value) override { SetSize(value, height_); }
    void SetHeight(int value) override { SetSize(width_, value); }
    HPALETTE Palette() override;
    HPALETTE Palette() const;
    void SetPalette(HPALETTE palette) override;
    void SetTransparent(bool value) override;
    // BMP files (see bmp_io.h for what is read and written). A bad file
    // raises EInvalidGraphic "Bitmap image is not valid" and leaves the
    // bitmap unchanged.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // CF_BITMAP (a whole BMP file) and CF_DIB (info header, colour table and
    // bits) in; CF_BITMAP plus a copy of the palette out. Other formats and
    // a missing block raise EInvalidGraphic "Invalid clipboard format".
    void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette) override;
    void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) override;

    // Resizes, keeping the overlapping top-left part; new area is white (the
    // nearest palette entry to white in indexed formats). Negative sizes
    // count as 0. Each side is kept even when the other is 0 (the bitmap is
    // then Empty), so Width and Height can be set one after the other.
    void SetSize(int width, int height);
    // Replaces the picture with one of the size, format and palette given,
    // every byte 0 (no white fill), for a caller that writes all rows next.
    // Raises EOutOfMemory when the pixels cannot be had.
    void NewPicture(int width, int height, TPixelFormat format, HPALETTE palette);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format: indexed to true colour through
    // the palette, true colour to indexed by the exact nearest palette colour
    // (first of equals).
    // An indexed target keeps the bitmap's palette when it has 1..2^bpp
    // entries; otherwise it gets its default: black and white for 1 bit,
    // the 16 standard colours for 4 bits (black, maroon, green, olive, navy,
    // purple, teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua,
    // white), the halftone palette for 8. Indexed to indexed keeps the
    // indices when the palette is kept (indices beyond it become the entry
    // nearest black, as they read black), else maps by colour.
    // A true-colour target drops the palette of an indexed source (its
    // colours are in the pixels now) and keeps a palette set on a true-colour
    // source. pfDevice and pf32bit share their rows; switching between them
    // keeps the bytes.
    // pfCustom raises EInvalidGraphic "Invalid pixel format".
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return BitsPerPixelOf(format_); }
    TBitmapHandleType HandleType() const {
        return format_ == TPixelFormat::pfDevice ? TBitmapHandleType::bmDDB : TBitmapHandleType::bmDIB;
    }

    // Address of picture row `row` (0 = top); raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0..Height-1.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    int RowBytes() const { return rowBytes_; }
    // All rows, top first, RowBytes() apart.
    std::uint8_t* Bits() { return pixels_.data(); }
    const std::uint8_t* Bits() const { return pixels_.data(); }

    // Colour of one pixel as an RGB TColor (slow; for tests and odd jobs).
    TColor PixelColor(int x, int y) const;
    // The format's own value for a colour: a palette index in indexed
    // formats, the packed pixel otherwise.
    std::uint32_t ColorToPixelValue(TColor color) const;
    TColor PixelValueToColor(std::uint32_t value) const;

    // Transparency: when Transparent() is on, pixels of TransparentColor are
    // see-through when the bitmap is drawn. In tmAuto mode the colour is that
    // of the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode) {
        if (mode == transparentMode_) return;
        transparentMode_ = mode;
        Changed(this);
    }
    // A 1-bit mask of this bitmap's size: 1 where the pixel's colour equals
    // TransparentColor(), 0 elsewhere (all 0 when that is clNone); palette
    // black, white.
    std::unique_ptr<TBitmap> CreateMask() const;

    // The canvas that draws on this bitmap; made on first use.
    TCanvas& Canvas();
    bool HasCanvas() const { return canvas_ != nullptr; }

    // Releases pixels, palette and canvas state: an empty bitmap.
    void Clear();

private:
    void Allocate(int width, int height, TPixelFormat format);
    void CopyFrom(const TBitmap& other);

    int width_ = 0;
    int height_ = 0;
    int rowBytes_ = 0;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    TPixelStore pixels_;
    TLogicalPalette palette_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
    std::unique_ptr<TCanvas> canvas_;

    friend class TBitmapIO;
};

}  // namespace platform
