// Small pixel limits for the fuzz targets: a damaged header that declares a
// large picture is then refused (or read small) at once, so each target runs
// thousands of inputs a second instead of filling megapixels of nothing.
#pragma once

#include <cstdint>

#include "platform/picture_limits.h"

namespace fuzz {

inline constexpr std::int64_t kPicturePixels = std::int64_t{1} << 18;

inline void SetSmallPictureLimit() { platform::SetMaxPicturePixels(kPicturePixels); }

template <typename Image>
void SetSmallGifLimits(Image& image, std::int64_t pixels = std::int64_t{1} << 16) {
    image.MaxFramePixels = image.MaxTotalPixels = pixels;
}

}  // namespace fuzz
