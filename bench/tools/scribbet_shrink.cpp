// scribbet-shrink IN.gif OUT.gif [--lossy[=N]] [--effort=N] [--psnr]
// [--times] [--recompress]: the optimiser alone, for timing it and measuring its
// output beside other tools (--times: the load and the optimisation timed
// apart, on standard error; --recompress: the input's frames recompressed
// as they stand instead, the input itself when none gets shorter).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/stream.h"

// Options and the two paths may come in any order: the first argument that matches no option is
// the input, the second the output. Exits with 2 on bad usage, 1 when reading, optimising or
// writing fails, and 0 otherwise.
int main(int argc, char** argv) {
    std::string in, out;
    gif::TShrinkSettings settings;
    // As scribbet-gif optimize does.
    settings.ReleaseSourcePixels = true;
    settings.SameForEveryReader = true;
    bool times = false, recompress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lossy") {
            settings.Lossy = 20;
        } else if (arg.rfind("--lossy=", 0) == 0) {
            // The prefix "--lossy=" is 8 characters long, so "--lossy=35" hands "35" to atoi; text
            // without leading digits gives 0.
            settings.Lossy = std::atoi(arg.c_str() + 8);
        } else if (arg.rfind("--effort=", 0) == 0) {
            settings.Effort = std::atoi(arg.c_str() + 9);
        } else if (arg == "--times") {
            times = true;
        } else if (arg == "--recompress") {
            recompress = true;
        } else if (arg == "--psnr") {
            settings.ComputePsnr = true;
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            // A third path empties the input name, so the check after the loop prints the usage
            // and returns 2.
            in.clear();
            break;
        }
    }
    if (in.empty() || out.empty()) {
        std::fprintf(
            stderr,
            "usage: scribbet-shrink IN.gif OUT.gif [--lossy[=N]] [--effort=N] [--psnr] [--times] [--recompress]\n");
        return 2;
    }
    try {
        platform::TMemoryStream input;
        input.LoadFromFile(in);
        input.SetPosition(0);
        gif::TGIFImage image;
        const auto t0 = std::chrono::steady_clock::now();
        gif::TShrinkResult result;
        if (recompress) {
            const std::uint8_t* bytes = input.Memory();
            const std::size_t size = static_cast<std::size_t>(input.Size());
            // The image is never loaded on this path; it only supplies its default frame size
            // limit, and the frames come straight from the file's bytes.
            result.Bytes = gif::RecompressFrames(bytes, size, image.MaxFramePixels);
            if (result.Bytes.empty()) result.Bytes.assign(bytes, bytes + size);
        } else {
            image.LoadFromStream(input);
        }
        // With --recompress the work is already done here, so its time counts as "load" and
        // "optimise" comes out near zero.
        const auto t1 = std::chrono::steady_clock::now();
        if (!recompress) result = gif::ShrinkImage(image, settings);
        const auto t2 = std::chrono::steady_clock::now();
        if (times)
            std::fprintf(stderr, "load %.3f s, optimise %.3f s\n", std::chrono::duration<double>(t1 - t0).count(),
                         std::chrono::duration<double>(t2 - t1).count());
        // Opened only once the result is complete in memory, so an exception while loading or
        // optimising leaves an existing output file as it was.
        std::FILE* f = std::fopen(out.c_str(), "wb");
        // The null test comes first, so fwrite never gets a null file; a count below the full
        // size, as on a full disk, is reported as a failure too.
        if (!f || std::fwrite(result.Bytes.data(), 1, result.Bytes.size(), f) != result.Bytes.size()) {
            std::fprintf(stderr, "scribbet-shrink: cannot write %s\n", out.c_str());
            if (f) std::fclose(f);
            return 1;
        }
        std::fclose(f);
        std::fprintf(stderr, "%s: %zu bytes, frames %d -> %d", in.c_str(), result.Bytes.size(), result.FramesIn,
                     result.FramesOut);
        if (settings.ComputePsnr) std::fprintf(stderr, ", PSNR %.2f dB", result.Psnr);
        std::fprintf(stderr, "\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scribbet-shrink: %s: %s\n", in.c_str(), e.what());
        return 1;
    }
    return 0;
}
