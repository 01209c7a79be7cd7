/*
 * Reads .ico data into a pair of bitmaps, colour and 1-bit mask, and keeps the raw bytes beside
 * them. LoadFromStream hands the rest of the stream to Decode, which lets ChooseImage pick a
 * directory entry and then unpacks that image's header, palette, colour rows and mask rows. The
 * members data_, color_ and mask_ are replaced together once decoding has succeeded, so Draw can
 * count on a mask whenever there is a colour bitmap. Saving writes the kept bytes back and does
 * not encode the bitmaps again.
 */
#include "platform/icon.h"
#include "platform/picture_limits.h"

#include <cstring>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/stream.h"

namespace platform {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(msg::InvalidIcon); }

// Bounds-checked little-endian reads from the file's bytes.
class Bytes {
public:
    explicit Bytes(const std::vector<std::uint8_t>& data) : data_(data) {}
    std::uint64_t Size() const { return data_.size(); }
    // Tests the offset before subtracting, so a huge count cannot wrap a sum: with 100 bytes,
    // offset 98 and count 4, the test 4 > 2 refuses the read.
    void Need(std::uint64_t offset, std::uint64_t count) const {
        if (offset > data_.size() || count > data_.size() - offset) InvalidIcon();
    }
    std::uint8_t U8(std::uint64_t at) const {
        Need(at, 1);
        return data_[at];
    }
    std::uint16_t U16(std::uint64_t at) const {
        Need(at, 2);
        return ReadLE16(data_.data() + at);
    }
    std::uint32_t U32(std::uint64_t at) const {
        Need(at, 4);
        return ReadLE32(data_.data() + at);
    }
    // Makes no check of its own: the caller must already have shown that the range it reads lies
    // inside the file.
    const std::uint8_t* At(std::uint64_t at) const { return data_.data() + at; }

private:
    const std::vector<std::uint8_t>& data_;
};

struct DirEntry {
    std::uint64_t area;
    std::uint32_t size;
    std::uint32_t offset;
};

// Needs an entry already known to lie inside the file, since it compares the first 8 bytes
// directly.
bool IsPng(const Bytes& b, const DirEntry& e) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return e.size >= 8 && std::memcmp(b.At(e.offset), signature, 8) == 0;
}

// The largest bitmap image in range; PNG images are passed over.
DirEntry ChooseImage(const Bytes& b) {
    // The second word is the file type: 1 is an icon, while a cursor file carries 2 and is refused
    // here.
    if (b.U16(0) != 0 || b.U16(2) != 1) InvalidIcon();
    int count = b.U16(4);
    if (count == 0) InvalidIcon();
    b.Need(6, static_cast<std::uint64_t>(count) * 16);
    bool found = false;
    DirEntry best{};
    for (int i = 0; i < count; ++i) {
        std::uint64_t at = 6 + static_cast<std::uint64_t>(i) * 16;
        // A side is stored in one byte, so 256 is written as 0; an entry of 0 by 0 gets the area
        // 65536.
        int w = b.U8(at) ? b.U8(at) : 256;
        int h = b.U8(at + 1) ? b.U8(at + 1) : 256;
        DirEntry e{static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), b.U32(at + 8), b.U32(at + 12)};
        // An entry reaching past the file is skipped, not fatal, so another one can still be used.
        // This has to come before IsPng, which reads the image's bytes.
        if (e.offset > b.Size() || e.size > b.Size() - e.offset) continue;
        if (IsPng(b, e)) continue;
        if (!found || e.area > best.area) {
            best = e;
            found = true;
        }
    }
    if (!found) InvalidIcon();
    return best;
}

