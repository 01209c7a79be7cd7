// TJPEGImage: the JPEG picture kind, decoded and encoded with libjpeg.
//
// Loading decodes the whole picture at once into a 24-bit bitmap, so a
// damaged file fails at load time. Errors are EJPEG "JPEG error #%d" with
// libjpeg's message code. Besides libjpeg's fatal errors, these warnings
// also fail the load, because the picture would be partly made up:
// premature end of data, corrupt entropy data (hit marker, bad Huffman
// code) and lost resynchronisation. Other warnings (e.g. extraneous bytes
// before a marker) are tolerated, and nothing after the last picture row is
// read, so a file that only lacks its end marker still loads.
//
// Pictures over the picture limit (picture_limits.h: "Image too large to
// load: ...") or wider or taller than MaxJPEGSide are refused before any
// pixel memory is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace platform {

class TBitmap;

inline constexpr int MaxJPEGSide = 32768;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    const char* ClassName() const override { return "TJPEGImage"; }

    // From another JPEG image (copy), a bitmap (compressed at
    // CompressionQuality) or nullptr (empties).
    void Assign(const TPersistent* source) override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // The size of a JPEG image comes from its data; these do nothing.
    void SetWidth(int) override {}
    void SetHeight(int) override {}

    // Reads the rest of the stream as one JPEG file and decodes it. On
    // error the image keeps what it held before.
    void LoadFromStream(TStream& stream) override;
    // Writes the JPEG data: the bytes loaded, or the compressed bitmap.
    void SaveToStream(TStream& stream) override;
    // The clipboard gets the decoded picture as a bitmap.
    void SaveToClipboardFormat(TClipboardFormat& format, TClipboardBlock& data, UniquePalette& palette) override;

    // The decoded picture, 24 bits per pixel; nullptr when empty.
    const TBitmap* Bitmap() const { return bitmap_.get(); }
    const std::vector<std::uint8_t>& Data() const { return data_; }
    // Whether the data holds one colour channel.
    bool Grayscale() const { return grayscale_; }

    // Quality for compressing an assigned bitmap, 1..100 (default 90).
    int CompressionQuality() const { return quality_; }
    void SetCompressionQuality(int value);

protected:
    // To a bitmap: the decoded picture, full size, 24 bits per pixel.
    void AssignTo(TPersistent* dest) const override;

private:
    std::vector<std::uint8_t> data_;
    std::unique_ptr<TBitmap> bitmap_;
    bool grayscale_ = false;
    int quality_ = 90;
};

// Decodes JPEG bytes into a new 24-bit bitmap (EJPEG on error). Answers
// through grayscale whether the data had one channel.
std::unique_ptr<TBitmap> DecodeJPEG(const std::uint8_t* data, std::size_t size, bool* grayscale = nullptr);
// Compresses a bitmap of any format (through its colours) as a baseline
// JPEG of the given quality.
std::vector<std::uint8_t> EncodeJPEG(const TBitmap& bitmap, int quality);

}  // namespace platform
