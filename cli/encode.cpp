// scribbet-gif encode: pictures to a GIF built exactly as the drawing pad
// builds its export image, so that the same pictures give the same bytes.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/image_input.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "gif/image/animation_export.h"
#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/stream.h"

namespace cli {

int RunEncode(const std::vector<std::string>& inputs, const std::string& output, const EncodeOptions& options,
              std::FILE* err) {
    const std::string target = OutputName(output);
    // Every input is read (and counted) before the first picture is added:
    // the frame delay depends on how many there are.
    std::vector<std::unique_ptr<PictureSource>> sources;
    int total = 0;
    for (const std::string& name : inputs) {
        auto source = std::make_unique<PictureSource>();
        const std::string error = source->Open(name, options.read, err);
        if (!error.empty()) return Fail(err, InputName(name), error);
        total += source->PictureCount();
        sources.push_back(std::move(source));
    }
    if (!options.animate && total > 1)
        return Fail(err, {}, platform::Format(climsg::PicturesWithoutAnimate, std::to_string(total)), 2);
    if (total == 0) return Fail(err, {}, climsg::NoPicture);

    OutputFile out;
    std::string error = out.Open(output);
    if (!error.empty()) return Fail(err, target, error);

    ProgressLine progress(err, options.quiet);
    gif::TGIFImage image;
    image.ReductionMethod = options.reduction;
    image.DitherKind = options.dither;
    image.QuantizeBits = options.bits;
    image.EncoderKind = options.encoder;
    image.OnProgress = progress.Handler();
    // Warnings while pictures are added are about the input being read;
    // later ones about the GIF being made.
    std::string file = target;
    image.OnGIFWarning = [err, &progress, &file](platform::TObject*, std::uint8_t, const std::string& message) {
        progress.Clear();
        Warn(err, file, message);
    };
    const std::uint16_t delay =
        options.delay >= 0 ? static_cast<std::uint16_t>(options.delay) : gif::FrameDelayFor(total);
    platform::TMemoryStream stream;
    std::vector<std::uint8_t> optimized;  // empty: the export as it is
    double psnr = 0;
    try {
        int n = 0;
        for (auto& source : sources) {
            file = InputName(source->Name());
            for (int k = 0; k < source->PictureCount(); ++k) {
                if (total > 1)
                    progress.SetDetail("(picture " + std::to_string(++n) + " of " + std::to_string(total) + ")");
                std::shared_ptr<const platform::TBitmap> picture = source->Picture(k);
                if (options.animate)
                    gif::AddAnimationFrame(image, *picture, delay);
                else
                    image.Assign(picture.get());
                picture.reset();
                source->Release(k);
            }
            source->Close();
        }
        file = target;
        progress.SetDetail({});
        gif::FinishExportImage(image, gif::scTrimBorders);
        image.SaveToStream(stream);
        if (options.optimize) {
            // The pad's export, rewritten as the smallest file that shows the
            // same pictures (see optimize); frames that cannot be rewritten
            // exactly are merged as they are instead.
            try {
                // What the export as written shows (a picture without pixels
                // is a frame the file plays on past).
                gif::TShrinkResult shrunk = gif::ShrinkExport(
                    image, stream.Memory(), static_cast<std::size_t>(stream.Size()),
                    ShrinkSettings(options.lossy, options.verbose, options.threads, options.effort, progress));
                if (shrunk.Bytes.size() < static_cast<std::size_t>(stream.Size()) || options.lossy > 0)
                    optimized = std::move(shrunk.Bytes);
                psnr = shrunk.Psnr;
            } catch (const gif::GIFException&) {
                optimized = StreamlinedBytes(image, gif::scMergeFrames | gif::scTidyUp);
            }
        }
    } catch (const std::exception& e) {
        progress.Clear();
        return Fail(err, file, e.what());
    }
    progress.Clear();
    const std::uint8_t* bytes = optimized.empty() ? stream.Memory() : optimized.data();
    const std::size_t size = optimized.empty() ? static_cast<std::size_t>(stream.Size()) : optimized.size();
    if (options.verbose) {
        Note(err, target, std::to_string(size) + " bytes");
        if (options.lossy > 0) NotePsnr(err, target, psnr);
    }
    error = out.Commit(bytes, size);
    if (!error.empty()) return Fail(err, target, error);
    return 0;
}

}  // namespace cli
