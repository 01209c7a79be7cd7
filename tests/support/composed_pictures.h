// What a GIF shows: every composed picture (0xFFRRGGBB, 0 where nothing
// shows), for tests that compare two files by their pictures rather than
// their bytes. Header only: the shared test support links no GIF layer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"
#include "platform/bitmap.h"

namespace testsupport {

inline std::vector<std::vector<std::uint32_t>> ComposedPictures(gif::TGIFImage& image) {
    std::vector<std::vector<std::uint32_t>> pictures;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        pictures.emplace_back(p.Pixels, p.Pixels + static_cast<std::size_t>(p.Width) * p.Height);
        return true;
    });
    return pictures;
}

// The same pictures made the long way, a reference for ComposeFrames' own
// shortcuts: a compositor onto a true-colour screen, and the whole screen
// converted after every frame.
inline std::vector<std::vector<std::uint32_t>> WholeScreenPictures(gif::TGIFImage& image) {
    std::vector<std::vector<std::uint32_t>> pictures;
    const int w = image.Width(), h = image.Height();
    if (w <= 0 || h <= 0) return pictures;
    const std::uint32_t unpainted = gif::UnpaintedColour(image);
    platform::TBitmap screen(w, h, platform::TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(screen.ScanLine(y) + 4 * x, &unpainted, 4);
    gif::TFrameCompositor compositor(image, screen.Canvas(), platform::TRect{0, 0, w, h},
                                     gif::paAnimate | gif::paTransparent,
                                     gif::ResolvePaintBackground(image, platform::clNone));
    gif::TFrameDisposal previous = gif::fdKeep;
    for (int i = 0; i < image.Frames().ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *image.Frames().FrameAt(i);
        if (frame.IsEmpty()) break;
        const gif::TFrameDisposal disposal = gif::FrameDisposalOf(frame);
        compositor.PaintFrame(i, disposal, previous);
        previous = disposal;
        std::vector<std::uint32_t> picture;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t v;
                std::memcpy(&v, screen.ScanLine(y) + 4 * x, 4);
                v &= 0xFFFFFFu;
                picture.push_back(v == unpainted ? 0 : 0xFF000000u | v);
            }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace testsupport
