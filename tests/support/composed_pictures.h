// What a GIF shows: every composed picture (0xFFRRGGBB, 0 where nothing
// shows), for tests that compare two files by their pictures rather than
// their bytes. Header only: the shared test support links no GIF layer.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"

namespace testsupport {

inline std::vector<std::vector<std::uint32_t>> ComposedPictures(gif::TGIFImage& image) {
    std::vector<std::vector<std::uint32_t>> pictures;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        pictures.emplace_back(p.Pixels, p.Pixels + static_cast<std::size_t>(p.Width) * p.Height);
        return true;
    });
    return pictures;
}

}  // namespace testsupport
