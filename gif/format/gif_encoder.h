// Frame-data encoding: the sub-block writer and the base of the LZW and
// run-length encoders (pixel walk, code packing, frame framing).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "gif/format/gif_messages.h"
#include "gif/format/gif_warning.h"
#include "platform/stream.h"

namespace gif {

// Eight bytes of packed codes, least significant first: the encoders store a
// whole bit bucket and move on by the bytes it filled.
inline void StorePackedBytes(std::uint8_t* at, std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &bits, 8);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// A write-only byte stream in front of a target stream. Reading, seeking and
// size or position queries raise EStreamError "Invalid stream operation".
class TGIFStream : public platform::TStream {
public:
    explicit TGIFStream(platform::TStream* target) : TargetStream(target) {}
    const char* ClassName() const override { return "TGIFStream"; }

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;

    TGIFWarning WarningHandler;
    platform::TStream* TargetStream = nullptr;  // not owned
    std::function<void(platform::TObject* sender)> ProgressHandler;
    // Byte 0 is the length of the sub-block, bytes 1..255 its data.
    std::uint8_t SubBlockBuffer[256] = {};
    // Used bytes including the length byte; 1 when empty.
    std::int32_t BufferedBytes = 1;
};

// Cuts everything written into data sub-blocks of at most 255 bytes; never
// writes an empty one (the frame's terminator is written by the encoder).
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(platform::TStream* target) : TGIFStream(target) {}
    // Flushes a pending sub-block; a failing write is dropped here (an error
    // is already passing), EncodeFrame flushes explicitly on the normal path.
    ~TGIFWriter() override;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;
    const char* ClassName() const override { return "TGIFWriter"; }

    std::int64_t Write(const void* buffer, std::int64_t count) override;
    void FlushSubBlock();
    void PutByte(std::uint8_t b) {
        SubBlockPending = true;
        SubBlockBuffer[BufferedBytes++] = b;
        if (BufferedBytes >= 256) FlushSubBlock();
    }

    bool SubBlockPending = false;
};

// Base of the frame encoders: walks the pixels (rows in interlace order when
// asked), packs codes least significant bit first and frames the data with
// the minimum code size byte, the end code and the 0x00 terminator.
class TGIFEncoder : public platform::TObject {
public:
    TGIFEncoder() = default;
    TGIFEncoder(const TGIFEncoder&) = delete;
    TGIFEncoder& operator=(const TGIFEncoder&) = delete;
    ~TGIFEncoder() override;
    const char* ClassName() const override { return "TGIFEncoder"; }

    // Writes one frame's image data to target. Bits per pixel below 2 count
    // as 2; above 8 raises GIFException "Invalid number of bits per pixel".
    // A pixel not below colorCount (or not below 2 to the power of the bits,
    // which is where the clear code sits) raises "Color not in color table";
    // bytes written before stay in target.
    void EncodeFrame(platform::TStream& target, int bitsPerPixel, int width, int height, bool interlaced,
                     const std::uint8_t* pixels, int colorCount);

    static std::int16_t CodeLimit(int bits) { return static_cast<std::int16_t>((1 << bits) - 1); }

    virtual void EmitCode(int code);
    virtual void EmitClear();

    TGIFWarning WarningHandler;
    std::int32_t ColorBound = 0;
    std::uint8_t RootBits = 0;
    platform::TStream* TargetStream = nullptr;
    std::int32_t FrameWidth = 0;
    std::int32_t FrameHeight = 0;
    bool Interlaced = false;
    const std::uint8_t* PixelData = nullptr;
    std::unique_ptr<TGIFWriter> SubBlocks;
    std::uint32_t BitBucket = 0;
    std::int32_t BucketBits = 0;
    bool ClearPending = false;
    std::int32_t CodeSize = 0;
    std::int32_t InitialCodeSize = 0;
    std::int16_t CodeCeiling = 0;
    std::int16_t ClearMarker = 0;
    std::int16_t EndMarker = 0;
    std::int16_t FirstFreeCode = 0;
    const std::uint8_t* CurrentPixel = nullptr;
    // 64-bit: a 65535 x 65535 frame has more pixels than 32 bits count.
    std::int64_t PixelsLeft = 0;
    std::int32_t CurrentRow = 0;
    std::int32_t InterlacePass = 0;

protected:
    virtual void EncodePixels() = 0;

    // Answers whether another pixel follows; moves CurrentPixel only when an
    // interlaced frame changes rows.
    bool AdvancePixel() {
        if (--PixelsLeft > 0) return true;
        return Interlaced && NextInterlacedRow();
    }

    // The pixel at CurrentPixel, checked against ColorBound; moves on by one.
    std::uint8_t TakePixel() {
        std::uint8_t p = *CurrentPixel++;
        if (p >= ColorBound) RaiseColorError();
        return p;
    }

    // The packing of the base EmitCode, inlined for the encoders' loops.
    void PackCode(int code) {
        if (BucketBits > 0)
            BitBucket = (static_cast<std::uint32_t>(code) << BucketBits) | (BitBucket & ((1u << BucketBits) - 1));
        else
            BitBucket = static_cast<std::uint32_t>(code);
        BucketBits += CodeSize;
        while (BucketBits >= 8) {
            SubBlocks->PutByte(static_cast<std::uint8_t>(BitBucket));
            BitBucket >>= 8;
            BucketBits -= 8;
        }
        if (code == EndMarker) {
            while (BucketBits > 0) {
                SubBlocks->PutByte(static_cast<std::uint8_t>(BitBucket));
                BitBucket >>= 8;
                BucketBits -= 8;
            }
            BucketBits = 0;
        }
    }

    // Moves to the first pixel of the next row in interlace order; false
    // after the last row. Sets PixelsLeft to the frame width.
    bool NextInterlacedRow();

    // For the encoders' span loops: p has reached the end of a span (a row,
    // or the whole straight frame); moves p and count to the next row of an
    // interlaced frame, false when there is none.
    [[gnu::always_inline]] bool NextSpan(const std::uint8_t*& p, std::int64_t& count) {
        if (!Interlaced) return false;
        CurrentPixel = p;
        PixelsLeft = 1;
        if (!NextInterlacedRow()) return false;
        p = CurrentPixel;
        count = PixelsLeft;
        return true;
    }

private:
    [[noreturn]] static void RaiseColorError();
};

}  // namespace gif
