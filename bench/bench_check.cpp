// End to end: what `scribbet-gif check` does (read a whole file held in
// memory, then hash every frame's indices) beside giflib doing the same
// (DGifSlurp and the same hash). Items processed = decoded pixels. The
// workloads, and a file of 100,000 one-pixel frames ("many").
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, which both benchmarks take as a missing
// workload and skip.
Bytes Workload(const char* name) {
    std::ifstream in(std::filesystem::path(SCRIBBET_SHARED_DIR) / "workloads" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 100,000 frames of one pixel each, each with its control extension: the
// work per frame (reading, listing, freeing) without pixels to speak of.
Bytes ManyFrames() {
    // The opening part is 19 bytes and each frame adds 23, so with the closing byte the file has
    // 19 + 100,000 * 23 + 1 = 2,300,020 bytes.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const Bytes frame = {0x21, 0xF9, 4, 4, 1, 0, 0, 0, 0x2C, 1, 0, 1, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    for (int i = 0; i < 100000; ++i) out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(0x3B);
    return out;
}

Bytes Input(const char* name) { return std::strcmp(name, "many") == 0 ? ManyFrames() : Workload(name); }

// Xors each byte in before multiplying; the product wraps modulo 2^64. Each frame starts from the
// default h, and the callers xor the results together, so the combined value does not depend on
// frame order.
std::uint64_t Fnv1a(const std::uint8_t* p, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ULL) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

// The input is loaded before the timed loop, so disk reading and building "many" stay out of the
// figure. Hashing happens inside the progress callback while LoadFromStream runs, so the handler
// must be set before the load.
void CheckOurs(benchmark::State& state, const char* file) {
    const Bytes bytes = Input(file);
    if (bytes.empty()) {
        state.SkipWithError("workload missing");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        // As the command does: hash each frame when it has been read, then
        // release its pixels.
        gif::TGIFImage image;
        gif::TGIFImageList& frames = image.Frames();
        std::uint64_t h = 0;
        // Reset each round, so after the loop it holds the count of one round, which is then
        // multiplied by the iterations.
        pixels = 0;
        image.OnProgress = [&](platform::TObject* sender, platform::TProgressStage stage, std::uint8_t, bool,
                               const platform::TRect&, const std::string&) {
            // Only running reports sent by the frame list itself count; others would hash a frame
            // at the wrong moment or more than once.
            if (sender != &frames || stage != platform::TProgressStage::psRunning) return;
            // The frame just read is the last in the list.
            gif::TGIFSubImage* f = frames.FrameAt(frames.ItemCount() - 1);
            h ^= Fnv1a(f->Data(), static_cast<std::size_t>(f->PixelBytes()));
            pixels += f->PixelBytes();
            // Must follow the hash and the count, which both need the frame's pixels.
            f->ReleasePixels();
        };
        platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    // One byte per decoded index, so bytes equal items here; this is not the size of the file.
    state.SetBytesProcessed(state.iterations() * pixels);
}

// Read position over borrowed bytes; both must outlive the giflib handle that reads through them.
struct MemoryReader {
    const Bytes* bytes;
    std::size_t pos;
};

// giflib's read callback, finding its MemoryReader through UserData. The request is cut to what
// remains: asked for 256 bytes with 10 left, it copies 10 and returns 10, and from then on returns
// 0.
int ReadMemory(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes->size() - r->pos);
    std::memcpy(buf, r->bytes->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

void CheckGiflib(benchmark::State& state, const char* file) {
    const Bytes bytes = Input(file);
    if (bytes.empty()) {
        state.SkipWithError("workload missing");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        MemoryReader reader{&bytes, 0};
        int err = 0;
        GifFileType* gif = DGifOpen(&reader, ReadMemory, &err);
        // When DGifOpen fails there is no handle, so only a failed slurp has one to close.
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            if (gif) DGifCloseFile(gif, &err);
            return;
        }
        std::uint64_t h = 0;
        pixels = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            // RasterBits holds one byte per pixel, so the length to hash is width times height:
            // 800x600 gives 480,000.
            const std::size_t n =
                static_cast<std::size_t>(s.ImageDesc.Width) * static_cast<std::size_t>(s.ImageDesc.Height);
            h ^= Fnv1a(s.RasterBits, n);
            pixels += static_cast<std::int64_t>(n);
        }
        benchmark::DoNotOptimize(h);
        // Frees the saved frames too, so the hashing has to come first. Until here all decoded
        // frames are held at once, whereas CheckOurs releases each after its hash.
        DGifCloseFile(gif, &err);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels);
}

}  // namespace

// The last argument is passed on as `file`. Process CPU time counts the work of all threads, so
// decoding spread over several would not look cheaper than it is.
BENCHMARK_CAPTURE(CheckOurs, anim, "anim_full_im.gif")
    ->Name("BM_Check/anim")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(CheckGiflib, anim, "anim_full_im.gif")
    ->Name("BM_Check/anim/giflib")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(CheckOurs, photo, "photo_large_im.gif")
    ->Name("BM_Check/photo")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(CheckGiflib, photo, "photo_large_im.gif")
    ->Name("BM_Check/photo/giflib")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
// This name selects the generated input, so the pair runs even without the shared workloads.
BENCHMARK_CAPTURE(CheckOurs, many, "many")
    ->Name("BM_Check/many")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(CheckGiflib, many, "many")
    ->Name("BM_Check/many/giflib")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
