// scribbet-gif encode on arbitrary pictures, each read from a memory file as
// the command reads a file on disk. The first two bytes choose the options:
// byte 0 bit 0 --optimize, bit 1 --encoder rle, bits 2-5 --reduce (one of
// the nine methods), bits 6-7 and byte 1 bits 0-2 --dither and --bits,
// byte 1 bit 6 two inputs (byte 2 splits the rest), bit 7 --lossy (with
// --optimize). A run that succeeds must leave a GIF that reads back, and
// that giflib reads alike (where installed); one that fails must leave no
// file. Pictures in their own colours (--reduce none) must show each pixel
// in the picture's colour, where all fit one table. Written with RLE, the file must show the
// pictures the LZW run shows; optimised exactly, what the plain run shows
// at every frame's time, in no more bytes. Anything else is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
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
    std::ifstream in(run.output, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    gif::TGIFImage image;
    image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream stream(file.data(), static_cast<std::int64_t>(file.size()));
    try {
        image.LoadFromStream(stream);
    } catch (const platform::Exception& e) {
        Finding("the written file does not read back", std::string(e.what()) + "; " + run.messages);
    }
    if (image.Frames().ItemCount() == 0) Finding("the written file holds no frame", run.messages);
    fuzz::ExpectPeerReadsAlike(file, image, "the encoded file");
    return fuzz::ComposeTimed(image);
}

// Pictures written in their own colours (--reduce none): picture k is frame
// k, at the screen's top left, and shows every pixel in its colour where the
// colours of all the pictures fit one table (more are merged by design). A
// still is the one picture, at the screen's size; optimised, the same
// picture.
void ExpectOwnColours(const std::vector<std::string>& inputs, const cli::EncodeOptions& options, const Run& run,
                      const fuzz::TimedPictures& written) {
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    std::vector<std::shared_ptr<const platform::TBitmap>> pictures;
    int screenW = 0, screenH = 0;
    std::unordered_set<std::uint32_t> colours;
    for (const std::string& input : inputs) {
        cli::PictureSource source;
        if (!source.Open(input, options.read, sink).empty()) Finding("an input does not open again", run.messages);
        for (int k = 0; k < source.PictureCount(); ++k) {
            try {
                pictures.push_back(source.Picture(k));
            } catch (const platform::Exception& e) {
                Finding("a picture does not read again", e.what());
            }
            const platform::TBitmap& p = *pictures.back();
            if (p.Width() <= 0 || p.Height() <= 0) return;  // the painter stops at an empty frame
            screenW = std::max(screenW, p.Width());
            screenH = std::max(screenH, p.Height());
            for (int y = 0; y < p.Height(); ++y)
                for (int x = 0; x < p.Width(); ++x) colours.insert(fuzz::PixelOf(p.PixelColor(x, y)));
        }
    }
    if (colours.size() > 256) return;
    if (written.pictures.size() != pictures.size())
        Finding("another number of pictures shown than given",
                std::to_string(written.pictures.size()) + " for " + std::to_string(pictures.size()));
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const platform::TBitmap& p = *pictures[k];
        if (written.pictures[k].size() != static_cast<std::size_t>(screenW) * static_cast<std::size_t>(screenH))
            Finding("a screen of another size than the largest picture", run.messages);
        for (int y = 0; y < p.Height(); ++y)
            for (int x = 0; x < p.Width(); ++x) {
                const std::uint32_t shown =
                    written.pictures[k][static_cast<std::size_t>(y) * static_cast<std::size_t>(screenW) +
                                        static_cast<std::size_t>(x)];
                if (shown != 0 && shown != fuzz::PixelOf(p.PixelColor(x, y)))
                    Finding("a picture shown in other colours than its own",
                            "picture " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y) +
                                ": " + run.messages);
            }
    }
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
    // table's first colour, with a warning: those runs are passed over.
    if (options.reduction == gif::rdNone && options.lossy == 0 &&
        run.messages.find(gif::gifmsg::ColorNotInTable) == std::string::npos && (!options.animate || !options.optimize))
        ExpectOwnColours(inputs, options, run, written);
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
