// scribbet-gif encode on arbitrary pictures, each read from a memory file as
// the command reads a file on disk. The first two bytes choose the options:
// byte 0 bit 0 --optimize, bit 1 --encoder rle, bits 2-5 --reduce (one of
// the nine methods), bits 6-7 and byte 1 bits 0-2 --dither and --bits,
// byte 1 bit 6 two inputs (byte 2 splits the rest), bit 7 --lossy (with
// --optimize). A run that succeeds must leave a GIF that reads back, and
// that giflib reads alike (where installed); one that fails must leave no
// file. A still of a picture's own colours (--reduce none) must show each
// pixel in the picture's colour (where it has one: see below). Written with RLE, the file must show the
// pictures the LZW run shows; optimised exactly, what the plain run shows
// at every frame's time, in no more bytes. Anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_input.h"
#include "fuzz_files.h"
#include "fuzz_limits.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_image.h"
#include "peer_check.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "same_pictures.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_cli_encode: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Run {
    int status = 0;
    std::string messages;
    std::filesystem::path output;
};

Run Encode(const std::vector<std::string>& inputs, const std::filesystem::path& output,
           const cli::EncodeOptions& options) {
    Run run;
    run.output = output;
    std::filesystem::remove(output);
    char* said = nullptr;
    std::size_t saidLength = 0;
    std::FILE* err = open_memstream(&said, &saidLength);
    if (!err) std::abort();
    run.status = cli::RunEncode(inputs, output.string(), options, err);
    std::fclose(err);
    run.messages.assign(said, saidLength);
    std::free(said);
    const bool exists = std::filesystem::exists(output);
    if (run.status != 0 && exists) Finding("a failed run left a file", run.messages);
    if (run.status == 0 && !exists) Finding("a run that succeeded left no file", run.messages);
    return run;
}

fuzz::TimedPictures ReadBack(const Run& run) {
    gif::TGIFImage image;
    image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    try {
        image.LoadFromFile(run.output.string());
    } catch (const platform::Exception& e) {
        Finding("the written file does not read back", std::string(e.what()) + "; " + run.messages);
    }
    if (image.Frames().ItemCount() == 0) Finding("the written file holds no frame", run.messages);
    std::ifstream in(run.output, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fuzz::ExpectPeerReadsAlike(file, image, "the encoded file");
    return fuzz::ComposeTimed(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::MemoryFile first("fuzz_cli_encode_1"), second("fuzz_cli_encode_2");
    fuzz::SetSmallPictureLimit();
    if (size < 3) return 0;
    const std::uint8_t a = data[0], b = data[1];
    const bool two = (b & 0x40) != 0;
    const std::uint8_t* rest = data + (two ? 3 : 2);
    const std::size_t restSize = size - (two ? 3 : 2);
    const std::size_t split = two ? restSize * data[2] / 256 : restSize;
    if (!first.Hold(rest, split) || (two && !second.Hold(rest + split, restSize - split))) return 0;
    std::vector<std::string> inputs{first.Path()};
    if (two) inputs.push_back(second.Path());

    cli::EncodeOptions options;
    options.optimize = (a & 1) != 0;
    options.encoder = (a & 2) != 0 ? gif::GIFEncoderRLE : gif::GIFEncoderLZW;
    options.reduction = static_cast<gif::TReductionMethod>(((a >> 2) & 15) % (gif::rdQuantizeSystem + 1));
    options.dither = static_cast<gif::TDitherKind>(((a >> 6) | (b & 1) << 2) % (gif::dkBurkes + 1));
    options.bits = 1 + ((b >> 1) & 7);
    options.lossy = options.optimize && (b & 0x80) != 0 ? 20 : 0;
    // Several pictures need it; one may take it or not.
    options.animate = two || (b & 0x10) != 0;
    options.quiet = true;
    options.threads = 1;
    // Every picture is reduced, and optimised by trial: small pictures keep
    // the rate up under the instrumentation.
    options.read.maxTotalPixels = std::int64_t{1} << 12;

    const std::filesystem::path dir = fuzz::WorkFolder("scribbet-fuzz-encode-");
    const Run run = Encode(inputs, dir / "out.gif", options);
    if (run.status != 0) return 0;
    const fuzz::TimedPictures written = ReadBack(run);

    // Indices beyond a picture's palette (a damaged GIF frame's) become the
    // table's first colour, with a warning: those stills are passed over.
    if (!options.animate && options.reduction == gif::rdNone && options.lossy == 0 &&
        run.messages.find(gif::gifmsg::ColorNotInTable) == std::string::npos) {
        static std::FILE* const sink = std::fopen("/dev/null", "w");
        cli::PictureSource source;
        if (!source.Open(inputs[0], options.read, sink).empty() || source.PictureCount() != 1)
            Finding("a still was made of what is not one picture", run.messages);
        std::shared_ptr<const platform::TBitmap> picture;
        try {
            picture = source.Picture(0);
        } catch (const platform::Exception& e) {
            Finding("the picture of a still does not read again", e.what());
        }
        const int w = picture->Width(), h = picture->Height();
        if (written.pictures.size() != 1 || written.pictures[0].size() != static_cast<std::size_t>(w) * h)
            Finding("a still of another size or of several pictures", run.messages);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t shown = written.pictures[0][static_cast<std::size_t>(y) * w + x];
                const platform::TColor c = picture->PixelColor(x, y);
                const std::uint32_t want = 0xFF000000u | static_cast<std::uint32_t>(platform::GetRValue(c)) << 16 |
                                           static_cast<std::uint32_t>(platform::GetGValue(c)) << 8 |
                                           static_cast<std::uint32_t>(platform::GetBValue(c));
                if (shown != 0 && shown != want)
                    Finding("a still shows another colour than its picture",
                            std::to_string(x) + "," + std::to_string(y) + ": " + run.messages);
            }
    }
    if (options.encoder == gif::GIFEncoderRLE && !options.optimize) {
        cli::EncodeOptions lzw = options;
        lzw.encoder = gif::GIFEncoderLZW;
        const Run other = Encode(inputs, dir / "lzw.gif", lzw);
        if (other.status != 0) Finding("the LZW run fails where RLE succeeds", other.messages);
        const fuzz::TimedPictures plain = ReadBack(other);
        if (plain.starts != written.starts || plain.pictures != written.pictures)
            Finding("the RLE file shows other pictures than the LZW one", run.messages);
    }
    if (options.optimize && options.lossy == 0) {
        cli::EncodeOptions unoptimized = options;
        unoptimized.optimize = false;
        const Run other = Encode(inputs, dir / "plain.gif", unoptimized);
        if (other.status != 0) Finding("the plain run fails where the optimised one succeeds", other.messages);
        const std::string differ = fuzz::PicturesDifferInTime(ReadBack(other), written);
        if (!differ.empty()) Finding("the optimised file shows other pictures", differ + "; " + run.messages);
        if (std::filesystem::file_size(run.output) > std::filesystem::file_size(other.output))
            Finding("the optimised file is larger than the plain one", run.messages);
    }
    return 0;
}
