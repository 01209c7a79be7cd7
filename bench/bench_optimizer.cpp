// The optimiser (ShrinkImage) on the shared workloads' full-frame animation,
// loaded once outside the timing:
//
//   BM_Shrink/anim_full_im          lossless: compose every frame, plan, write
//   BM_Shrink/anim_full_im/lossy20  the same with Lossy = 20
//   BM_ShrinkLoadAndShrink/anim_full_im  the whole command's work in-process:
//                                   load the file, then ShrinkImage
//
// Items are composed pixels (28.8 M per run); "bytes_out" is the file size.
// bench/optimize_vs_gifsicle.sh pairs the sizes with gifsicle -O3 on the
// corpus; whole-process CPU against gifsicle is timed on bench/tools'
// scribbet-shrink.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/stream.h"

namespace {

const std::vector<std::uint8_t>* WorkloadBytes(const std::string& name) {
    static std::vector<std::uint8_t> bytes;
    static bool tried = false;
    if (!tried) {
        tried = true;
        try {
            platform::TMemoryStream stream;
            stream.LoadFromFile(benchsupport::WorkloadPath(name));
            bytes.assign(static_cast<const std::uint8_t*>(stream.Memory()),
                         static_cast<const std::uint8_t*>(stream.Memory()) + stream.Size());
        } catch (...) {
            bytes.clear();
        }
    }
    return bytes.empty() ? nullptr : &bytes;
}

std::unique_ptr<gif::TGIFImage> Load(const std::vector<std::uint8_t>& bytes) {
    auto image = std::make_unique<gif::TGIFImage>();
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    image->LoadFromStream(stream);
    return image;
}

void BM_Shrink(benchmark::State& state, int lossy) {
    const auto* bytes = WorkloadBytes("anim_full_im.gif");
    if (!bytes) return state.SkipWithError("workload missing or unreadable");
    auto image = Load(*bytes);
    gif::TShrinkSettings settings;
    settings.Lossy = lossy;
    std::size_t out = 0;
    for (auto _ : state) {
        const gif::TShrinkResult result = gif::ShrinkImage(*image, settings);
        out = result.Bytes.size();
        benchmark::DoNotOptimize(result.Bytes.data());
    }
    state.counters["bytes_out"] = static_cast<double>(out);
    state.SetItemsProcessed(state.iterations() * std::int64_t{image->Width()} * image->Height() *
                            image->Frames().ItemCount());
}

void BM_ShrinkLoadAndShrink(benchmark::State& state) {
    const auto* bytes = WorkloadBytes("anim_full_im.gif");
    if (!bytes) return state.SkipWithError("workload missing or unreadable");
    std::size_t out = 0;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        auto image = Load(*bytes);
        const gif::TShrinkResult result = gif::ShrinkImage(*image, {});
        out = result.Bytes.size();
        pixels = std::int64_t{image->Width()} * image->Height() * image->Frames().ItemCount();
        benchmark::DoNotOptimize(result.Bytes.data());
    }
    state.counters["bytes_out"] = static_cast<double>(out);
    state.SetItemsProcessed(state.iterations() * pixels);
}

BENCHMARK_CAPTURE(BM_Shrink, anim_full_im, 0)->Name("BM_Shrink/anim_full_im")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Shrink, anim_full_im_lossy, 20)
    ->Name("BM_Shrink/anim_full_im/lossy20")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkLoadAndShrink)->Name("BM_ShrinkLoadAndShrink/anim_full_im")->Unit(benchmark::kMillisecond);

}  // namespace
