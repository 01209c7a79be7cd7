// Logical palettes: up to 256 entries of red, green, blue and flags.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"

namespace platform {

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

constexpr std::uint8_t PC_NOCOLLAPSE = 4;
constexpr std::uint16_t PaletteVersion = 0x300;
constexpr int MaxPaletteEntries = 256;

// The content of a logical palette. Entry counts above 256 are refused.
class TLogicalPalette {
public:
    TLogicalPalette() = default;
    explicit TLogicalPalette(std::vector<TPaletteEntry> entries, std::uint16_t version = PaletteVersion);

    std::uint16_t Version() const { return version_; }
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::vector<TPaletteEntry>& Entries() const { return entries_; }
    const TPaletteEntry& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

    // Index of the entry nearest to the colour (squared RGB distance, first
    // of equals); 0 for an empty palette.
    int NearestIndex(TColor color) const;

private:
    std::uint16_t version_ = PaletteVersion;
    std::vector<TPaletteEntry> entries_;
};

// A palette handle refers to a palette owned by someone else; nullptr is
// "no palette". An owned palette is a UniquePalette.
using HPALETTE = const TLogicalPalette*;
using UniquePalette = std::unique_ptr<TLogicalPalette>;

// Creates a palette the caller owns. Raises EOutOfResources for a version
// other than 0x300 or more than 256 entries.
UniquePalette CreatePalette(std::uint16_t version, const std::vector<TPaletteEntry>& entries);
inline UniquePalette CreatePalette(const std::vector<TPaletteEntry>& entries) {
    return CreatePalette(PaletteVersion, entries);
}
// A copy the caller owns; nullptr for none.
UniquePalette CopyPalette(HPALETTE palette);

// Number of entries (0 for none).
int GetPaletteEntryCount(HPALETTE palette);
// Copies up to count entries from start; answers how many were copied.
int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);

// The stock default palette: the 20 static system colours, owned by the
// platform and never freed.
HPALETTE GetStockDefaultPalette();

// The halftone palette (see palette.cpp for its make-up); caller owns it.
UniquePalette CreateHalftonePalette();

}  // namespace platform
