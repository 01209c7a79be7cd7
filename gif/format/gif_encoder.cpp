/*
 * Turns the pixels of a frame into GIF image data: a derived encoder produces codes, the base
 * packs them into bytes, and the writer cuts the bytes into length-prefixed sub-blocks for the
 * target stream. EncodeFrame sets up the code sizes, markers and row state before EncodePixels
 * runs, then adds the end code and the zero terminator.
 */
#include "gif/format/gif_encoder.h"

#include <algorithm>
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_messages.h"
#include "platform/exceptions.h"

namespace gif {

// ---- TGIFStream

std::int64_t TGIFStream::Read(void*, std::int64_t) {
    throw platform::EStreamError(platform::msg::InvalidStreamOperation);
}

std::int64_t TGIFStream::Write(const void*, std::int64_t) {
    throw platform::EStreamError(platform::msg::InvalidStreamOperation);
}

std::int64_t TGIFStream::Seek(std::int64_t, platform::TSeekOrigin) {
    throw platform::EStreamError(platform::msg::InvalidStreamOperation);
}

// ---- TGIFWriter

TGIFWriter::~TGIFWriter() {
    if (!SubBlockPending) return;
    try {
        FlushSubBlock();
    } catch (...) {
        // Destruction runs while another error passes; that one is reported.
    }
}

std::int64_t TGIFWriter::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    auto bytes = static_cast<const std::uint8_t*>(buffer);
    std::int64_t left = count;
    while (left > 0) {
        SubBlockPending = true;
        // Byte 0 is kept for the length, so an empty buffer takes 255: of 300 bytes, 255 go out as
        // one block and 45 stay pending.
        std::int64_t take = std::min<std::int64_t>(left, 256 - BufferedBytes);
        std::memcpy(SubBlockBuffer + BufferedBytes, bytes, static_cast<std::size_t>(take));
        BufferedBytes += static_cast<std::int32_t>(take);
        bytes += take;
        left -= take;
        if (BufferedBytes >= 256) FlushSubBlock();
    }
    return count;
}

// Callers make sure something is pending: with an empty buffer this would write a zero length,
// which a reader takes for the terminator.
void TGIFWriter::FlushSubBlock() {
    if (BufferedBytes <= 0) return;
    SubBlockBuffer[0] = static_cast<std::uint8_t>(BufferedBytes - 1);
    TargetStream->WriteBuffer(SubBlockBuffer, BufferedBytes);
    BufferedBytes = 1;
    SubBlockPending = false;
}

// ---- TGIFEncoder

TGIFEncoder::~TGIFEncoder() = default;

void TGIFEncoder::RaiseColorError() { RaiseGifError(gifmsg::ColorNotInTable); }

void TGIFEncoder::EncodeFrame(platform::TStream& target, int bitsPerPixel, int width, int height, bool interlaced,
                              const std::uint8_t* pixels, int colorCount) {
    // Codes are at most 12 bits and pixels one byte.
    if (bitsPerPixel > 8) RaiseGifError(gifmsg::BadBitsPerPixel);
    TargetStream = &target;
    FrameWidth = width;
    FrameHeight = height;
    Interlaced = interlaced;
    PixelData = pixels;
    RootBits = static_cast<std::uint8_t>(std::max(bitsPerPixel, 2));
    // A value at or above the clear code would be read back as a control code.
    ColorBound = std::min(colorCount, 1 << RootBits);

    // For 1 bit per pixel RootBits is 2: codes start at 3 bits with a ceiling of 7, clear is 4,
    // end is 5 and the first free code is 6.
    InitialCodeSize = RootBits + 1;
    target.WriteByte(RootBits);

    CodeSize = InitialCodeSize;
    CodeCeiling = CodeLimit(CodeSize);
    ClearMarker = static_cast<std::int16_t>(1 << RootBits);
    EndMarker = static_cast<std::int16_t>(ClearMarker + 1);
    FirstFreeCode = static_cast<std::int16_t>(ClearMarker + 2);
    BitBucket = 0;
    BucketBits = 0;

    // An interlaced frame is counted row by row and refilled by NextInterlacedRow; a straight one
    // is a single run.
    PixelsLeft = interlaced ? width : static_cast<std::int64_t>(width) * height;
    CurrentRow = 0;
    InterlacePass = 0;

    SubBlocks = std::make_unique<TGIFWriter>(&target);
    SubBlocks->WarningHandler = WarningHandler;
    try {
        if (pixels && width > 0 && height > 0) EncodePixels();
        // The end code also drains the bits left in the bucket, so it has to come before the
        // flush.
        EmitCode(EndMarker);
        if (SubBlocks->SubBlockPending) SubBlocks->FlushSubBlock();
    } catch (...) {
        SubBlocks.reset();
        throw;
    }
    SubBlocks.reset();
    target.WriteByte(0);
}

void TGIFEncoder::EmitCode(int code) { PackCode(code); }

void TGIFEncoder::EmitClear() {
    ClearPending = true;
    EmitCode(ClearMarker);
}

bool TGIFEncoder::NextInterlacedRow() {
    static constexpr int kStep[4] = {8, 8, 4, 2};
    static constexpr int kFirst[4] = {0, 4, 2, 1};
    PixelsLeft = FrameWidth;
    // A frame 5 rows high is visited as 0, 4, 2, 1, 3: each step past the last row moves on to the
    // next pass.
    CurrentRow += kStep[InterlacePass];
    // Passes whose first row is outside a short frame are skipped.
    while (CurrentRow >= FrameHeight) {
        if (++InterlacePass > 3) return false;
        CurrentRow = kFirst[InterlacePass];
    }
    CurrentPixel = PixelData + static_cast<std::size_t>(CurrentRow) * static_cast<std::size_t>(FrameWidth);
    return true;
}

}  // namespace gif
