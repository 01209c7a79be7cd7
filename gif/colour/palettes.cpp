/*
 * Computes the entries of the fixed palettes and passes them to the platform, which returns an
 * owning handle. The halftone and system palettes come ready from the platform; the latter is a
 * plain handle to a shared object, so it must not be wrapped in a UniquePalette.
 */
#include "gif/colour/palettes.h"

#include <cstdint>
#include <vector>

namespace gif {

using platform::PC_NOCOLLAPSE;
using platform::TPaletteEntry;

namespace {
TPaletteEntry Entry(int r, int g, int b, std::uint8_t flags) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), flags};
}
}  // namespace

platform::UniquePalette MakeWebSafePalette() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    // Blue varies fastest, so levels 1, 2, 3 land at index 36 + 12 + 3 = 51 and hold (51, 102,
    // 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) entries.push_back(Entry(r * 51, g * 51, b * 51, 0));
    return platform::CreatePalette(entries);
}

platform::UniquePalette MakeGrayRampPalette() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    for (int i = 0; i < 256; ++i) entries.push_back(Entry(i, i, i, PC_NOCOLLAPSE));
    return platform::CreatePalette(entries);
}

platform::UniquePalette MakeBlackWhitePalette() {
    return platform::CreatePalette({Entry(0, 0, 0, PC_NOCOLLAPSE), Entry(255, 255, 255, PC_NOCOLLAPSE)});
}

platform::UniquePalette MakeSystemGrayPalette() {
    return platform::CreatePalette({Entry(0, 0, 0, PC_NOCOLLAPSE), Entry(128, 128, 128, PC_NOCOLLAPSE),
                                    Entry(192, 192, 192, PC_NOCOLLAPSE), Entry(255, 255, 255, PC_NOCOLLAPSE)});
}

platform::UniquePalette MakeHalftonePalette() { return platform::CreateHalftonePalette(); }

platform::HPALETTE SystemPalette20() { return platform::GetStockDefaultPalette(); }

}  // namespace gif
