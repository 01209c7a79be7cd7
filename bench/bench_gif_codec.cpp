// Frame-data codecs on the shared GIF workloads, with giflib on the same
// frames beside them. Bytes processed are pixels (colour indices).
//
//   BM_LzwDecode/<input>          our decoder over every frame's data
//   BM_LzwDecode/<input>/giflib   giflib reading the whole file line by line
//   BM_LzwEncode/<input>[/giflib] LZW encoding of the decoded indices
//   BM_RleEncode/<input>          the run-length encoder on the same indices
// The encoders report their output size ("bytes_out").
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gif/format/lzw_decoder.h"
#include "gif/format/lzw_encoder.h"
#include "gif/format/rle_encoder.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// WalkFrames fills in everything but pixels, which LoadInput decodes afterwards. The encoders take
// bits as the depth and 1 << bits as the colour count, so 8 gives 256 colours.
struct Frame {
    std::size_t dataAt = 0;  // minimum code size byte in the file
    int width = 0, height = 0, bits = 8;
    bool interlaced = false;
    Bytes pixels;  // giflib's indices, rows in stored order
};

struct Input {
    Bytes file;
    std::vector<Frame> frames;
    std::int64_t pixels = 0;
};

// Finds every frame's data by walking the blocks.
std::vector<Frame> WalkFrames(const Bytes& file) {
    std::vector<Frame> frames;
    // A sub-block is a length byte followed by that many bytes, and a zero length ends the chain.
    // With lengths 3 and 2 starting at 100 the position goes 100, 104, 107, and the answer is 108.
    // Truncated data pushes it past the end, which stops the outer loop.
    auto skipSubBlocks = [&](std::size_t at) {
        while (at < file.size() && file[at] != 0) at += 1 + file[at];
        return at + 1;
    };
    if (file.size() < 13) return frames;
    // The 6-byte signature and the 7-byte screen descriptor come first. In the flags at byte 10,
    // the low three bits n mean a table of 2 << n entries of 3 bytes, so n = 7 skips 768 bytes.
    std::size_t at = 13;
    int globalBits = (file[10] & 0x80) ? (file[10] & 7) + 1 : 8;
    if (file[10] & 0x80) at += 3u * (2u << (file[10] & 7));
    while (at < file.size()) {
        if (file[at] == 0x21 && at + 2 < file.size()) {
            at = skipSubBlocks(at + 2);
        } else if (file[at] == 0x2C && at + 10 < file.size()) {
            // Sizes are little-endian: bytes 0x20 0x03 give 0x0320, which is 800. A local colour
            // table overrides the global depth and also sits between the descriptor and the data.
            Frame f;
            f.width = file[at + 5] | file[at + 6] << 8;
            f.height = file[at + 7] | file[at + 8] << 8;
            f.interlaced = (file[at + 9] & 0x40) != 0;
            f.bits = (file[at + 9] & 0x80) ? (file[at + 9] & 7) + 1 : globalBits;
            f.dataAt = at + 10;
            if (file[at + 9] & 0x80) f.dataAt += 3u * (2u << (file[at + 9] & 7));
            frames.push_back(f);
            // The code size byte is not a sub-block length, so the walk starts one past it.
            at = skipSubBlocks(f.dataAt + 1);
        } else {
            break;
        }
    }
    return frames;
}

struct MemoryIn {
    const Bytes* bytes;
    std::size_t at;
};

// giflib's read callback. Near the end it hands over what is left and returns that smaller count,
// which giflib takes as a short read. The position must not pass the file size, or the unsigned
// subtraction would wrap.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int n) {
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    const std::size_t k = std::min(static_cast<std::size_t>(n), in->bytes->size() - in->at);
    std::memcpy(buffer, in->bytes->data() + in->at, k);
    in->at += k;
    return static_cast<int>(k);
}

int WriteMemory(GifFileType* gif, const GifByteType* buffer, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + n);
    return n;
}

// giflib's decoding loop: every frame's lines into one reused buffer.
// Answers the number of frames read.
int GiflibDecode(const Bytes& file, Bytes& buffer) {
    MemoryIn in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadMemory, &error);
    if (!gif) return 0;
    int frames = 0;
    GifRecordType record;
    do {
        if (DGifGetRecordType(gif, &record) != GIF_OK) break;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            // One DGifGetLine call takes the whole frame. It does not reorder rows, so an
            // interlaced frame stays in stored order.
            const int n = gif->Image.Width * gif->Image.Height;
            if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
            if (DGifGetLine(gif, buffer.data(), n) != GIF_OK) break;
            ++frames;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            // giflib sets ext to null at the block terminator; the chain has to be consumed before
            // the next record can be read.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) break;
            }
        }
    } while (record != TERMINATE_RECORD_TYPE);
    DGifCloseFile(gif, &error);
    return frames;
}

