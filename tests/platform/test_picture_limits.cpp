// Pictures that declare more pixels than the limit: a few bytes that ask
// for 60,000 x 60,000 are refused from their header with the limit's
// message, before any pixel memory is taken; lifting the limit lets the
// header through to the reader's own checks (here: the data is missing).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_io.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_limits.h"
#include "platform/png.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32BE(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Signature, IHDR (8-bit RGB) of the given size, an empty IDAT, IEND.
Bytes PngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&png](const char* type, Bytes data) {
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        Bytes length(4);
        Put32BE(length, 0, static_cast<std::uint32_t>(data.size()));
        png.insert(png.end(), length.begin(), length.end());
        png.insert(png.end(), body.begin(), body.end());
        Bytes crc(4);
        Put32BE(crc, 0, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        png.insert(png.end(), crc.begin(), crc.end());
    };
    Bytes ihdr(13, 0);
    Put32BE(ihdr, 0, width);
    Put32BE(ihdr, 4, height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

// A 24-bit BMP header of the given size without pixel data.
Bytes BmpHeader(std::int32_t width, std::int32_t height) {
    Bytes bmp(54, 0);
    auto put = [&bmp](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return bmp;
}

// A real 8 x 8 JPEG whose frame header then claims the given size.
Bytes JpegHeader(std::uint16_t width, std::uint16_t height) {
    platform::TBitmap small(8, 8, platform::TPixelFormat::pf24bit);
    Bytes jpeg = platform::EncodeJPEG(small, 75);
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

std::string ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "loaded";
}

class LimitGuard {
public:
    explicit LimitGuard(std::int64_t pixels) { platform::SetMaxPicturePixels(pixels); }
    ~LimitGuard() { platform::SetMaxPicturePixels(platform::DefaultMaxPicturePixels); }
};

TEST(PictureLimits, BombsAreRefusedFromTheirHeaders) {
    const Bytes png = PngHeader(60000, 60000), bmp = BmpHeader(60000, 60000), jpeg = JpegHeader(60000, 60000);
    const struct {
        const char* kind;
        std::function<void()> load;
        std::string unlimited;  // the reader's own complaint once the limit is lifted
    } cases[] = {
        {"png",
         [&] {
             platform::TReadOnlyMemoryStream s(png.data(), png.size());
             platform::LoadPngBitmap(s);
         },
         "image data shorter than its size needs"},
        {"bmp",
         [&] {
             platform::TBitmap b;
             platform::TReadOnlyMemoryStream s(bmp.data(), bmp.size());
             platform::TBitmapIO::LoadBmp(b, s);
         },
         "Bitmap image is not valid"},
        {"jpeg", [&] { platform::DecodeJPEG(jpeg.data(), jpeg.size()); }, "JPEG error #"},
    };
    const std::string want =
        std::string(platform::msg::ImageTooLarge) + ": a picture of 60000 x 60000 pixels exceeds the limit of 268435456 pixels";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ErrorOf(c.load), want);
        {
            LimitGuard smaller(100);
            EXPECT_NE(ErrorOf(c.load).find("exceeds the limit of 100 pixels"), std::string::npos);
        }
        LimitGuard none(0);
        const std::string got = ErrorOf(c.load);
        EXPECT_NE(got.find(c.unlimited), std::string::npos) << got;
    }
}

}  // namespace
