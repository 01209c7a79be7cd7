// scribbet-gif optimize on arbitrary bytes, read from a memory file and
// written to a file as the command writes it: the first byte chooses the
// options (exact or lossy at 20, --unify, --pack, --force, --effort), the
// rest is the file. A run that succeeds must leave a file that reads back,
// never larger than the input unless forced, and the input's own bytes
// where it says "already optimal"; it must show the input's pictures,
// whichever of its ways the command took: exactly, or each pixel within
// the distance asked (lossy; not --unify or --pack, which change pictures
// by design). A run that fails must leave no file. Anything else is a
// finding, not only a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fuzz_files.h"
#include "gif/image/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "same_pictures.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_cli_optimize: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::MemoryFile file("fuzz_cli_optimize");
    if (size == 0 || !file.Hold(data + 1, size - 1)) return 0;
    cli::InputBytes input;
    if (!input.Open(file.Path()).empty()) return 0;

    cli::OptimizeOptions options;
    options.lossy = (data[0] & 1) ? 20 : 0;
    options.unify = (data[0] & 6) == 2;
    options.pack = (data[0] & 6) == 4;
    options.force = (data[0] & 8) != 0;
    // Bits 16 and 32: efforts 1 and 2 (both or neither: 3).
    options.effort = (data[0] & 0x30) == 0x10 ? 1 : (data[0] & 0x30) == 0x20 ? 2 : 3;
    // Bit 64: the frames parked as they are read, as a large file's are.
    if (data[0] & 0x40) options.parkFramesAbove = -1;
    options.quiet = true;
    options.threads = 1;
    // The optimiser tries many encodings of every frame: small pictures
    // keep the rate up under the instrumentation.
    options.read.maxTotalPixels = std::int64_t{1} << 14;

    const std::filesystem::path output = fuzz::WorkFolder("scribbet-fuzz-optimize-") / "out.gif";
    std::filesystem::remove(output);
    char* said = nullptr;
    std::size_t saidLength = 0;
    std::FILE* err = open_memstream(&said, &saidLength);
    if (!err) return 0;
    const int status = cli::RunOptimize(input, "in.gif", output.string(), options, err);
    std::fclose(err);
    const std::string messages(said, saidLength);
    std::free(said);

    if (status != 0) {
        if (std::filesystem::exists(output)) Finding("a failed run left a file", messages);
        return 0;
    }
    std::ifstream in(output, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bool same = bytes.size() == input.Size() && std::equal(bytes.begin(), bytes.end(), input.Data());
    if (messages.find("already optimal") != std::string::npos && !same)
        Finding("'already optimal' but the input's bytes were not kept", messages);
    if (!options.force && bytes.size() > input.Size()) Finding("the output is larger than the input", messages);
    if (same) return 0;
    gif::TGIFImage again;
    again.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        again.LoadFromStream(stream);
    } catch (const platform::Exception& e) {
        Finding("the output does not read back", e.what());
    }
    if (again.Frames().ItemCount() == 0) Finding("the output has no frame", messages);
    if (options.unify || options.pack) return 0;
    // The input as the command read it. Composing keeps a screen a picture:
    // small screens only.
    gif::TGIFImage before;
    options.read.ApplyTo(before);
    before.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream original(input.Data(), static_cast<std::int64_t>(input.Size()));
    try {
        before.LoadFromStream(original);
    } catch (const platform::Exception& e) {
        Finding("the command rewrote a file that does not read", e.what());
    }
    constexpr std::int64_t kMaxScreen = std::int64_t{1} << 16;
    if (std::int64_t{before.Width()} * before.Height() > kMaxScreen ||
        std::int64_t{again.Width()} * again.Height() > kMaxScreen)
        return 0;
    // An input that cannot be composed (a frame without any colour table)
    // has no pictures to keep.
    fuzz::TimedPictures pictures, written;
    try {
        pictures = fuzz::ComposeTimed(before);
    } catch (const platform::Exception&) {
        return 0;
    }
    try {
        written = fuzz::ComposeTimed(again);
    } catch (const platform::Exception& e) {
        Finding("the output cannot be composed", e.what());
    }
    // Where the rewrite cannot be made the command merges the frames as
    // they are, which lets a frame without a delay go into the next: the
    // pictures are compared at each frame's time.
    // Lossy, each pixel the input shows is shown within the distance of its
    // own colour (measured against the input's pictures, so errors never
    // add up from frame to frame).
    auto near = [lossy = options.lossy](const fuzz::Picture& a, const fuzz::Picture& b) {
        return fuzz::ShowsNear(a, b, lossy);
    };
    const std::string difference = options.lossy == 0 ? fuzz::PicturesDifferInTime(pictures, written)
                                                      : fuzz::PicturesDifferInTime(pictures, written, near);
    if (!difference.empty()) Finding("the output shows other pictures", difference + "; " + messages);
    return 0;
}
