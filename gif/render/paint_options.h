// Painting options of an image and its painters: a 16-bit set, bit n =
// member n. Declared here because the compositor in this layer reads them;
// the image keeps the unit-wide defaults.
#pragma once

#include <cstdint>

namespace gif {

using TPaintOptions = std::uint16_t;
enum TPaintOption : std::uint16_t {
    paThreaded = 0x0001,
    paTransparent = 0x0002,
    paAnimate = 0x0004,
    paLoop = 0x0008,
    paLoopForever = 0x0010,
    paCheckTarget = 0x0020,
    paDirect = 0x0040,
    paClearOnLoop = 0x0080,
    paTile = 0x0100,
    paDither = 0x0200,
    paDitherOnPaletteDisplay = 0x0400,
};

inline bool HasPaintOption(TPaintOptions options, TPaintOption option) { return (options & option) != 0; }

}  // namespace gif
