// Helpers of the encode and optimize tests: pictures written as PNG and BMP
// files, GIF files read back, the drawing pad's export built in-process,
// and PNG files of composed frames read back as RGB.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "platform/bitmap.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace encodetest {

// Under the sanitizers every run of the tool costs several times more; the
// heaviest checks then run on less data.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A true-colour picture, 0xRRGGBB per pixel, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// A picture of many colours: a gradient with a stripe pattern, shifted by
// seed (different seeds differ everywhere).
inline Picture Gradient(int width, int height, int seed) {
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = static_cast<std::uint32_t>((x * 255 / std::max(width - 1, 1) + seed * 37) & 0xFF);
            const std::uint32_t g = static_cast<std::uint32_t>((y * 255 / std::max(height - 1, 1) + seed * 11) & 0xFF);
            const std::uint32_t b = static_cast<std::uint32_t>(((x ^ y) * 29 + seed * 71) & 0xFF);
            p.rgb.push_back(r << 16 | g << 8 | b);
        }
    return p;
}

// The web-safe colour the pad's reduction gives a true colour: each channel
// to the level (value + 3) div 51.
inline std::uint32_t WebSafe(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) out |= (((rgb >> shift & 0xFF) + 3) / 51 * 51) << shift;
    return out;
}

inline std::unique_ptr<platform::TBitmap> ToBitmap(const Picture& p) {
    auto b = std::make_unique<platform::TBitmap>(p.width, p.height, platform::TPixelFormat::pf24bit);
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = p.At(x, y);
            row[3 * x] = static_cast<std::uint8_t>(c);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
    return b;
}

inline void WritePng(const fs::path& path, const Picture& p) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t c : p.rgb)
        rows.insert(rows.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, rows.data(), 0, nullptr);
}

inline void WriteBmp(const fs::path& path, const Picture& p) { ToBitmap(p)->SaveToFile(path.string()); }

inline std::unique_ptr<gif::TGIFImage> ReadGif(const Bytes& bytes) {
    auto image = std::make_unique<gif::TGIFImage>();
    platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    image->LoadFromStream(stream);
    return image;
}

// The drawing pad's export of the pictures, built in this process.
inline Bytes PadExport(const std::vector<Picture>& pictures, bool animate) {
    gif::TGIFImage image;
    if (animate) {
        const std::uint16_t delay = gif::FrameDelayFor(static_cast<int>(pictures.size()));
        for (const Picture& p : pictures) gif::AddAnimationFrame(image, *ToBitmap(p), delay);
    } else {
        image.Assign(ToBitmap(pictures.at(0)).get());
    }
    gif::FinishExportImage(image, gif::scTrimBorders);
    platform::TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

// A PNG file as RGBA (0xRRGGBBAA per pixel); empty on error.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

inline Rgba ReadPngRgba(const fs::path& path) {
    Rgba out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        out.pixels.push_back(std::uint32_t{bytes[i]} << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3]);
    return out;
}

// The frame-NNN.png files of a folder, in order.
inline std::vector<Rgba> ReadFrameFolder(const fs::path& dir) {
    std::vector<Rgba> frames;
    for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d.png", n);
        if (!fs::exists(dir / name)) break;
        frames.push_back(ReadPngRgba(dir / name));
    }
    return frames;
}

}  // namespace encodetest
