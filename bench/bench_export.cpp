// The drawing pad's animated export (and scribbet-gif encode --animate) on
// the 60-step drawing history of the shared workloads: 60 pictures of
// 800x600, decoded into 24-bit bitmaps once, outside the timing.
//
//   BM_Export/board_60              the whole export: every picture through
//                                   AddAnimationFrame (web-safe, nearest),
//                                   FinishExportImage, SaveToStream
//   BM_Export/board_60/convert      the AddAnimationFrame calls alone
//   BM_Export/board_60/save         SaveToStream of the finished image
//   BM_Export/board_60/save/giflib  giflib writing the same indices (and
//                                   global table) into memory
//   BM_UnifyStreamline/board_60     UnifyColorMaps + Streamline of the
//                                   converted frames, choices of the pad
//                                   (trim borders)
//   BM_UnifyStreamline/board_60/optimize  the same with encode --optimize's
//                                   choices (merge frames, tidy up too)
// Items are pixels (28.8 M per run).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace {

constexpr int BoardFrames = 60;

// The 60 pictures, loaded once for all benchmarks; empty when missing.
const std::vector<std::unique_ptr<platform::TBitmap>>& BoardPictures() {
    static const std::vector<std::unique_ptr<platform::TBitmap>> pictures = [] {
        std::vector<std::unique_ptr<platform::TBitmap>> out;
        for (int k = 0; k < BoardFrames; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "board_frames/%02d.png", k);
            auto bitmap = benchsupport::LoadPng24(benchsupport::WorkloadPath(name));
            if (!bitmap) return std::vector<std::unique_ptr<platform::TBitmap>>{};
            out.push_back(std::move(bitmap));
        }
        return out;
    }();
    return pictures;
}

std::int64_t PixelCount() {
    std::int64_t n = 0;
    for (const auto& b : BoardPictures()) n += std::int64_t{b->Width()} * b->Height();
    return n;
}

void AddPictures(gif::TGIFImage& image) {
    const std::uint16_t delay = gif::FrameDelayFor(static_cast<int>(BoardPictures().size()));
    for (const auto& picture : BoardPictures()) gif::AddAnimationFrame(image, *picture, delay);
}

// A finished export image, as the pad writes it.
std::unique_ptr<gif::TGIFImage> FinishedImage() {
    auto image = std::make_unique<gif::TGIFImage>();
    AddPictures(*image);
    gif::FinishExportImage(*image, gif::scTrimBorders);
    return image;
}

enum class Part { Whole, Convert, Save };

void BM_Export(benchmark::State& state, Part part) {
    if (BoardPictures().empty()) {
        state.SkipWithError("board_frames missing");
        return;
    }
    std::unique_ptr<gif::TGIFImage> finished = part == Part::Save ? FinishedImage() : nullptr;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (part == Part::Save) {
            platform::TMemoryStream stream;
            finished->SaveToStream(stream);
            bytes = stream.Size();
            continue;
        }
        gif::TGIFImage image;
        AddPictures(image);
        if (part == Part::Whole) {
            gif::FinishExportImage(image, gif::scTrimBorders);
            platform::TMemoryStream stream;
            image.SaveToStream(stream);
            bytes = stream.Size();
        }
        benchmark::DoNotOptimize(image.Frames().ItemCount());
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
    if (bytes > 0) state.counters["bytes_out"] = static_cast<double>(bytes);
}

int WriteMemory(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// giflib writing the finished image's frames: screen, global table, per
// frame the control extension (and the looping one first), descriptor and
// LZW data.
void BM_ExportSaveGiflib(benchmark::State& state) {
    if (BoardPictures().empty()) {
        state.SkipWithError("board_frames missing");
        return;
    }
    std::unique_ptr<gif::TGIFImage> image = FinishedImage();
    gif::TGIFGlobalColorMap& table = image->GlobalColorTable();
    int size = 2;
    while (size < table.EntryCount()) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (int i = 0; i < table.EntryCount(); ++i)
        colours[static_cast<std::size_t>(i)] = {table.ColorEntries()[3 * i], table.ColorEntries()[3 * i + 1],
                                                table.ColorEntries()[3 * i + 2]};
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, WriteMemory, &error);
        ColorMapObject* map = GifMakeMapObject(size, colours.data());
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, image->Width(), image->Height(), 8, 0, map);
        for (int i = 0; i < image->Frames().ItemCount(); ++i) {
            gif::TGIFSubImage& f = *image->Frames().FrameAt(i);
            if (i == 0) {
                const GifByteType loop[3] = {1, 0, 0};
                EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
                EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
                EGifPutExtensionBlock(gif, 3, loop);
                EGifPutExtensionTrailer(gif);
            }
            GraphicsControlBlock gcb{0, false, f.ControlExtension()->DelayHundredths(), NO_TRANSPARENT_COLOR};
            GifByteType gce[4];
            EGifGCBToExtension(&gcb, gce);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
            EGifPutImageDesc(gif, f.ImageLeft(), f.ImageTop(), f.ImageWidth(), f.ImageHeight(), false, nullptr);
            EGifPutLine(gif, f.Data(), f.ImageWidth() * f.ImageHeight());
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        bytes = static_cast<std::int64_t>(out.size());
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
    state.counters["bytes_out"] = static_cast<double>(bytes);
}

void BM_UnifyStreamline(benchmark::State& state, gif::TStreamlineChoices choices) {
    if (BoardPictures().empty()) {
        state.SkipWithError("board_frames missing");
        return;
    }
    gif::TGIFImage converted;
    AddPictures(converted);
    std::unique_ptr<gif::TGIFImage> image;
    for (auto _ : state) {
        // A fresh copy of the converted frames (the previous one freed)
        // outside the timing.
        state.PauseTiming();
        image = std::make_unique<gif::TGIFImage>();
        image->Assign(&converted);
        state.ResumeTiming();
        image->UnifyColorMaps();
        image->Streamline(choices, gif::rdNone, gif::dkNearest, 0);
        benchmark::DoNotOptimize(image->Frames().ItemCount());
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Export, board_60, Part::Whole)->Name("BM_Export/board_60")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, convert, Part::Convert)->Name("BM_Export/board_60/convert")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, save, Part::Save)->Name("BM_Export/board_60/save")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSaveGiflib)->Name("BM_Export/board_60/save/giflib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnifyStreamline, pad, gif::TStreamlineChoices{gif::scTrimBorders})
    ->Name("BM_UnifyStreamline/board_60")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnifyStreamline, optimize,
                  gif::TStreamlineChoices{gif::scTrimBorders | gif::scMergeFrames | gif::scTidyUp})
    ->Name("BM_UnifyStreamline/board_60/optimize")
    ->Unit(benchmark::kMillisecond);
