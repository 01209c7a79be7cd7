// Composes an image once, frame by frame in this thread, and keeps the
// screen after every painted frame.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"

namespace composetest {

// A screen pixel that no frame painted (or that was restored to what lay
// under the animation).
inline constexpr std::uint32_t Unpainted = 0xFF000000u;

struct Shot {
    int frame = -1;                     // the frame just painted
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, or Unpainted
};

struct Play {
    std::vector<Shot> shots;
    bool timedOut = false;  // a composition has no clock: never set
    std::string error;      // of a failed composition
};

// One pass as the painter shows it with paAnimate | paTransparent. Without
// keepPixels the shots only record which frames were painted.
inline Play PlayOnce(gif::TGIFImage& image, int /*timeoutSeconds*/ = 60, bool keepPixels = true) {
    Play play;
    try {
        gif::ComposeFrames(image, [&](const gif::TComposedPicture& composed) {
            Shot shot;
            shot.frame = composed.Index;
            if (keepPixels) {
                const std::size_t n = static_cast<std::size_t>(composed.Width) * static_cast<std::size_t>(composed.Height);
                shot.pixels.resize(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t v = composed.Pixels[i];
                    shot.pixels[i] = v == 0 ? Unpainted : (v & 0xFFFFFF);
                }
            }
            play.shots.push_back(std::move(shot));
            return true;
        });
    } catch (const std::exception& e) {
        play.error = e.what();
    }
    return play;
}

}  // namespace composetest
