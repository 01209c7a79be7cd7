// scribbet-gif optimize: a GIF made smaller without changing what a viewer
// shows at each frame's time. The frames are written anew from the
// composed pictures (gif/optimizer); --unify and --pack ask for the
// frame-merging steps instead, which keep the input's frames and tables.
// Where the rewrite gains nothing, or would show some reader other pictures
// (the input leaves what some pixels show to the reader), the input's frames
// recompressed as they stand may; the output is never larger than the input
// unless --force says so.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "gif/format/gif_messages.h"
#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/image/image_messages.h"
#include "gif/optimizer/gif_optimizer.h"
#include "platform/stream.h"

namespace cli {

namespace {

std::string Bytes(std::size_t n) { return std::to_string(n) + " bytes"; }

// The frame-merging optimiser: merge, crop and tidy the frames as they are.
std::vector<std::uint8_t> MergeFrames(gif::TGIFImage& image, const OptimizeOptions& options) {
    gif::TStreamlineChoices choices = gif::scMergeFrames | gif::scTidyUp | gif::scTrimBorders;
    if (options.pack) choices |= gif::scPackColorMaps;
    if (options.unify) image.UnifyColorMaps();
    return StreamlinedBytes(image, choices);
}

}  // namespace

std::vector<std::uint8_t> StreamlinedBytes(gif::TGIFImage& image, gif::TStreamlineChoices choices) {
    image.Streamline(choices, gif::rdNone, gif::dkNearest, 0);
    image.Compact();
    platform::TMemoryStream stream;
    image.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

gif::TShrinkSettings ShrinkSettings(int lossy, bool verbose, int threads, int effort, ProgressLine& progress) {
    gif::TShrinkSettings settings;
    settings.Lossy = lossy;
    settings.Threads = threads;
    settings.Effort = effort;
    settings.ComputePsnr = verbose && lossy > 0;
    settings.Progress = [&progress](int percent) {
        if (progress.Enabled()) progress.Show(gif::imagemsg::Optimizing, percent);
    };
    return settings;
}

void NotePsnr(std::FILE* err, const std::string& file, double psnr) {
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", psnr);
    Note(err, file, platform::Format(climsg::PsnrReport, std::string(value)));
}

int RunOptimize(const InputBytes& input, const std::string& inputName, const std::string& output,
                const OptimizeOptions& options, std::FILE* err) {
    const std::string source = InputName(inputName), target = OutputName(output);
    OutputFile out;
    std::string error = out.Open(output);
    if (!error.empty()) return Fail(err, target, error);

    ProgressLine progress(err, options.quiet);
    gif::TGIFImage image;
    options.read.ApplyTo(image);
    image.OnProgress = progress.Handler();
    image.OnGIFWarning = [err, &progress, &source](platform::TObject*, std::uint8_t, const std::string& message) {
        progress.Clear();
        Warn(err, source, message);
    };
    std::vector<std::uint8_t> result;
    bool recompressed = false;
    bool keepFrames = false;
    int framesOut = -1;
    double psnr = 0;
    // Every step works on what was read from the input: its errors are the
    // input's, unification's named as such.
    std::string step;
    try {
        platform::TReadOnlyMemoryStream in(input.Data(), input.Size());
        image.LoadFromStream(in);
        if (image.Frames().ItemCount() == 0) {
            progress.Clear();
            return Fail(err, source, climsg::NoFrame);
        }
        const int framesIn = image.Frames().ItemCount();
        bool merge = options.unify || options.pack;
        // The rewrite lets go of each decoded frame once it has it; the
        // merge below then reads the input again.
        std::unique_ptr<gif::TGIFImage> reread;
        if (!merge) {
            try {
                gif::TShrinkSettings settings =
                    ShrinkSettings(options.lossy, options.verbose, options.threads, options.effort, progress);
                settings.ReleaseSourcePixels = true;
                settings.SameForEveryReader = true;
                gif::TShrinkResult shrunk = gif::ShrinkImage(image, settings);
                result = std::move(shrunk.Bytes);
                framesOut = shrunk.FramesOut;
                psnr = shrunk.Psnr;
            } catch (const gif::GIFException& e) {
                if (options.verbose) {
                    progress.Clear();
                    Note(err, source, e.what());
                }
                if (gif::ReadersDiffer(e.what())) {
                    // Only the input's own frames show each reader what it
                    // showed before: they are recompressed below, or kept.
                    keepFrames = true;
                    result.assign(input.Data(), input.Data() + input.Size());
                    framesOut = framesIn;
                } else {
                    // Pictures the rewrite cannot hold exactly (a frame
                    // needing more than 256 colours): the frames are merged
                    // as they are. Its warnings were told on the first
                    // reading.
                    merge = true;
                    reread = std::make_unique<gif::TGIFImage>();
                    options.read.ApplyTo(*reread);
                    platform::TReadOnlyMemoryStream again(input.Data(), input.Size());
                    reread->LoadFromStream(again);
                }
            }
        }
        if (merge) {
            gif::TGIFImage& frames = reread ? *reread : image;
            step = options.unify ? "--unify: " : "";
            result = MergeFrames(frames, options);
            framesOut = frames.Frames().ItemCount();
            step.clear();
        }
        // Where the rewrite gains nothing (or cannot be made), the input's
        // own frames with their data written again, every other byte kept,
        // may still be smaller than the input. Not with --unify or --pack,
        // which ask for their own form.
        if (!options.unify && !options.pack && (merge || result.size() >= input.Size())) {
            std::vector<std::uint8_t> again =
                gif::RecompressFrames(input.Data(), input.Size(), image.MaxFramePixels, options.threads);
            if (!again.empty() && again.size() < result.size()) {
                result = std::move(again);
                framesOut = framesIn;
                recompressed = true;
            }
        }
        if (options.verbose) {
            progress.Clear();
            char percent[32];
            std::snprintf(percent, sizeof percent, " (%.1f %%)",
                          input.Size() ? 100.0 * static_cast<double>(result.size()) / static_cast<double>(input.Size())
                                       : 0.0);
            Note(err, source, platform::Format(climsg::SizeReport, Bytes(input.Size()), Bytes(result.size()) + percent));
            Note(err, source, platform::Format(climsg::FramesReport, std::to_string(framesIn), std::to_string(framesOut)));
            if (recompressed)
                Note(err, source, climsg::Recompressed);
            else if (options.lossy > 0 && !merge && !keepFrames)
                NotePsnr(err, source, psnr);
        }
    } catch (const std::exception& e) {
        progress.Clear();
        std::string message = step + e.what();
        // Pixels beyond their colour table load (with a warning) but cannot
        // be written; unifying maps them to entry 0.
        if (std::string(e.what()) == gif::gifmsg::ColorNotInTable && !options.unify) message += climsg::UnifyHint;
        return Fail(err, source, message);
    }
    progress.Clear();
    if (result.size() >= input.Size() && !options.force) {
        // Optimising never makes a file larger: the input goes out as it is.
        Note(err, source, platform::Format(climsg::AlreadyOptimal, std::to_string(input.Size())));
        error = out.Commit(input.Data(), input.Size());
    } else {
        error = out.Commit(result.data(), result.size());
    }
    if (!error.empty()) return Fail(err, target, error);
    return 0;
}

}  // namespace cli
