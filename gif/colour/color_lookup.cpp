/*
 * Fills the palette-backed lookup's table and seeds its cell cache, and holds the linear search
 * that MatchColor falls back on when a cell is still -1. The fixed lookups read nothing from the
 * palette; their constructors only set how many indexes their formulas can return.
 */
#include "gif/colour/color_lookup.h"

#include <cstdlib>

namespace gif {

TFastColorLookup::TFastColorLookup(platform::HPALETTE palette)
    : TColorLookup(palette), cellCache_(32768, std::int16_t{-1}) {
    const int count = platform::GetPaletteEntryCount(palette);
    colorCount_ = count > 0 ? platform::GetPaletteEntries(palette, 0, count < 256 ? count : 256, entries_.data()) : 0;
    // An entry claims its own cell unless a lower entry already did.
    for (int i = 0; i < colorCount_; ++i) {
        const platform::TPaletteEntry& e = entries_[static_cast<std::size_t>(i)];
        // Colours that differ only in the low three bits of each channel share a cell: (255, 0, 0)
        // and (248, 7, 7) both land in cell 31.
        std::int16_t& cell = cellCache_[static_cast<std::size_t>(CellOf(e.peRed, e.peGreen, e.peBlue))];
        if (cell < 0) cell = static_cast<std::int16_t>(i);
    }
}

std::int16_t TFastColorLookup::Search(int red, int green, int blue) const {
    int best = 0;
    int bestDistance = 196608;  // above any real distance (at most 765)
    for (int i = 0; i < colorCount_; ++i) {
        const platform::TPaletteEntry& e = entries_[static_cast<std::size_t>(i)];
        const int d = std::abs(red - e.peRed) + std::abs(green - e.peGreen) + std::abs(blue - e.peBlue);
        // The strict comparison keeps the lowest index on a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<std::int16_t>(best);
}

TNetscapeColorLookup::TNetscapeColorLookup(platform::HPALETTE palette) : TColorLookup(palette) { colorCount_ = 216; }

TGrayScaleLookup::TGrayScaleLookup(platform::HPALETTE palette) : TColorLookup(palette) { colorCount_ = 256; }

TMonochromeLookup::TMonochromeLookup(platform::HPALETTE palette) : TColorLookup(palette) { colorCount_ = 2; }

}  // namespace gif
