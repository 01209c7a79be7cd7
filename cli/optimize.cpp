// scribbet-gif optimize: a GIF made smaller without changing what a viewer
// shows after each frame: unchanged pixels become transparent, frames are
// cropped to what changed, idle extensions go.
#include <exception>
#include <string>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "gif/format/gif_messages.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace cli {

int RunOptimize(const InputBytes& input, const std::string& inputName, const std::string& output,
                const OptimizeOptions& options, std::FILE* err) {
    const std::string source = InputName(inputName), target = OutputName(output);
    OutputFile out;
    std::string error = out.Open(output);
    if (!error.empty()) return Fail(err, target, error);

    ProgressLine progress(err, options.quiet);
    gif::TGIFImage image;
    image.MaxTotalPixels = options.read.maxTotalPixels;
    image.OnProgress = progress.Handler();
    image.OnGIFWarning = [err, &progress, &source](platform::TObject*, std::uint8_t, const std::string& message) {
        progress.Clear();
        Warn(err, source, message);
    };
    platform::TMemoryStream stream;
    // Every step works on what was read from the input: its errors are the
    // input's, unification's named as such.
    std::string step;
    try {
        gif::TStreamlineChoices choices = gif::scMergeFrames | gif::scTidyUp | gif::scTrimBorders;
        if (options.pack) choices |= gif::scPackColorMaps;
        platform::TReadOnlyMemoryStream in(input.Data(), input.Size());
        image.LoadFromStream(in);
        if (image.Frames().ItemCount() == 0) {
            progress.Clear();
            return Fail(err, source, climsg::NoFrame);
        }
        if (options.unify) {
            step = "--unify: ";
            image.UnifyColorMaps();
            step.clear();
        }
        image.Streamline(choices, gif::rdNone, gif::dkNearest, 0);
        image.Compact();
        image.SaveToStream(stream);
    } catch (const std::exception& e) {
        progress.Clear();
        std::string message = step + e.what();
        // Pixels beyond their colour table load (with a warning) but cannot
        // be written; unifying maps them to entry 0.
        if (std::string(e.what()) == gif::gifmsg::ColorNotInTable && !options.unify) message += climsg::UnifyHint;
        return Fail(err, source, message);
    }
    progress.Clear();
    error = out.Commit(stream.Memory(), static_cast<std::size_t>(stream.Size()));
    if (!error.empty()) return Fail(err, target, error);
    return 0;
}

}  // namespace cli
