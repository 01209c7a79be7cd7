// Platform bitmap: format conversion and BMP input/output on a 4000x3000
// picture. The true-colour input is a photograph tiled up to size (a
// synthetic picture when the shared workloads are absent). Rates are per
// CPU second of this process: the benchmark machine is usually shared.
#include <benchmark/benchmark.h>
#include <png.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/bitmap.h"
#include "platform/palette.h"
#include "platform/stream.h"

using namespace platform;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A 24-bit 4000x3000 picture, made once.
const TBitmap& Photo() {
    static std::unique_ptr<TBitmap> photo = [] {
        auto bmp = std::make_unique<TBitmap>(kWidth, kHeight, TPixelFormat::pf24bit);
        std::string path = std::string(SCRIBBET_SHARED_DIR) + "/workloads/photo_astronaut.png";
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<std::uint8_t> src;
        if (std::filesystem::exists(path) && png_image_begin_read_from_file(&image, path.c_str())) {
            image.format = PNG_FORMAT_BGR;
            src.resize(PNG_IMAGE_SIZE(image));
            if (!png_image_finish_read(&image, nullptr, src.data(), 0, nullptr)) src.clear();
        }
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = bmp->ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                if (!src.empty()) {
                    // Tiles mirrored so that edges join smoothly.
                    int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
                    int sx = (x / w) % 2 ? w - 1 - x % w : x % w;
                    int sy = (y / h) % 2 ? h - 1 - y % h : y % h;
                    const std::uint8_t* p =
                        src.data() +
                        (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * 3;
                    row[3 * x] = p[0], row[3 * x + 1] = p[1], row[3 * x + 2] = p[2];
                } else {
                    row[3 * x] = static_cast<std::uint8_t>(x / 16 + rng() % 8);
                    row[3 * x + 1] = static_cast<std::uint8_t>(y / 12 + rng() % 8);
                    row[3 * x + 2] = static_cast<std::uint8_t>((x + y) / 28 + rng() % 8);
                }
            }
        }
        return bmp;
    }();
    return *photo;
}

// The photo reduced to the halftone palette.
const TBitmap& Indexed() {
    static std::unique_ptr<TBitmap> indexed = [] {
        auto bmp = std::make_unique<TBitmap>();
        bmp->Assign(&Photo());
        bmp->SetPixelFormat(TPixelFormat::pf8bit);
        return bmp;
    }();
    return *indexed;
}

void BM_BitmapConvert_8to24(benchmark::State& state) {
    TBitmap bmp;
    for (auto _ : state) {
        state.PauseTiming();
        bmp.Assign(&Indexed());
        state.ResumeTiming();
        bmp.SetPixelFormat(TPixelFormat::pf24bit);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bmp.RowBytes()) * kHeight);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BitmapConvert_8to24)->Name("BM_BitmapConvert/8to24")->Unit(benchmark::kMillisecond);

void BM_BitmapConvert_24to8(benchmark::State& state) {
    TBitmap bmp;
    auto halftone = CreateHalftonePalette();
    for (auto _ : state) {
        state.PauseTiming();
        bmp.Assign(&Photo());
        bmp.SetPalette(halftone.get());
        state.ResumeTiming();
        bmp.SetPixelFormat(TPixelFormat::pf8bit);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BitmapConvert_24to8)->Name("BM_BitmapConvert/24to8")->Unit(benchmark::kMillisecond);

void BM_BmpLoad(benchmark::State& state) {
    TMemoryStream file;
    const_cast<TBitmap&>(Photo()).SaveToStream(file);
    TBitmap bmp;
    for (auto _ : state) {
        file.SetPosition(0);
        bmp.LoadFromStream(file);
        benchmark::DoNotOptimize(bmp.Bits());
    }
    state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond);

void BM_BmpSave(benchmark::State& state) {
    // One output stream for all rounds, as the load reads one input: the
    // figure is the writer's, not the memory stream's growth.
    TBitmap& bmp = const_cast<TBitmap&>(Photo());
    TMemoryStream file;
    for (auto _ : state) {
        file.SetPosition(0);
        bmp.SaveToStream(file);
        benchmark::DoNotOptimize(file.Memory());
    }
    state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond);

}  // namespace
