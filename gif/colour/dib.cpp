/*
 * Computes row sizes and bit depths, converts bitmaps for reading, and assembles a whole BMP file
 * in memory for writing. The writer allocates its block on the first RowAddress call, the caller
 * fills the rows in place, and Finish completes the file header and streams the block into the
 * target. A non-null pixelBlock_ is the sign that a DIB exists, and it alone decides whether
 * Finish touches the target.
 */
#include "gif/colour/dib.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "gif/colour/colour_messages.h"
#include "gif/colour/gif_error.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/stream.h"

namespace gif {

using platform::TPixelFormat;

namespace {
constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;
// An 8-bit picture reserves the full table of 256 four-byte entries whatever its palette holds, so
// its info block is 40 + 1024 = 1064 bytes.
constexpr std::int32_t kInfoBlockSize8 = kInfoHeaderSize + 256 * 4;
}  // namespace

std::int64_t BytesPerRow(int pixels, int bitsPerPixel, int alignmentBits) {
    // Clearing the lowest set bit leaves zero only for a power of two, which the rounding mask
    // below depends on.
    if (alignmentBits <= 0 || (alignmentBits & (alignmentBits - 1)) != 0) RaiseGifError(colourmsg::InvalidAlignment);
    if (pixels <= 0 || bitsPerPixel <= 0) return 0;
    // Adding alignment - 1 and masking rounds up. Five 24-bit pixels aligned to 32 bits: 120 + 31
    // = 151, masked to 128, gives 16 bytes.
    const std::int64_t bits = static_cast<std::int64_t>(pixels) * bitsPerPixel + (alignmentBits - 1);
    return (bits & ~static_cast<std::int64_t>(alignmentBits - 1)) / 8;
}

int BitsPerPixelForColors(std::int64_t count) {
    if (count <= 0) return 0;
    // Starting at 1 gives a single colour one bit. For 5 colours the powers 2 and 4 are too small
    // and 8 suffices, so the answer is 3.
    int bits = 1;
    while ((std::int64_t{1} << bits) < count) ++bits;
    return bits;
}

TPixelFormat GetBitmapFormat(const platform::TBitmap& bitmap) { return bitmap.PixelFormat(); }

void SetBitmapFormat(platform::TBitmap& bitmap, TPixelFormat format) { bitmap.SetPixelFormat(format); }

TDIBReader::TDIBReader(platform::TBitmap& bitmap, TPixelFormat format) : TDIB(bitmap, format) {
    // Converting to the format the bitmap already has changes nothing.
    if (GetBitmapFormat(bitmap) != format) SetBitmapFormat(bitmap, format);
}

std::uint8_t* TDIBReader::RowAddress(int row) { return target_.ScanLine(row); }

TDIBWriter::TDIBWriter(platform::TBitmap& bitmap, TPixelFormat format, int width, int height,
                       platform::HPALETTE palette)
    : TDIB(bitmap, format), sourcePalette_(palette), dibHeight_(height), dibWidth_(width) {
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit)
        RaiseGifError(colourmsg::UnsupportedPixelFormat);
    // Negative sizes would mean a top-down or mirrored DIB that no caller
    // makes; refusing them keeps every row computation in range.
    if (width <= 0 || height <= 0) RaiseGifError(colourmsg::InvalidDimensions);
}

// Also runs while an exception unwinds, so a half-filled picture is still handed over, with the
// unwritten rows zero.
TDIBWriter::~TDIBWriter() {
    try {
        Finish();
    } catch (...) {
        // A destructor cannot pass the failure on; Finish() reports it.
    }
    ReleaseDib();
}

void TDIBWriter::EnsureDib() {
    if (!pixelBlock_) AllocateDib();
}

std::uint8_t* TDIBWriter::RowAddress(int row) {
    EnsureDib();
    if (!pixelBlock_) RaiseGifError(colourmsg::NoDIB);
    // Row 0 is the last row in memory: with a height of 3 it starts 2 * rowSize_ into the pixels,
    // and row 2 starts at 0.
    if (row < 0 || row >= dibHeight_) throw platform::EInvalidGraphicOperation(platform::msg::ScanLineOutOfRange);
    // Rows are stored bottom-up.
    return pixelBlock_ + static_cast<std::ptrdiff_t>(dibHeight_ - 1 - row) * rowSize_;
}

