// scribbet-gif optimize: a GIF made smaller without changing what a viewer
// shows after each frame: unchanged pixels become transparent, frames are
// cropped to what changed, idle extensions go.
#include <exception>
#include <stdexcept>
#include <string>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/progress_line.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace cli {

int RunOptimize(const InputBytes& input, const std::string& inputName, const std::string& output,
                const OptimizeOptions& options, std::FILE* err) {
    auto fail = [err](const std::string& message) {
        std::fprintf(err, "scribbet-gif: %s\n", message.c_str());
        return 1;
    };
    OutputFile out;
    std::string error = out.Open(output);
    if (!error.empty()) return fail(error);

    ProgressLine progress(err, options.quiet);
    gif::TGIFImage image;
    image.MaxTotalPixels = options.read.maxTotalPixels;
    image.OnProgress = progress.Handler();
    image.OnGIFWarning = [err, &progress, &inputName](platform::TObject*, std::uint8_t, const std::string& message) {
        progress.Clear();
        std::fprintf(err, "scribbet-gif: %s: warning: %s\n", inputName.c_str(), message.c_str());
    };
    platform::TMemoryStream stream;
    std::string where;
    try {
        gif::TStreamlineChoices choices = gif::scMergeFrames | gif::scTidyUp | gif::scTrimBorders;
        if (options.pack) choices |= gif::scPackColorMaps;
        where = inputName + ": ";
        platform::TReadOnlyMemoryStream in(input.Data(), input.Size());
        image.LoadFromStream(in);
        if (image.Frames().ItemCount() == 0) throw std::runtime_error("holds no frame; a GIF needs one");
        where = "--unify: ";
        if (options.unify) image.UnifyColorMaps();
        where.clear();
        image.Streamline(choices, gif::rdNone, gif::dkNearest, 0);
        image.Compact();
        where = "cannot write " + (output == "-" ? std::string("standard output") : output) + ": ";
        image.SaveToStream(stream);
    } catch (const std::exception& e) {
        progress.Clear();
        std::string message = where + e.what();
        // Pixels beyond their colour table load (with a warning) but cannot
        // be written; unifying maps them to entry 0.
        if (std::string(e.what()) == "Color not in color table" && !options.unify)
            message += " (the input has pixels beyond its colour table; --unify maps them to its first colour)";
        return fail(message);
    }
    progress.Clear();
    error = out.Commit(stream.Memory(), static_cast<std::size_t>(stream.Size()));
    if (!error.empty()) return fail(error);
    return 0;
}

}  // namespace cli
