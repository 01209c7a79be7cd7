/*
 * Holds a picture as one block of padded rows and keeps size, row length, format and palette in
 * step with it. SetSize and NewPicture both get their block from Allocate; SetSize then copies the
 * overlap and paints the rest white, while NewPicture leaves zeros for its caller to overwrite.
 * Colours pass through ColorToPixelValue and PixelValueToColor, which read the current format and
 * palette, so both must be set before anything is painted. Public changes to the picture end in
 * Changed, whereas Allocate and CopyFrom leave that to their callers.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "platform/bitmap_nearest.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/rgb16.h"

namespace platform {

int BitsPerPixelOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        // 15-bit pixels still occupy two bytes each, so row sizes and offsets treat them as 16.
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pfDevice:
        case TPixelFormat::pf32bit: return 32;
        case TPixelFormat::pfCustom: return 0;
    }
    return 0;
}

// Rounds the bits up to a multiple of 32, then converts to bytes: 10 pixels of 24 bits are 240
// bits, 240 + 31 = 271 is cut to 256, which gives 32 bytes. The product is formed in 64 bits
// because width times depth can exceed an int.
int DibRowBytes(int width, int bitsPerPixel) {
    return static_cast<int>(((static_cast<std::int64_t>(width) * bitsPerPixel + 31) & ~std::int64_t{31}) / 8);
}

void* AllocatePixelMemory(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Only blocks of 4 MiB and up take this path. aligned_alloc wants a size that is a multiple of
    // the alignment, hence the rounding: 48,000,000 bytes become 23 pages of 2 MiB, 48,234,496
    // bytes.
    if (bytes >= 2 * kHugePage) {
        std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (!block) throw std::bad_alloc();
        madvise(block, rounded, MADV_HUGEPAGE);  // a hint; refusal is harmless
        return block;
    }
    // malloc(0) may return null, which would be mistaken for running out of memory, so at least
    // one byte is requested.
    void* block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

// free accepts blocks from both malloc and aligned_alloc, so the size need not be known here.
void FreePixelMemory(void* block) noexcept { std::free(block); }

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
    // Must come first: pfCustom counts as 0 bits and would otherwise pass the test for indexed
    // formats below.
    if (format == TPixelFormat::pfCustom) throw EInvalidGraphic(msg::InvalidPixelFormat);
    format_ = format;
    // Indexed pictures start with their format's default palette so that the
    // white fill below really is white.
    if (BitsPerPixelOf(format) <= 8) palette_ = DefaultPaletteFor(BitsPerPixelOf(format));
    SetSize(width, height);
}

// Defined here and not in the header, where TCanvas is only declared: destroying the unique_ptr to
// it needs the complete type.
TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    if (format == TPixelFormat::pfCustom) throw EInvalidGraphic(msg::InvalidPixelFormat);
    // A zero width keeps the height and the other way round, so that setting
    // Width and then Height one at a time works; such a bitmap is Empty.
    width = std::max(width, 0);
    height = std::max(height, 0);
    int rowBytes = DibRowBytes(width, BitsPerPixelOf(format));
    std::size_t total = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
    TPixelStore pixels;
    try {
        // resize also zeroes the bytes, which NewPicture relies on. Working on a local store means
        // that a failed allocation leaves the members describing the old picture.
        pixels.resize(total);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::OutOfMemory);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    format_ = format;
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    // The old pixels move into a temporary bitmap together with the layout needed to read them, so
    // both blocks exist during the copy. The palette stays behind in this bitmap, where the white
    // lookup needs it.
    TBitmap old;
    old.width_ = width_;
    old.height_ = height_;
    old.rowBytes_ = rowBytes_;
    old.format_ = format_;
    old.pixels_ = std::move(pixels_);
    Allocate(width, height, format_);
    // New pixels are white, as on a freshly made desktop bitmap.
    std::uint32_t white = ColorToPixelValue(clWhite);
    int bpp = BitsPerPixel();
    int keepW = std::min(width_, old.width_);
    int keepH = std::min(height_, old.height_);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = ScanLine(y);
        // Rows that existed before are painted only to the right of the kept part, new rows from
        // column 0.
        int from = y < keepH ? keepW : 0;
        if (y < keepH && keepW > 0)
            std::memcpy(row, old.pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(old.rowBytes_),
                        (static_cast<std::size_t>(keepW) * static_cast<std::size_t>(bpp) + 7) / 8);
        // The copy above works in whole bytes and may bring along bits of dropped or padding
        // pixels, so painting goes pixel by pixel. Growing a 4-bit row from 3 to 5 pixels copies
        // (12 + 7) / 8 = 2 bytes; x = 3 then replaces the low half of byte 1 and x = 4 the high
        // half of byte 2.
        for (int x = from; x < width_; ++x) {
            switch (bpp) {
                case 1: {
                    std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
                    row[x >> 3] = static_cast<std::uint8_t>(white ? row[x >> 3] | mask : row[x >> 3] & ~mask);
                    break;
                }
                case 4: {
                    std::uint8_t& b = row[x >> 1];
                    b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (white & 0x0F))
                                : static_cast<std::uint8_t>((b & 0x0F) | ((white & 0x0F) << 4));
                    break;
                }
                case 8: row[x] = static_cast<std::uint8_t>(white); break;
                case 16: PutLE16(row + 2 * x, white); break;
                case 24: PutLE24(row + 3 * x, white); break;
                case 32: std::memcpy(row + 4 * x, &white, 4); break;
                default: break;
            }
        }
    }
    Changed(this);
}

void TBitmap::NewPicture(int width, int height, TPixelFormat format, HPALETTE palette) {
    Allocate(width, height, format);
    // Allocate does not touch palette_, so a caller may pass this bitmap's own palette. A null one
    // leaves the bitmap without colours.
    palette_ = palette ? *palette : TLogicalPalette();
    SetPaletteModified(true);
    Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int row) {
    // Bits() has no such check; callers that step through the rows themselves must stay within
    // Height.
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes_);
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return pixels_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes_);
}

// Points at the member itself, not at a copy, so the result follows later palette changes and must
// not outlive the bitmap.
HPALETTE TBitmap::Palette() { return palette_.Count() > 0 ? &palette_ : nullptr; }
HPALETTE TBitmap::Palette() const { return palette_.Count() > 0 ? &palette_ : nullptr; }

void TBitmap::SetPalette(HPALETTE palette) {
    // Handing back the pointer that Palette() returned changes nothing and raises no change event.
    // Any other palette replaces the colours only; the pixel indices stay as they are.
    if (palette == &palette_) return;
    palette_ = palette ? *palette : TLogicalPalette();
    SetPaletteModified(true);
    Changed(this);
}

std::uint32_t TBitmap::ColorToPixelValue(TColor color) const {
    color = ColorToRGB(color);
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    switch (format_) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf4bit:
        case TPixelFormat::pf8bit:
            if (palette_.Count() == 0) {
                // No palette: grey levels by index, as an empty colour table reads.
                if (format_ == TPixelFormat::pf1bit) return (r + g + b) >= 384 ? 1u : 0u;
                return 0;
            }
            // An index beyond the format's range would be cut when stored: in a 4-bit picture,
            // entry 200 would end up as 200 & 15 = 8, an unrelated colour.
            if (palette_.Count() > (1 << BitsPerPixel())) {
                // Only the entries an index of this format can reach take part.
                std::vector<TPaletteEntry> reachable(palette_.Entries().begin(),
                                                     palette_.Entries().begin() + (1 << BitsPerPixel()));
                return static_cast<std::uint32_t>(TLogicalPalette(std::move(reachable)).NearestIndex(color));
            }
            return static_cast<std::uint32_t>(palette_.NearestIndex(color));
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit:
            return PackRgb16(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(g),
                             static_cast<std::uint32_t>(b), format_ == TPixelFormat::pf16bit);
        case TPixelFormat::pf24bit:
        case TPixelFormat::pf32bit:
        case TPixelFormat::pfDevice:
        // Blue sits in the low byte, so storing the value little-endian gives the blue, green, red
        // order of the rows: red 255, green 128, blue 0 is 0xFF8000, stored as 00 80 FF.
        case TPixelFormat::pfCustom: return static_cast<std::uint32_t>(b | (g << 8) | (r << 16));
    }
    return 0;
}

TColor TBitmap::PixelValueToColor(std::uint32_t v) const {
    switch (format_) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf4bit:
        case TPixelFormat::pf8bit:
            // Indices past the end of the palette are legal in the pixels and read as black.
            if (static_cast<int>(v) < palette_.Count()) {
                const TPaletteEntry& e = palette_[static_cast<int>(v)];
                return RGB(e.peRed, e.peGreen, e.peBlue);
            }
            if (format_ == TPixelFormat::pf1bit && palette_.Count() == 0) return v ? clWhite : clBlack;
            return clBlack;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: {
            const TRgb8 c = UnpackRgb16(v, format_ == TPixelFormat::pf16bit);
            return RGB(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b));
        }
        default: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
}

TColor TBitmap::PixelColor(int x, int y) const {
    // Unlike ScanLine, a position outside the picture is answered with clNone instead of an
    // exception.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
    const std::uint8_t* row = ScanLine(y);
    std::uint32_t v = 0;
    switch (BitsPerPixel()) {
        // The leftmost pixel is the highest bit: x = 10 lies in byte 1 and is shifted down by 7 -
        // 2 = 5.
        case 1: v = (row[x >> 3] >> (7 - (x & 7))) & 1u; break;
        case 4: v = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4); break;
        case 8: v = row[x]; break;
        case 16: v = ReadLE16(row + 2 * x); break;
        case 24: v = ReadLE24(row + 3 * x); break;
        // Reads three of the four bytes, so the unused one cannot affect the colour.
        case 32: v = ReadLE24(row + 4 * x); break;
        default: break;
    }
    return PixelValueToColor(v);
}

void TBitmap::SetTransparent(bool value) { TGraphic::SetTransparent(value); }

TColor TBitmap::TransparentColor() const {
    // Fixed mode with clDefault as its colour falls through to the automatic choice.
    if (transparentMode_ == TTransparentMode::tmFixed && transparentColor_ != clDefault) return transparentColor_;
    if (Empty()) return clDefault;
    return PixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    // Setting clDefault is the way back to automatic mode; any other colour fixes it.
    transparentMode_ = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    Changed(this);
}

TCanvas& TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

void TBitmap::Clear() {
    pixels_.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back. The pixel
    // format and the transparency settings survive.
    pixels_.shrink_to_fit();
    width_ = height_ = rowBytes_ = 0;
    palette_ = TLogicalPalette();
    Changed(this);
}

void TBitmap::CopyFrom(const TBitmap& other) {
    // The vector's own copy goes byte by byte through the allocator; one
    // block copy is several times faster on large pictures. The storage is
    // had first, so a failure leaves this bitmap as it was.
    if (pixels_.size() != other.pixels_.size()) {
        TPixelStore pixels;
        try {
            pixels.resize(other.pixels_.size());
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(msg::OutOfMemory);
        }
        pixels_ = std::move(pixels);
    }
    if (!pixels_.empty()) std::memcpy(pixels_.data(), other.pixels_.data(), pixels_.size());
    width_ = other.width_;
    height_ = other.height_;
    rowBytes_ = other.rowBytes_;
    format_ = other.format_;
    palette_ = other.palette_;
    transparent_ = other.transparent_;
    transparentColor_ = other.transparentColor_;
    transparentMode_ = other.transparentMode_;
}

void TBitmap::Assign(const TPersistent* source) {
    // Without this return the bitmap would be copied onto itself and report a change that did not
    // happen.
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (auto* bmp = dynamic_cast<const TBitmap*>(source)) {
        CopyFrom(*bmp);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    TRect src{0, 0, width_, height_};
    if (Transparent()) {
        // The mask is built afresh for each drawing, so it reflects the current pixels and
        // transparent colour.
        auto mask = CreateMask();
        canvas.MaskedStretchBlt(rect, *this, src, *mask, TPoint{0, 0});
    } else {
        canvas.StretchBlt(rect, *this, src, canvas.CopyMode);
    }
}

}  // namespace platform
