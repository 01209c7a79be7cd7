// scribbet-gif frames on arbitrary bytes, read from a memory file and
// written as the command writes its PNG files: bit 0 of the first byte
// chooses --composed, the rest is the file. A run that succeeds must leave
// frame-000.png, frame-001.png, ... and nothing else, each a PNG that reads
// back at its frame's size; composed, one per picture the animation shows,
// each with that picture's colours (where nothing shows, transparent: white
// once read, which lays alpha over white). Anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz_files.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"
#include "platform/exceptions.h"
#include "platform/png.h"
#include "platform/stream.h"
#include "platform/types.h"
#include "same_pictures.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_cli_frames: %s: %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::int64_t kMaxPixels = std::int64_t{1} << 14;

std::string FrameName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    return name;
}

// What the command's reading sees of the file: the images' sizes, and
// composed, the pictures shown.
struct Expected {
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::vector<std::uint32_t>> pictures;  // 0xFFRRGGBB, 0 where nothing shows
};

Expected Read(const cli::InputBytes& input, const cli::ReadOptions& options, bool composed) {
    Expected expected;
    gif::TGIFImage image;
    options.ApplyTo(image);
    image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream stream(input.Data(), input.Size());
    image.LoadFromStream(stream);
    if (!composed) {
        for (int i = 0; i < image.Frames().ItemCount(); ++i) {
            const gif::TGIFSubImage& frame = *image.Frames().FrameAt(i);
            if (!frame.IsEmpty()) expected.sizes.emplace_back(frame.ImageWidth(), frame.ImageHeight());
        }
        return expected;
    }
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        expected.sizes.emplace_back(p.Width, p.Height);
        expected.pictures.emplace_back(
            p.Pixels, p.Pixels + static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
        return true;
    });
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::MemoryFile file("fuzz_cli_frames");
    if (size == 0 || !file.Hold(data + 1, size - 1)) return 0;
    const bool composed = (data[0] & 1) != 0;
    // The composed pictures are of the logical screen's size, which the
    // pixel limit does not hold: small screens keep the rate up.
    if (composed && size >= 11) {
        const std::int64_t w = data[7] | data[8] << 8;
        const std::int64_t h = data[9] | data[10] << 8;
        if (w * h > kMaxPixels) return 0;
    }
    cli::InputBytes input;
    if (!input.Open(file.Path()).empty()) return 0;
    cli::ReadOptions options;
    options.maxTotalPixels = kMaxPixels;

    const std::filesystem::path dir = fuzz::WorkFolder("scribbet-fuzz-frames-") / "out";
    std::filesystem::remove_all(dir);
    char* said = nullptr;
    std::size_t saidLength = 0;
    std::FILE* err = open_memstream(&said, &saidLength);
    if (!err) return 0;
    const int status = cli::RunFrames(input, "in.gif", dir.string(), composed, options, err);
    std::fclose(err);
    const std::string messages(said, saidLength);
    std::free(said);
    if (status != 0) return 0;

    Expected expected;
    try {
        expected = Read(input, options, composed);
    } catch (const platform::Exception& e) {
        Finding("the command read a file that does not read", e.what());
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    if (files != expected.sizes.size())
        Finding("another number of files than of frames",
                std::to_string(files) + " for " + std::to_string(expected.sizes.size()));
    for (std::size_t n = 0; n < expected.sizes.size(); ++n) {
        const std::string path = (dir / FrameName(static_cast<int>(n))).string();
        std::unique_ptr<platform::TBitmap> png;
        try {
            png = platform::LoadPngBitmap(path);
        } catch (const platform::Exception& e) {
            Finding("a written PNG does not read back", path + ": " + e.what());
        }
        const auto [w, h] = expected.sizes[n];
        if (png->Width() != w || png->Height() != h) Finding("a PNG of another size", path);
        if (!composed) continue;
        const std::vector<std::uint32_t>& picture = expected.pictures[n];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t want =
                    picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
                const platform::TColor c = png->PixelColor(x, y);
                const std::uint32_t got = fuzz::PixelOf(c);
                if (got != (want == 0 ? 0xFFFFFFFFu : want))
                    Finding("a composed PNG shows another colour",
                            path + " at " + std::to_string(x) + "," + std::to_string(y) + ": " + messages);
            }
    }
    return 0;
}
