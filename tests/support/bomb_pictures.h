// Small files that declare a huge picture: a PNG signature and header, a BMP
// header, a real 8 x 8 JPEG whose frame header claims the size. None has the
// pixel data its size needs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/jpeg.h"

namespace testsupport {

namespace bomb_detail {

inline void Put32BE(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace bomb_detail

// Signature, IHDR (8-bit RGB) of the given size, an empty IDAT, IEND.
inline std::vector<std::uint8_t> PngDeclaring(std::uint32_t width, std::uint32_t height) {
    using bomb_detail::Put32BE;
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&png](const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::vector<std::uint8_t> length(4), crc(4);
        Put32BE(length, 0, static_cast<std::uint32_t>(data.size()));
        Put32BE(crc, 0, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        png.insert(png.end(), length.begin(), length.end());
        png.insert(png.end(), body.begin(), body.end());
        png.insert(png.end(), crc.begin(), crc.end());
    };
    std::vector<std::uint8_t> ihdr(13, 0);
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
inline std::vector<std::uint8_t> BmpDeclaring(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> bmp(54, 0);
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
inline std::vector<std::uint8_t> JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    platform::TBitmap small(8, 8, platform::TPixelFormat::pf24bit);
    std::vector<std::uint8_t> jpeg = platform::EncodeJPEG(small, 75);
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

}  // namespace testsupport
