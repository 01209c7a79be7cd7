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

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"
#include "platform/palette.h"

namespace platform {

class TCanvas;

enum class TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TTransparentMode : std::uint8_t { tmAuto, tmFixed };
enum class TBitmapHandleType : std::uint8_t { bmDIB, bmDDB };

// Bits per pixel of a format (pfDevice: 32, pfCustom: 0).
int BitsPerPixelOf(TPixelFormat format);
// Row size in bytes, padded to 4: ((width * bpp + 31) & ~31) / 8.
int DibRowBytes(int width, int bitsPerPixel);

class TBitmap : public TGraphic {
public:
    TBitmap();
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
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(TClipboardFormat format, const TClipboardBlock* data, HPALETTE palette) override;
    void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) override;

    // Resizes, keeping the overlapping top-left part; new area is white (the
    // nearest palette entry to white in indexed formats). Negative sizes
    // count as 0.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format: indexed to true colour through
    // the palette, true colour to indexed by the nearest palette colour (a
    // default palette is chosen when there is none: black and white for 1
    // bit, the 16 standard colours for 4 bits, the halftone palette for 8).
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
    void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
    // A 1-bit mask of this bitmap's size: 1 where the pixel has the
    // transparent colour, 0 elsewhere; palette black, white.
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
    std::vector<std::uint8_t> pixels_;
    TLogicalPalette palette_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
    std::unique_ptr<TCanvas> canvas_;

    friend class TBitmapIO;
};

}  // namespace platform