// Calling this directly drops any current DIB, so row pointers obtained earlier become invalid.
// The members are set only after the new block is complete.
void TDIBWriter::AllocateDib() {
    ReleaseDib();
    try {
        const bool indexed = format_ == TPixelFormat::pf8bit;
        const int bpp = indexed ? 8 : 24;
        const std::int32_t infoSize = indexed ? kInfoBlockSize8 : kInfoHeaderSize;
        const std::int64_t rowSize = BytesPerRow(dibWidth_, bpp, 32);
        const std::int64_t pixelSize = rowSize * dibHeight_;
        // The BMP header keeps 32-bit sizes; a bigger picture cannot be handed over.
        if (pixelSize > std::numeric_limits<std::int32_t>::max() - kFileHeaderSize - infoSize)
            throw platform::EOutOfMemory(colourmsg::DibAllocFailed);

        // One zeroed block holds the BMP file header, the info block and the
        // pixels, so the hand-over needs no copy. Zeroing keeps rows a caller
        // never wrote from exposing stale memory.
        platform::TPixelStore file;
        try {
            file.resize(static_cast<std::size_t>(kFileHeaderSize + infoSize + pixelSize));
        } catch (const std::bad_alloc&) {
            throw platform::EOutOfMemory(colourmsg::DibAllocFailed);
        }
        std::uint8_t* info = file.data() + kFileHeaderSize;
        platform::PutLE32(info + 0, kInfoHeaderSize);
        platform::PutLE32(info + 4, static_cast<std::uint32_t>(dibWidth_));
        // A positive height declares the rows bottom-up, which must agree with the arithmetic in
        // RowAddress.
        platform::PutLE32(info + 8, static_cast<std::uint32_t>(dibHeight_));
        platform::PutLE16(info + 12, 1);
        platform::PutLE16(info + 14, static_cast<std::uint32_t>(bpp));
        if (indexed) {
            int count = std::min(platform::GetPaletteEntryCount(sourcePalette_), 256);
            platform::TPaletteEntry entries[256];
            count = count > 0 ? platform::GetPaletteEntries(sourcePalette_, 0, count, entries) : 0;
            std::uint8_t* table = info + kInfoHeaderSize;
            // The file stores blue, green, red and a reserved byte; the reserved byte and the
            // entries past count stay zero.
            for (int i = 0; i < count; ++i) {
                table[i * 4 + 0] = entries[i].peBlue;
                table[i * 4 + 1] = entries[i].peGreen;
                table[i * 4 + 2] = entries[i].peRed;
            }
            // The declared table length must be 256 to match the space reserved, because the
            // pixels follow the full table. The palette's real count goes into the field for
            // important colours.
            platform::PutLE32(info + 32, 256);
            platform::PutLE32(info + 36, static_cast<std::uint32_t>(count));
        }
        file_ = std::move(file);
        infoBlockSize_ = infoSize;
        pixelBlockSize_ = static_cast<std::int32_t>(pixelSize);
        rowSize_ = static_cast<int>(rowSize);
        // The pointers are taken from file_ after the move, so that they address the block the
        // writer now owns.
        infoBlock_ = file_.data() + kFileHeaderSize;
        pixelBlock_ = infoBlock_ + infoSize;
    } catch (...) {
        ReleaseDib();
        throw;
    }
}

void TDIBWriter::ReleaseDib() {
    file_ = {};
    infoBlock_ = nullptr;
    pixelBlock_ = nullptr;
    infoBlockSize_ = 0;
    pixelBlockSize_ = 0;
}

void TDIBWriter::StoreIntoBitmap() {
    if (!pixelBlock_) RaiseGifError(colourmsg::NoDIB);
    // A 10 x 10 picture of 8 bits has 12-byte rows and 120 pixel bytes: the total is 14 + 1064 +
    // 120 = 1198, and the pixels start at 1078.
    const std::uint32_t total = static_cast<std::uint32_t>(kFileHeaderSize + infoBlockSize_ + pixelBlockSize_);
    std::uint8_t* header = file_.data();
    header[0] = 'B';
    header[1] = 'M';
    platform::PutLE32(header + 2, total);
    platform::PutLE32(header + 6, 0);
    platform::PutLE32(header + 10, static_cast<std::uint32_t>(kFileHeaderSize + infoBlockSize_));
    // The DIB is gone afterwards whether or not loading works.
    platform::TPixelStore file = std::move(file_);
    // The local block keeps the bytes alive for the stream while the members are already cleared.
    // If loading throws, a later Finish or the destructor finds no DIB and does not try again.
    ReleaseDib();
    platform::TReadOnlyMemoryStream stream(file.data(), file.size());
    target_.LoadFromStream(stream);
}

// A second call does nothing. Asking for a row after this starts a new, zeroed DIB.
void TDIBWriter::Finish() {
    if (pixelBlock_) StoreIntoBitmap();
    ReleaseDib();
}

}  // namespace gif
