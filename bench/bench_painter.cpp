// Playing an animation once through a threaded painter at negative speed
// (no pauses) into the image's still bitmap, as Draw starts it; the file is
// read from memory in every iteration (decoding included). Items processed
// = frames painted. The painter thread's work is not in the benchmark's own
// CPU time, so process_cpu_ms gives the CPU time of all threads per play: on
// a busy machine it tells what the wall time would be on an idle one (the
// painter thread and the main thread take turns). No peer plays animations
// in-process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "platform/stream.h"
#include "platform/thread.h"

namespace {

double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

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
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        platform::TMemoryStream stream(bytes);
        gif::TGIFImage image;
        image.LoadFromStream(stream);
        image.PlaybackSpeed = -1;
        image.PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paLoop);  // one pass
        platform::TBitmap canvas(image.Width(), image.Height(), platform::TPixelFormat::pfDevice);
        image.Draw(canvas.Canvas(), canvas.Canvas().ClipRect());
        // Serve the painter's main-thread steps until it has ended.
        while (image.PainterPlaying()) platform::CheckSynchronize(5);
        // No event handler is set: each one would cost a further trip to
        // the main thread per frame.
        if (!image.LastPainterError.empty()) state.SkipWithError(image.LastPainterError.c_str());
        benchmark::DoNotOptimize(image.StillBitmap()->Bits());
        frames += image.Frames().ItemCount();
    }
    state.SetItemsProcessed(frames);
    state.counters["process_cpu_ms"] =
        benchmark::Counter((ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(PlayOnce, anim_full_60, "anim_full_im.gif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlayOnce, anim_gifsicle_O3_60, "anim_gifsicle_O3.gif")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
