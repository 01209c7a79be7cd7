// Frame rendering and masked drawing on the shared workloads.
//
//   BM_FrameBitmap/Plain        the 4000x3000 photo frame rendered plain
//                               (bytes: pixels written)
//   BM_FrameBitmap/PlainMasked  the same made transparent on its most used
//                               index, the mask packed on the way
//   BM_FrameBitmap/Dithered     the same frame dithered onto the web-safe
//                               palette (items: pixels)
//   BM_MaskedDraw/800x600       the board frame drawn through its mask (white
//                               transparent) onto an 800x600 device canvas,
//                               from the cached rendering
// Each rendering starts from an empty cache; the frame's pixels are decoded
// once, outside the timing.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "bench_support.h"
#include "gif/format/gif_file.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_draw.h"
#include "gif/render/frame_render.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace {

std::unique_ptr<gif::TGIFImage> LoadWorkload(const std::string& name) {
    auto image = std::make_unique<gif::TGIFImage>();
    try {
        image->LoadFromFile(benchsupport::WorkloadPath(name));
    } catch (...) {
        return nullptr;
    }
    if (image->Frames().ItemCount() == 0 || image->Frames().FrameAt(0)->IsEmpty()) return nullptr;
    return image;
}

// The index that most pixels of the frame hold.
int MostUsedIndex(gif::TGIFSubImage& frame) {
    std::array<std::int64_t, 256> counts{};
    for (std::int64_t i = 0; i < frame.PixelBytes(); ++i) ++counts[frame.Data()[i]];
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(best)]) best = i;
    return best;
}

void MakeTransparent(gif::TGIFSubImage& frame, int index) {
    auto ext = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
    gif::TGIFGraphicControlExtension& control = *ext;
    frame.ExtensionBlocks().Append(std::move(ext));
    control.SetHasTransparency(true);
    control.SetTransparentIndex(static_cast<std::uint8_t>(index));
}

enum class Variant { Plain, PlainMasked, Dithered };

void BM_FrameBitmap(benchmark::State& state, Variant variant) {
    std::unique_ptr<gif::TGIFImage> image = LoadWorkload("photo_large_im.gif");
    if (!image) {
        state.SkipWithError("photo_large_im.gif missing");
        return;
    }
    gif::TGIFSubImage& frame = *image->Frames().FrameAt(0);
    if (variant == Variant::PlainMasked) MakeTransparent(frame, MostUsedIndex(frame));
    image->PaintOptions = variant == Variant::Dithered ? static_cast<gif::TPaintOptions>(gif::paDither)
                                                       : static_cast<gif::TPaintOptions>(0);
    for (auto _ : state) {
        frame.ReleaseBitmap();
        frame.ReleaseMask();
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        benchmark::DoNotOptimize(bitmap.get());
    }
    const std::int64_t pixels = frame.PixelBytes();
    state.SetBytesProcessed(state.iterations() * pixels);
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK_CAPTURE(BM_FrameBitmap, Plain, Variant::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameBitmap, PlainMasked, Variant::PlainMasked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameBitmap, Dithered, Variant::Dithered)->Unit(benchmark::kMillisecond);

void BM_MaskedDraw(benchmark::State& state) {
    std::unique_ptr<gif::TGIFImage> image = LoadWorkload("board_im.gif");
    if (!image) {
        state.SkipWithError("board_im.gif missing");
        return;
    }
    gif::TGIFSubImage& frame = *image->Frames().FrameAt(0);
    MakeTransparent(frame, MostUsedIndex(frame));
    if (!frame.MaskAvailable()) {
        state.SkipWithError("no mask");
        return;
    }
    platform::TBitmap target(image->Width(), image->Height(), platform::TPixelFormat::pfDevice);
    const platform::TRect rect{0, 0, image->Width(), image->Height()};
    for (auto _ : state) {
        gif::PaintTo(frame, target.Canvas(), rect, true, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame.PixelBytes());
}
BENCHMARK(BM_MaskedDraw)->Name("BM_MaskedDraw/800x600")->Unit(benchmark::kMillisecond);

}  // namespace