void Decode(const std::vector<std::uint8_t>& data, std::unique_ptr<TBitmap>& colorOut,
            std::unique_ptr<TBitmap>& maskOut) {
    Bytes b(data);
    DirEntry e = ChooseImage(b);
    std::uint64_t base = e.offset;
    std::uint64_t end = base + e.size;
    std::uint32_t headerSize = b.U32(base);
    // The fields read below end before byte 36, so a header of at least 40 bytes that fits in the
    // entry covers them.
    if (headerSize < 40 || headerSize > e.size) InvalidIcon();
    std::int32_t width = static_cast<std::int32_t>(b.U32(base + 4));
    std::int32_t doubleHeight = static_cast<std::int32_t>(b.U32(base + 8));
    int bpp = b.U16(base + 14);
    std::uint32_t compression = b.U32(base + 16);
    std::uint32_t colorsUsed = b.U32(base + 32);
    // The height counts the colour rows and the mask rows.
    std::int32_t height = doubleHeight / 2;
    // A negative height, which marks top-down rows in a bitmap header, fails here too, so the row
    // loop can assume bottom-up order.
    if (width < 1 || width > MaxIconSide || height < 1 || height > MaxIconSide) InvalidIcon();
    CheckPicturePixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (compression != 0) InvalidIcon();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) InvalidIcon();
    if (colorsUsed > 256) InvalidIcon();
    std::uint32_t paletteCount = colorsUsed;
    if (bpp <= 8) {
        std::uint32_t full = 1u << bpp;
        // Zero colours used means a full table, 16 entries at 4 bits. At 24 or 32 bits a table may
        // still be declared; its entries are then only stepped over to reach the pixels.
        if (paletteCount == 0) paletteCount = full;
        if (paletteCount > full) InvalidIcon();
    }
    std::uint64_t paletteAt = base + headerSize;
    std::uint64_t xorRow = static_cast<std::uint64_t>(DibRowBytes(width, bpp));
    std::uint64_t andRow = static_cast<std::uint64_t>(DibRowBytes(width, 1));
    // For 32 by 32 at 4 bits: 40 header bytes, 64 of palette, 32 colour rows of 16 and 32 mask
    // rows of 4 make 744 bytes.
    std::uint64_t xorAt = paletteAt + std::uint64_t{paletteCount} * 4;
    std::uint64_t andAt = xorAt + xorRow * static_cast<std::uint64_t>(height);
    if (andAt > end) InvalidIcon();
    bool hasMask = andAt + andRow * static_cast<std::uint64_t>(height) <= end;
    if (!hasMask && bpp != 32) InvalidIcon();

    TPixelFormat format = bpp == 1   ? TPixelFormat::pf1bit
                          : bpp == 4 ? TPixelFormat::pf4bit
                          : bpp == 8 ? TPixelFormat::pf8bit
                                     : TPixelFormat::pf24bit;
    auto color = std::make_unique<TBitmap>(width, height, format);
    if (bpp <= 8) {
        std::vector<TPaletteEntry> entries(paletteCount);
        for (std::uint32_t i = 0; i < paletteCount; ++i) {
            const std::uint8_t* p = b.At(paletteAt + 4 * i);
            entries[i] = TPaletteEntry{p[2], p[1], p[0], 0};
        }
        UniquePalette palette = CreatePalette(entries);
        color->SetPalette(palette.get());
    }
    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    UniquePalette blackWhite = CreatePalette({TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}});
    mask->SetPalette(blackWhite.get());

    // Rows are stored bottom-up.
    for (int y = 0; y < height; ++y) {
        std::uint64_t fileRow = static_cast<std::uint64_t>(height - 1 - y);
        const std::uint8_t* src = b.At(xorAt + fileRow * xorRow);
        std::uint8_t* dst = color->ScanLine(y);
        std::uint8_t* maskRow = mask->ScanLine(y);
        // Without mask rows all pixels start opaque, and the alpha test below sets the transparent
        // bits.
        if (hasMask)
            std::memcpy(maskRow, b.At(andAt + fileRow * andRow), static_cast<std::size_t>(andRow));
        else
            std::memset(maskRow, 0, static_cast<std::size_t>(andRow));
        if (bpp == 32) {
            for (int x = 0; x < width; ++x) {
                std::memcpy(dst + 3 * x, src + 4 * x, 3);
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Alpha values
                // 1 to 255 leave the mask bit as it was.
                if (src[4 * x + 3] == 0) maskRow[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(xorRow));
        }
    }
    // Handed over once all rows are done, so an exception before this point leaves the outputs as
    // they were.
    colorOut = std::move(color);
    maskOut = std::move(mask);
}

std::unique_ptr<TBitmap> CopyOf(const TBitmap* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(source);
    return copy;
}

}  // namespace

TIcon::TIcon() = default;
// Defined here, where TBitmap is a complete type, because destroying the unique_ptr members needs
// it.
TIcon::~TIcon() = default;

bool TIcon::Empty() const { return !color_ || color_->Empty(); }
int TIcon::Width() const { return color_ ? color_->Width() : 0; }
int TIcon::Height() const { return color_ ? color_->Height() : 0; }

void TIcon::SetWidth(int value) {
    // Setting the current value is accepted, which for an icon without a bitmap is 0.
    if (value != Width()) throw EInvalidGraphicOperation(msg::ChangeIconSize);
}

void TIcon::SetHeight(int value) {
    if (value != Height()) throw EInvalidGraphicOperation(msg::ChangeIconSize);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    canvas.MaskedStretchBlt(rect, *color_, TRect{0, 0, color_->Width(), color_->Height()}, *mask_, TPoint{0, 0});
}

void TIcon::LoadFromStream(TStream& stream) {
    std::int64_t remaining = stream.Size() - stream.Position();
    std::vector<std::uint8_t> data;
    if (remaining > 0) {
        // An icon of MaxIconSide squared at 32 bits with its directory is far
        // below this; anything longer is not an icon we could read.
        if (remaining > (std::int64_t{64} << 20)) InvalidIcon();
        data.resize(static_cast<std::size_t>(remaining));
        stream.ReadBuffer(data.data(), remaining);
    }
    std::unique_ptr<TBitmap> color;
    std::unique_ptr<TBitmap> mask;
    // An empty data vector fails in here at the first header read. The bytes are moved into data_
    // only afterwards because Decode still reads them.
    Decode(data, color, mask);
    data_ = std::move(data);
    color_ = std::move(color);
    mask_ = std::move(mask);
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream) {
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

bool TIcon::GetIconInfo(TIconInfo& info) const {
    if (Empty()) return false;
    info.Color = CopyOf(color_.get());
    info.Mask = CopyOf(mask_.get());
    return true;
}

void TIcon::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        data_.clear();
        color_.reset();
        mask_.reset();
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<const TIcon*>(source)) {
        // Both copies are made before any member changes, so a failure while copying a bitmap
        // leaves this icon intact.
        auto color = CopyOf(icon->color_.get());
        auto mask = CopyOf(icon->mask_.get());
        data_ = icon->data_;
        color_ = std::move(color);
        mask_ = std::move(mask);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

}  // namespace platform
