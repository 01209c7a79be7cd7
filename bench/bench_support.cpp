/*
 * Supplies benchmarks with workload paths and with 24-bit pictures of a requested size.
 * TiledWorkload loads a PNG and repeats it over the area, or draws a noisy gradient when loading
 * fails, so callers get a bitmap either way.
 */
#include "bench_support.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace benchsupport {

std::string WorkloadPath(const std::string& name) { return std::string(SCRIBBET_SHARED_DIR) + "/workloads/" + name; }

std::unique_ptr<platform::TBitmap> LoadPng24(const std::string& path) {
    if (!std::filesystem::exists(path)) return nullptr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return nullptr;
    // The format has to be set between the two libpng calls: the first fills in the size, the
    // second converts to this layout.
    image.format = PNG_FORMAT_BGR;  // the byte order of 24-bit bitmap rows
    auto bmp = std::make_unique<platform::TBitmap>(static_cast<int>(image.width), static_cast<int>(image.height),
                                                   platform::TPixelFormat::pf24bit);
    if (!png_image_finish_read(&image, nullptr, bmp->Bits(), bmp->RowBytes(), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return bmp;
}

std::unique_ptr<platform::TBitmap> Tile24(const platform::TBitmap& tile, int width, int height) {
    auto bmp = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    const int tw = tile.Width(), th = tile.Height();
    // An empty tile would mean a modulo by zero below, or a column loop that does not advance.
    if (tw <= 0 || th <= 0) return bmp;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = tile.ScanLine(y % th);
        std::uint8_t* dst = bmp->ScanLine(y);
        for (int x = 0; x < width; x += tw) {
            // The last copy is cut at the right edge: a 512-pixel tile across 4000 leaves 416
            // pixels at x = 3584.
            const int n = std::min(tw, width - x);
            std::memcpy(dst + static_cast<std::size_t>(x) * 3, src, static_cast<std::size_t>(n) * 3);
        }
    }
    return bmp;
}

std::unique_ptr<platform::TBitmap> TiledWorkload(const std::string& name, int width, int height) {
    if (auto tile = LoadPng24(WorkloadPath(name))) return Tile24(*tile, width, height);
    auto bmp = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    // The fixed seed gives the same picture in every run.
    std::mt19937 rng(1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Noise runs from -8 to 8 and is shared by the three channels. At x = 2000 of 4000 the
            // first channel is 127 plus noise, so 119 to 135; the clamp matters near 0 and 255.
            const int noise = static_cast<int>(rng() % 17) - 8;
            row[x * 3] = static_cast<std::uint8_t>(std::clamp((x * 255) / std::max(width, 1) + noise, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp((y * 255) / std::max(height, 1) + noise, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(
                std::clamp(((x + y) * 127) / std::max(width + height, 1) + 64 + noise, 0, 255));
        }
    }
    return bmp;
}

}  // namespace benchsupport
