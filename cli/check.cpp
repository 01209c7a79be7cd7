#include <cinttypes>
#include <exception>
#include <string>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "gif/image/gif_image.h"
#include "platform/stream.h"

namespace cli {

int RunCheck(const InputBytes& input, const std::string& name, const ReadOptions& options, std::FILE* out,
             std::FILE* err) {
    const std::string file = InputName(name);
    gif::TGIFImage image;
    options.ApplyTo(image);
    image.OnGIFWarning = [err, &file](platform::TObject*, std::uint8_t, const std::string& message) {
        Warn(err, file, message);
    };
    // Each frame is hashed as soon as the reader has appended it and its
    // pixels are released, so the next frame reuses memory that is already
    // mapped and cached: one frame's pixels in memory instead of all.
    std::string lines;
    int n = 0;
    OnEachFrameRead(image, [&](gif::TGIFSubImage& frame) {
        char line[128];
        std::snprintf(line, sizeof line, "frame %d %d %d %d %d %016" PRIx64 "\n", n++, frame.ImageLeft(),
                      frame.ImageTop(), frame.ImageWidth(), frame.ImageHeight(),
                      Fnv1a(frame.Data(), static_cast<std::size_t>(frame.PixelBytes())));
        lines += line;
        frame.ReleasePixels();
    });
    platform::TReadOnlyMemoryStream stream(input.Data(), input.Size());
    try {
        image.LoadFromStream(stream);
    } catch (const std::exception& e) {
        return Fail(err, file, e.what());
    }
    std::fwrite(lines.data(), 1, lines.size(), out);
    return 0;
}

}  // namespace cli
