// Row access to platform bitmap pixels: a reader that converts a bitmap to a
// chosen format and hands out its rows, and a writer that builds an 8- or
// 24-bit DIB in memory and gives it to a bitmap in one piece (as a BMP).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"
#include "platform/object.h"
#include "platform/palette.h"

namespace gif {

// One DIB colour-table entry, byte for byte as on disk.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// Bytes in a row of `pixels` pixels, padded to alignmentBits (a power of two;
// anything else raises GIFException). Negative counts give 0.
std::int64_t BytesPerRow(int pixels, int bitsPerPixel, int alignmentBits);

// Smallest b >= 1 with 2^b >= count; 0 for a count of 0 or less.
int BitsPerPixelForColors(std::int64_t count);

platform::TPixelFormat GetBitmapFormat(const platform::TBitmap& bitmap);
// Converts the bitmap's pixels to the format.
void SetBitmapFormat(platform::TBitmap& bitmap, platform::TPixelFormat format);

class TDIB : public platform::TObject {
public:
    TDIB(platform::TBitmap& target, platform::TPixelFormat format) : target_(target), format_(format) {}
    const char* ClassName() const override { return "TDIB"; }

    // First byte of picture row `row`, row 0 at the top.
    virtual std::uint8_t* RowAddress(int row) = 0;

    platform::TBitmap& Target() const { return target_; }
    platform::TPixelFormat Format() const { return format_; }

protected:
    platform::TBitmap& target_;
    platform::TPixelFormat format_;
};

// Converts the bitmap in place to `format` (it stays converted) and reads
// its rows in that format's standard DIB layout.
class TDIBReader : public TDIB {
public:
    TDIBReader(platform::TBitmap& bitmap, platform::TPixelFormat format);
    const char* ClassName() const override { return "TDIBReader"; }
    std::uint8_t* RowAddress(int row) override;
    int Width() const { return target_.Width(); }
    int Height() const { return target_.Height(); }
};

// Builds an 8-bit (palette indices) or 24-bit (blue, green, red) picture row
// by row. The target receives it when Finish() runs or the writer is
// destroyed, and only if a row was ever requested; before that the target is
// untouched. Call Finish() to see failures of the hand-over: the destructor
// cannot pass them on and drops them.
class TDIBWriter : public TDIB {
public:
    // Raises GIFException "Unsupported PixelFormat" unless format is 8 or 24
    // bits, then "Invalid image dimensions" unless both sizes are positive.
    TDIBWriter(platform::TBitmap& bitmap, platform::TPixelFormat format, int width, int height,
               platform::HPALETTE palette);
    ~TDIBWriter() override;
    TDIBWriter(const TDIBWriter&) = delete;
    TDIBWriter& operator=(const TDIBWriter&) = delete;
    const char* ClassName() const override { return "TDIBWriter"; }

    // Allocates the DIB on first use. Rows outside 0..height-1 raise
    // EInvalidGraphicOperation "Scan line index out of range".
    std::uint8_t* RowAddress(int row) override;

    // Hands the DIB to the target (when one was allocated) and releases it.
    void Finish();

    void AllocateDib();
    void ReleaseDib();
    // Loads the DIB into the target through a BMP byte stream.
    void StoreIntoBitmap();

    bool HasDib() const { return pixelBlock_ != nullptr; }
    // The header and colour table (nullptr before allocation).
    const std::uint8_t* InfoBlock() const { return infoBlock_; }
    std::int32_t InfoBlockSize() const { return infoBlockSize_; }
    std::int32_t PixelBlockSize() const { return pixelBlockSize_; }
    int RowSize() const { return rowSize_; }
    std::int32_t DibWidth() const { return dibWidth_; }
    std::int32_t DibHeight() const { return dibHeight_; }

private:
    void EnsureDib();

    // BMP file header, info block and pixel block in one allocation, from
    // the platform's pixel memory (few page faults on big pictures).
    platform::TPixelStore file_;
    std::uint8_t* infoBlock_ = nullptr;
    std::uint8_t* pixelBlock_ = nullptr;
    std::int32_t infoBlockSize_ = 0;
    std::int32_t pixelBlockSize_ = 0;
    platform::HPALETTE sourcePalette_;
    std::int32_t dibHeight_;
    std::int32_t dibWidth_;
    int rowSize_ = 0;
};

}  // namespace gif
