// Playing an animation once through a threaded painter at negative speed
// (no pauses) into the image's still bitmap, as Draw starts it; the file is
// read from memory in every iteration (decoding included). Items processed
// = frames painted. No peer plays animations in-process.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "platform/stream.h"
#include "platform/thread.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Workload(const char* name) {
    std::ifstream in(std::filesystem::path(SCRIBBET_SHARED_DIR) / "workloads" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PlayOnce(benchmark::State& state, const char* file) {
    const Bytes bytes = Workload(file);
    if (bytes.empty()) {
        state.SkipWithError("workload missing");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        platform::TMemoryStream stream(bytes);
        gif::TGIFImage image;
        image.LoadFromStream(stream);
        image.PlaybackSpeed = -1;
        image.PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paLoop);  // one pass
        int painted = 0;
        image.OnFramePainted = [&painted](platform::TObject*) { ++painted; };
        platform::TBitmap canvas(image.Width(), image.Height(), platform::TPixelFormat::pfDevice);
        image.Draw(canvas.Canvas(), canvas.Canvas().ClipRect());
        // Serve the painter's main-thread steps until it has ended.
        while (image.MainPainter) platform::CheckSynchronize(5);
        gif::ReapFinishedPainters();
        if (painted != image.Frames().ItemCount()) state.SkipWithError("not every frame was painted");
        benchmark::DoNotOptimize(image.StillBitmap()->Bits());
        frames += painted;
    }
    state.SetItemsProcessed(frames);
}

BENCHMARK_CAPTURE(PlayOnce, anim_full_60, "anim_full_im.gif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlayOnce, anim_gifsicle_O3_60, "anim_gifsicle_O3.gif")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
