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

#include "cli/commands.h"
#include "cli/png_writer.h"
#include "gif/colour/palettes.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "gif/render/frame_render.h"
#include "platform/bitmap.h"
#include "platform/stream.h"
#include "platform/thread.h"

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

// The folder, made when missing. Answers an error text, empty on success.
std::string PrepareFolder(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return "Cannot write into " + dir + ": not a folder";
        return {};
    }
    if (errno == ENOENT && mkdir(dir.c_str(), 0777) == 0) return {};
    return "Cannot make folder " + dir + ": " + std::strerror(errno);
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

int WriteSingleFrames(gif::TGIFImage& image, const std::string& dir, std::FILE* err) {
    PngWriter writer;
    RgbaPicture picture;
    int n = 0;
    gif::TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        if (frame.IsEmpty()) continue;
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        if (!bitmap) {
            std::fprintf(err, "error: frame %d could not be rendered\n", i);
            return 1;
        }
        gif::TGIFSubImage::BitmapRef mask = frame.FrameMask();
        FrameToRgba(*bitmap, mask.get(), picture);
        // Each frame is written once: its pictures need not stay.
        frame.ReleaseBitmap();
        frame.ReleaseMask();
        const std::string error = writer.Write(FramePath(dir, n++), picture);
        if (!error.empty()) {
            std::fprintf(err, "error: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

// A colour that no frame can paint: the screen starts in it, so a pixel
// that still shows it after a frame was never painted (or was restored to
// what lay under the animation). Frames paint only colours of their
// palettes; the fixed palettes stand in for any default a frame without a
// table might get.
std::uint32_t UnpaintedColour(gif::TGIFImage& image) {
    std::vector<std::uint32_t> used;
    auto addTable = [&](const gif::TGIFColorMap& map) {
        const std::uint8_t* e = map.ColorEntries();
        for (int i = 0; i < map.EntryCount(); ++i) used.push_back(e[3 * i] << 16 | e[3 * i + 1] << 8 | e[3 * i + 2]);
    };
    auto addPalette = [&](platform::HPALETTE palette) {
        const int n = platform::GetPaletteEntryCount(palette);
        std::vector<platform::TPaletteEntry> entries(static_cast<std::size_t>(n));
        platform::GetPaletteEntries(palette, 0, n, entries.data());
        for (const auto& e : entries) used.push_back(e.peRed << 16 | e.peGreen << 8 | e.peBlue);
    };
    addTable(image.GlobalColorTable());
    gif::TGIFImageList& frames = image.Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        addTable(frame.LocalColorMap());
        addPalette(frame.FramePalette());
    }
    addPalette(gif::MakeWebSafePalette().get());
    addPalette(gif::MakeHalftonePalette().get());
    addPalette(platform::GetStockDefaultPalette());
    used.push_back(0x000000);  // indices beyond a palette read black
    used.push_back(0xFFFFFF);  // a new bitmap's fill
    std::sort(used.begin(), used.end());
    // An odd colour first; the walk ends after at most used.size() steps.
    std::uint32_t colour = 0xFE01FD;
    while (std::binary_search(used.begin(), used.end(), colour)) colour = (colour - 1) & 0xFFFFFF;
    return colour;
}

// The screen (32 bits: blue, green, red, unused) as RGBA, the unpainted
// colour (0xRRGGBB) transparent. Whole pixels are loaded and swapped as one
// value so that the loop vectorises.
void ScreenToRgba(const platform::TBitmap& screen, std::uint32_t unpainted, RgbaPicture& out) {
    static_assert(std::endian::native == std::endian::little);
    const int w = screen.Width(), h = screen.Height();
    if (out.width != w || out.height != h) out.Resize(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = screen.ScanLine(y);
        std::uint32_t* row = out.Row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;  // 0xXXRRGGBB
            std::memcpy(&v, in + 4 * static_cast<std::size_t>(x), sizeof v);
            const std::uint32_t rgb = v & 0xFFFFFF;
            // In memory R, G, B, A: the value 0xAABBGGRR.
            const std::uint32_t rgba = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
            row[x] = rgb == unpainted ? 0 : rgba;
        }
    }
}

int WriteComposedFrames(gif::TGIFImage& image, const std::string& dir, std::FILE* err) {
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0) {
        std::fprintf(err, "warning: the logical screen is empty; no frames composed\n");
        return 0;
    }
    const std::int64_t area = std::int64_t{w} * h;
    if (image.MaxFramePixels > 0 && area > image.MaxFramePixels) {
        std::fprintf(err, "error: the logical screen of %d x %d exceeds the limit of %lld pixels\n", w, h,
                     static_cast<long long>(image.MaxFramePixels));
        return 1;
    }
    const std::uint32_t unpainted = UnpaintedColour(image);
    platform::TBitmap screen(w, h, platform::TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = screen.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(unpainted);
            row[4 * x + 1] = static_cast<std::uint8_t>(unpainted >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(unpainted >> 16);
            row[4 * x + 3] = 0;
        }
    }

    PngWriter writer;
    RgbaPicture picture;
    std::string error;
    int n = 0;
    gif::TGIFPainter* painter = nullptr;
    // Runs in this thread while the painter thread waits: the screen holds
    // exactly the frame just painted.
    image.OnFramePainted = [&](platform::TObject* sender) {
        auto* p = static_cast<gif::TGIFPainter*>(sender);
        if (!error.empty()) return;
        ScreenToRgba(screen, unpainted, picture);
        error = writer.Write(FramePath(dir, n++), picture);
        if (!error.empty()) p->StopPainting();
        // Played once: a painted frame is not shown again.
        const int current = p->CurrentFrame();
        if (current >= 0 && current < image.Frames().ItemCount()) {
            image.Frames().FrameAt(current)->ReleaseBitmap();
            image.Frames().FrameAt(current)->ReleaseMask();
        }
    };
    // One pass without waits: threaded at a negative speed, each canvas step
    // and event served here; the stepped clock keeps a one-frame image (run
    // in this thread) from sleeping too.
    image.PlaybackSpeed = -1;
    gif::TSteppedPainterClock clock;
    image.PainterClock = &clock;
    const gif::TPaintOptions options = gif::paThreaded | gif::paAnimate | gif::paTransparent;
    if (gif::TGIFPainter* started =
            image.CreatePainter(&painter, screen.Canvas(), platform::Rect(0, 0, w, h), options)) {
        started->StartPainting();
        while (painter) platform::CheckSynchronize(100);
    }
    gif::ReapFinishedPainters();
    image.PainterClock = nullptr;
    image.OnFramePainted = nullptr;
    if (error.empty() && !image.LastPainterError.empty()) error = image.LastPainterError;
    if (!error.empty()) {
        std::fprintf(err, "error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunFrames(const InputBytes& input, const std::string& dir, bool composed, const ReadOptions& options,
              std::FILE* err) {
    const std::string folderError = PrepareFolder(dir);
    if (!folderError.empty()) {
        std::fprintf(err, "error: %s\n", folderError.c_str());
        return 1;
    }
    gif::TGIFImage image;
    image.MaxTotalPixels = options.maxTotalPixels;
    image.OnGIFWarning = [err](platform::TObject*, std::uint8_t, const std::string& message) {
        std::fprintf(err, "warning: %s\n", message.c_str());
    };
    // Plain rendering: every frame in its own colours, whatever the display.
    image.PaintOptions &= static_cast<gif::TPaintOptions>(~(gif::paDither | gif::paDitherOnPaletteDisplay));
    try {
        platform::TReadOnlyMemoryStream stream(input.Data(), input.Size());
        image.LoadFromStream(stream);
        return composed ? WriteComposedFrames(image, dir, err) : WriteSingleFrames(image, dir, err);
    } catch (const std::exception& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
}

}  // namespace cli
