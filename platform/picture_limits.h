// How large a picture read from outside may be. Every reader of a picture
// kind (BMP, PNG, JPEG, icon, metafile) checks the size its header declares
// against this limit before it takes any memory for pixels, so a small file
// that declares a huge picture costs nothing. GIF frames have limits of
// their own (per image) with the same message.
#pragma once

#include <cstdint>

namespace platform {

namespace msg {
inline constexpr const char* ImageTooLarge = "Image too large to load";
}

// Pixels of one picture: 2^28 (16384 x 16384), as for one GIF frame.
inline constexpr std::int64_t DefaultMaxPicturePixels = std::int64_t{1} << 28;

// The limit for pictures read from now on, in every thread; 0 is unlimited.
std::int64_t MaxPicturePixels();
void SetMaxPicturePixels(std::int64_t pixels);

// Raises EInvalidGraphic "Image too large to load: a picture of W x H
// pixels exceeds the limit of N pixels" when width x height is over the
// limit (sides are taken as given, 0 to 2^32).
void CheckPicturePixels(std::uint64_t width, std::uint64_t height);

}  // namespace platform
