// scribbet-gif optimize: a GIF made smaller without changing what a viewer
// shows at each frame's time. The frames are written anew from the
// composed pictures (gif/optimizer); --unify and --pack ask for the
// frame-merging steps instead, which keep the input's frames and tables.
// Where the rewrite gains nothing, or would show some reader other pictures
// (the input leaves what some pixels show to the reader), the input's frames
// recompressed as they stand may; where it cannot be made, the frames merged
// as they stand, when they play the same pictures. The output is never
// larger than the input unless --force says so.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "gif/colour/gif_error.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_image.h"
#include "gif/image/image_messages.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/render/frame_compose.h"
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

// What a file shows: the picture at each frame's start, in hundredths of a
// second, as a hash of its pixels; pictures that start at the same time
// (frames without a delay) count as the last of them. False when the file
// cannot be read or played.
struct TimedPictures {
    std::vector<std::int64_t> starts;
    std::vector<std::size_t> hashes;
};

bool Play(const std::uint8_t* data, std::size_t size, const ReadOptions& read, TimedPictures& timed) {
    try {
        gif::TGIFImage image;
        read.ApplyTo(image);
        image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
        platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
        image.LoadFromStream(stream);
        // Playing keeps a screen (two, counting the painter's): held to the
        // image's limit as the rewrite is, since a file of a few bytes may
        // declare a screen of gigabytes.
        const std::int64_t area = std::int64_t{image.Width()} * image.Height();
        if (image.MaxTotalPixels > 0 && area > image.MaxTotalPixels) return false;
        std::int64_t now = 0;
        gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
            const std::string_view pixels(reinterpret_cast<const char*>(p.Pixels),
                                          static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height) * 4);
            const std::size_t hash = std::hash<std::string_view>{}(pixels);
            if (!timed.starts.empty() && timed.starts.back() == now)
                timed.hashes.back() = hash;
            else {
                timed.starts.push_back(now);
                timed.hashes.push_back(hash);
            }
            const gif::TGIFGraphicControlExtension* control = image.Frames().FrameAt(p.Index)->ControlExtension();
            now += control ? control->DelayHundredths() : 0;
            return true;
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the two files show the same pictures at every time either's
// frames start. The merge lets a frame without a delay go into the next;
// on damaged input (frames without colours, say) it may change more, which
// the rewrite and the recompression never do.
bool PlaysAlike(const std::uint8_t* a, std::size_t aSize, const std::vector<std::uint8_t>& b, const ReadOptions& read) {
    TimedPictures x, y;
    if (!Play(a, aSize, read, x) || !Play(b.data(), b.size(), read, y)) return false;
    if (x.starts.empty() || y.starts.empty()) return x.starts.empty() && y.starts.empty();
    // Both start at 0; walk the times of either in order.
    std::size_t i = 0, j = 0;
    for (;;) {
        if (x.hashes[i] != y.hashes[j]) return false;
        const bool moreX = i + 1 < x.starts.size(), moreY = j + 1 < y.starts.size();
        if (!moreX && !moreY) return true;
        constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
        const std::int64_t nextX = moreX ? x.starts[i + 1] : kNever, nextY = moreY ? y.starts[j + 1] : kNever;
        if (nextX <= nextY) ++i;
        if (nextY <= nextX) ++j;
    }
}

}  // namespace

// Each frame parked as it is read once the frames read hold more than
// above pixels (those before too), the image's progress shown as well.
void ParkWhileReading(gif::TGIFImage& image, std::int64_t above, platform::TProgressEvent shown) {
    gif::TGIFImageList& frames = image.Frames();
    OnEachFrameRead(
        image,
        [&frames, above, decoded = std::int64_t{0}, parking = false](gif::TGIFSubImage& frame) mutable {
            decoded += frame.PixelBytes();
            if (parking) {
                frame.ParkPixels();
            } else if (decoded > above) {
                parking = true;
                for (int i = 0; i < frames.ItemCount(); ++i) frames.FrameAt(i)->ParkPixels();
            }
        },
        std::move(shown));
}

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
        // The merges below want every frame decoded: only the rewrite parks.
        if (!options.unify && !options.pack) ParkWhileReading(image, options.parkFramesAbove, progress.Handler());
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
                settings.ParkedFrom = &in;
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
            // Not asked for: taken only where it shows what the input shows.
            if (!options.unify && !options.pack && !PlaysAlike(input.Data(), input.Size(), result, options.read)) {
                if (options.verbose) {
                    progress.Clear();
                    Note(err, source, climsg::MergeChangesPictures);
                }
                result.assign(input.Data(), input.Data() + input.Size());
                framesOut = framesIn;
            }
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
