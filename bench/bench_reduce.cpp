// Colour reduction of a 4000x3000 photograph-like picture (the astronaut
// photograph tiled) through BuildReducedBitmap: every method with nearest
// colour and with Floyd-Steinberg, and every dither kind on the web-safe
// palette. Items are pixels.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "gif/colour/palettes.h"
#include "gif/colour/reduce.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Built on first use and shared by all runs. TiledWorkload falls back to a generated picture, so
// the pointer is not null even when the photograph is missing.
platform::TBitmap& Photo() {
    static std::unique_ptr<platform::TBitmap> photo =
        benchsupport::TiledWorkload("photo_astronaut.png", kWidth, kHeight);
    return *photo;
}

// The picture and the palette are made before the timed loop, and each run passes the same palette
// and the same 8, so runs differ only in method and dither.
void BM_Reduce(benchmark::State& state, gif::TReductionMethod method, gif::TDitherKind dither) {
    platform::TBitmap& source = Photo();
    static const platform::UniquePalette custom = gif::MakeWebSafePalette();
    for (auto _ : state) {
        auto result = gif::BuildReducedBitmap(source, method, dither, 8, custom.get());
        benchmark::DoNotOptimize(result->ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}

// Both tables are indexed by enumerator value, so their order must follow the enums and a new
// enumerator needs a name here.
const char* const kMethodNames[] = {"None",     "System20", "Halftone256", "SystemGray",     "Monochrome",
                                    "GrayRamp", "WebSafe",  "Quantize",    "QuantizeSystem", "CustomPalette"};
const char* const kDitherNames[] = {"Nearest",           "FloydSteinberg", "Stucki", "Sierra",
                                    "JarvisJudiceNinke", "StevensonArce",  "Burkes"};

void Register(gif::TReductionMethod method, gif::TDitherKind dither) {
    const std::string name = std::string("BM_Reduce/") + kMethodNames[method] + "/" + kDitherNames[dither];
    benchmark::RegisterBenchmark(name.c_str(), BM_Reduce, method, dither)->Unit(benchmark::kMillisecond);
}

// Web-safe is skipped in the second loop because the first has already registered it with every
// dither; repeating it would duplicate two names. Going by the name tables, this makes 7 + 8 * 2 =
// 23 benchmarks.
const bool kRegistered = [] {
    for (int kind = gif::dkNearest; kind <= gif::dkBurkes; ++kind) Register(gif::rdWebSafe, gif::TDitherKind(kind));
    for (int method = gif::rdSystem20; method <= gif::rdCustomPalette; ++method) {
        if (method == gif::rdWebSafe) continue;
        Register(gif::TReductionMethod(method), gif::dkNearest);
        Register(gif::TReductionMethod(method), gif::dkFloydSteinberg);
    }
    return true;
}();

}  // namespace
