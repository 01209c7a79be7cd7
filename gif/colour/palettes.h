// Palettes that do not depend on the picture. Each builder returns a palette
// the caller owns.
#pragma once

#include "platform/palette.h"

namespace gif {

// 216 entries, index r*36 + g*6 + b for levels r, g, b = 0..5, each level
// times 51; flags 0.
platform::UniquePalette MakeWebSafePalette();
// 256 greys, index i = (i, i, i), no-collapse.
platform::UniquePalette MakeGrayRampPalette();
// Black, white; no-collapse.
platform::UniquePalette MakeBlackWhitePalette();
// Black, grey 128, silver 192, white; no-collapse.
platform::UniquePalette MakeSystemGrayPalette();
// The platform's halftone palette (made up as platform/palette.cpp says).
// There is no screen device context to ask, so nothing can fail here.
platform::UniquePalette MakeHalftonePalette();
// The 20 static system colours: the platform's shared stock palette, never
// owned by the caller.
platform::HPALETTE SystemPalette20();

}  // namespace gif
