// scribbet-gif frames: every frame as a PNG file, alone or composed as a
// viewer shows it.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/png_writer.h"
#include "gif/colour/palettes.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"
#include "gif/render/frame_render.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace cli {

namespace {

std::uint32_t OpaqueRgba(platform::TColor c) {
    return PackRgba(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                    255);
}

std::string FramePath(const std::string& dir, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
}

// The folder, made when missing. Answers an error message, empty on success.
std::string PrepareFolder(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return climsg::NotAFolder;
        return {};
    }
    if (errno == ENOENT && mkdir(dir.c_str(), 0777) == 0) return {};
    return platform::Format(climsg::CannotMakeFolder, std::strerror(errno));
}

// A rendered frame with its mask as RGBA: colours as the bitmap's palette
// gives them (indices beyond it read black, as the platform reads them),
// pixels under a set mask bit transparent.
void FrameToRgba(const platform::TBitmap& bitmap, const platform::TBitmap* mask, RgbaPicture& out) {
    const int w = bitmap.Width(), h = bitmap.Height();
    out.Resize(w, h);
    std::uint32_t lookup[256];
    const bool indexed = bitmap.PixelFormat() == platform::TPixelFormat::pf8bit;
    if (indexed)
        for (int i = 0; i < 256; ++i) lookup[i] = OpaqueRgba(bitmap.PixelValueToColor(static_cast<std::uint32_t>(i)));
    const bool maskBits = mask && mask->PixelFormat() == platform::TPixelFormat::pf1bit;
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = out.Row(y);
        if (indexed) {
            const std::uint8_t* in = bitmap.ScanLine(y);
            for (int x = 0; x < w; ++x) row[x] = lookup[in[x]];
        } else {
            for (int x = 0; x < w; ++x) row[x] = OpaqueRgba(bitmap.PixelColor(x, y));
        }
        if (!mask || y >= mask->Height()) continue;
        const int mw = std::min(w, mask->Width());
        if (maskBits) {
            const std::uint8_t* bits = mask->ScanLine(y);
            for (int x = 0; x < mw; ++x)
                if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = 0;
        } else {
            for (int x = 0; x < mw; ++x)
                if (mask->PixelColor(x, y) == platform::clWhite) row[x] = 0;
        }
    }
}

int WriteSingleFrames(gif::TGIFImage& image, const std::string& file, const std::string& dir, std::FILE* err) {
    PngWriter writer;
    RgbaPicture picture;
    int n = 0;
    gif::TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.IsEmpty()) continue;
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        if (!bitmap) return Fail(err, file, platform::Format(climsg::FrameNotRendered, std::to_string(i)));
        gif::TGIFSubImage::BitmapRef mask = frame.FrameMask();
        FrameToRgba(*bitmap, mask.get(), picture);
        // Each frame is written once: its pictures need not stay.
        frame.ReleaseBitmap();
        frame.ReleaseMask();
        const std::string path = FramePath(dir, n++);
        const std::string error = writer.Write(path, picture);
        if (!error.empty()) return Fail(err, path, error);
    }
    return 0;
}

// The composed screen (0xFFRRGGBB, 0 where nothing shows) as RGBA: in
// memory R, G, B, A, the value 0xAABBGGRR.
void ComposedToRgba(const gif::TComposedPicture& composed, RgbaPicture& out) {
    if (out.width != composed.Width || out.height != composed.Height) out.Resize(composed.Width, composed.Height);
    const std::size_t n = static_cast<std::size_t>(composed.Width) * static_cast<std::size_t>(composed.Height);
    const std::uint32_t* in = composed.Pixels;
    std::uint32_t* to = out.pixels.data();
    auto swap = [](std::uint32_t v) { return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu); };
    // In blocks of eight, so that it vectorises.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) to[i + k] = swap(in[i + k]);
    for (; i < n; ++i) to[i] = swap(in[i]);
}

int WriteComposedFrames(gif::TGIFImage& image, const std::string& file, const std::string& dir, std::FILE* err) {
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0) {
        Warn(err, file, climsg::EmptyScreen);
        return 0;
    }
    const std::int64_t area = std::int64_t{w} * h;
    if (image.MaxFramePixels > 0 && area > image.MaxFramePixels)
        return Fail(err, file,
                    platform::Format(climsg::ScreenTooLarge, std::to_string(w) + " x " + std::to_string(h),
                                     std::to_string(image.MaxFramePixels)));
    // One pass in this thread: the screen after every painted frame.
    PngWriter writer;
    RgbaPicture picture;
    std::string error, path;
    int n = 0;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& composed) {
        ComposedToRgba(composed, picture);
        path = FramePath(dir, n++);
        error = writer.Write(path, picture);
        return error.empty();
    });
    if (!error.empty()) return Fail(err, path, error);
    return 0;
}

}  // namespace

int RunFrames(const InputBytes& input, const std::string& name, const std::string& dir, bool composed,
              const ReadOptions& options, std::FILE* err) {
    const std::string folderError = PrepareFolder(dir);
    if (!folderError.empty()) return Fail(err, dir, folderError);
    const std::string file = InputName(name);
    gif::TGIFImage image;
    options.ApplyTo(image);
    image.OnGIFWarning = [err, &file](platform::TObject*, std::uint8_t, const std::string& message) {
        Warn(err, file, message);
    };
    // Plain rendering: every frame in its own colours, whatever the display.
    image.PaintOptions &= static_cast<gif::TPaintOptions>(~(gif::paDither | gif::paDitherOnPaletteDisplay));
    try {
        platform::TReadOnlyMemoryStream stream(input.Data(), input.Size());
        image.LoadFromStream(stream);
        return composed ? WriteComposedFrames(image, file, dir, err) : WriteSingleFrames(image, file, dir, err);
    } catch (const std::exception& e) {
        return Fail(err, file, e.what());
    }
}

}  // namespace cli