// A failure is cached as a null entry, so later calls for that name return null without another
// try. The returned pointer stays valid because the map owns each Input through a unique_ptr and
// no entry is removed or replaced.
const Input* LoadInput(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Input>> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second.get();
    auto input = std::make_unique<Input>();
    try {
        platform::TMemoryStream stream;
        stream.LoadFromFile(benchsupport::WorkloadPath(name));
        input->file = stream.TakeBytes();
    } catch (...) {
        input.reset();
    }
    if (input) {
        input->frames = WalkFrames(input->file);
        // giflib supplies the indices the encoders start from.
        for (Frame& f : input->frames) {
            f.pixels.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
            platform::TMemoryStream s(input->file);
            s.SetPosition(static_cast<std::int64_t>(f.dataAt));
            // Interlacing is passed as false even for interlaced frames, which keeps the rows in
            // stored order. BM_Encode passes false too, so it treats these indices as plain
            // consecutive rows.
            gif::DecodeImageData(s, f.pixels.data(), f.width, f.height, false, nullptr);
            input->pixels += static_cast<std::int64_t>(f.pixels.size());
        }
        Bytes check;
        MemoryIn in{&input->file, 0};
        int error = 0;
        if (GifFileType* gif = DGifOpen(&in, ReadMemory, &error)) {
            // giflib's own decoding is compared with the indices above: a failed slurp, a
            // different frame count or one differing index rejects the whole input.
            if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == static_cast<int>(input->frames.size())) {
                for (int i = 0; i < gif->ImageCount; ++i) {
                    Frame& f = input->frames[static_cast<std::size_t>(i)];
                    const SavedImage& image = gif->SavedImages[i];
                    if (f.interlaced) continue;  // DGifSlurp hands these back de-interlaced
                    if (!std::equal(f.pixels.begin(), f.pixels.end(), image.RasterBits)) input.reset();
                    // After the reset the frame list is gone, so the loop must end before indexing
                    // it again.
                    if (!input) break;
                }
            } else {
                input.reset();
            }
            DGifCloseFile(gif, &error);
        }
    }
    return (cache[name] = std::move(input)).get();
}

void BM_LzwDecode(benchmark::State& state, const std::string& name) {
    const Input* input = LoadInput(name);
    if (!input) return state.SkipWithError("workload missing or unreadable");
    platform::TMemoryStream stream(input->file);
    Bytes buffer;
    // Room for the largest frame is made before timing; each frame then overwrites the same
    // buffer.
    for (const Frame& f : input->frames) buffer.resize(std::max(buffer.size(), f.pixels.size()));
    for (auto _ : state) {
        for (const Frame& f : input->frames) {
            stream.SetPosition(static_cast<std::int64_t>(f.dataAt));
            gif::DecodeImageData(stream, buffer.data(), f.width, f.height, f.interlaced, nullptr);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * input->pixels);
}

// Opening and parsing are timed along with the LZW work, since GiflibDecode starts at the file's
// first byte in each iteration. A frame count other than WalkFrames' stops the run, as the pixel
// total would not fit the work done.
void BM_LzwDecodeGiflib(benchmark::State& state, const std::string& name) {
    const Input* input = LoadInput(name);
    if (!input) return state.SkipWithError("workload missing or unreadable");
    Bytes buffer;
    for (auto _ : state) {
        int frames = GiflibDecode(input->file, buffer);
        if (frames != static_cast<int>(input->frames.size())) return state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * input->pixels);
}

// Serves both encoders through their common EncodeFrame signature. Clearing the stream at the
// start of an iteration, not at its end, leaves the last iteration's output to be measured for
// bytes_out.
template <typename Encoder>
void BM_Encode(benchmark::State& state, const std::string& name) {
    const Input* input = LoadInput(name);
    if (!input) return state.SkipWithError("workload missing or unreadable");
    platform::TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        for (const Frame& f : input->frames) {
            Encoder encoder;
            encoder.EncodeFrame(out, f.bits, f.width, f.height, false, f.pixels.data(), 1 << f.bits);
        }
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["bytes_out"] = static_cast<double>(out.Size());
    state.SetBytesProcessed(state.iterations() * input->pixels);
}

void BM_LzwEncodeGiflib(benchmark::State& state, const std::string& name) {
    const Input* input = LoadInput(name);
    if (!input) return state.SkipWithError("workload missing or unreadable");
    Bytes out, line;
    // Zeroed entries are enough, since the palette's colours do not affect the LZW data; 256 of
    // them cover the largest map, 1 << 8.
    std::vector<GifColorType> greys(256);
    std::size_t frameBytes = 0;
    for (auto _ : state) {
        out.clear();
        int error = 0;
        GifFileType* gif = EGifOpen(&out, WriteMemory, &error);
        if (!gif) return state.SkipWithError("giflib failed");
        ColorMapObject* map = GifMakeMapObject(1 << input->frames[0].bits, greys.data());
        EGifPutScreenDesc(gif, input->frames[0].width, input->frames[0].height, 8, 0, map);
        std::size_t headerBytes = out.size();
        for (const Frame& f : input->frames) {
            // giflib masks the line it is given in place.
            line = f.pixels;
            // Without a local map giflib takes the code size from the screen's map, so the first
            // frame's depth holds for all frames.
            EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, nullptr);
            EGifPutLine(gif, line.data(), f.width * f.height);
        }
        // Closing writes the trailer byte, so the size is measured only afterwards. giflib keeps
        // its own copy of the map, which leaves this one to be freed here.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        // Frame data only: minus the header, the descriptors and the trailer.
        frameBytes = out.size() - headerBytes - 10 * input->frames.size() - 1;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(frameBytes);
    state.SetBytesProcessed(state.iterations() * input->pixels);
}

// Registration stores only names; a file is loaded when the first benchmark that needs it runs.
void RegisterAll() {
    for (const std::string input : {"anim_full_im", "photo_large_im"}) {
        const std::string file = input + ".gif";
        benchmark::RegisterBenchmark(("BM_LzwDecode/" + input).c_str(), BM_LzwDecode, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LzwDecode/" + input + "/giflib").c_str(), BM_LzwDecodeGiflib, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LzwEncode/" + input).c_str(), BM_Encode<gif::TLZWEncoder>, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LzwEncode/" + input + "/giflib").c_str(), BM_LzwEncodeGiflib, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_RleEncode/" + input).c_str(), BM_Encode<gif::TRLEEncoder>, file)
            ->Unit(benchmark::kMillisecond);
    }
}

// The comma expression runs RegisterAll during static initialisation, before main can start the
// benchmarks.
const int kRegistered = (RegisterAll(), 0);

}  // namespace
