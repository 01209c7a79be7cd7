/*
 * Builds, copies and searches colour palettes. CreatePalette is where version and entry count are
 * checked, and the halftone palette passes through it too. Functions that take a handle accept
 * nullptr as an empty palette, and those that return a UniquePalette hand over ownership.
 */
#include "platform/palette.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace platform {

// Checks nothing itself; CreatePalette tests version and count before it comes here.
TLogicalPalette::TLogicalPalette(std::vector<TPaletteEntry> entries, std::uint16_t version)
    : version_(version), entries_(std::move(entries)) {}

int TLogicalPalette::NearestIndex(TColor color) const {
    color = ColorToRGB(color);
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < Count(); ++i) {
        const TPaletteEntry& e = entries_[static_cast<std::size_t>(i)];
        int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        // At most 3 * 255 * 255 = 195075, well within int. In the stock palette, (130, 0, 0) is 4
        // away from entry 1 and 16900 from entry 0, so 1 wins.
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

UniquePalette CreatePalette(std::uint16_t version, const std::vector<TPaletteEntry>& entries) {
    if (version != PaletteVersion || entries.size() > MaxPaletteEntries) throw EOutOfResources(msg::OutOfResources);
    return std::make_unique<TLogicalPalette>(entries, version);
}

UniquePalette CopyPalette(HPALETTE palette) {
    if (!palette) return nullptr;
    return std::make_unique<TLogicalPalette>(*palette);
}

int GetPaletteEntryCount(HPALETTE palette) { return palette ? palette->Count() : 0; }

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
    if (!palette || start < 0 || count <= 0 || start >= palette->Count()) return 0;
    // Cut to what is left: start 250 and count 10 in a palette of 256 copy 6 entries. The rest of
    // out is untouched, as is all of it when 0 is returned.
    int n = std::min(count, palette->Count() - start);
    std::copy_n(palette->Entries().begin() + start, n, out);
    return n;
}

namespace {
// The 20 static colours of the desktop, in system palette order.
constexpr TPaletteEntry kStaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};
}  // namespace

HPALETTE GetStockDefaultPalette() {
    // Built on the first call; later calls return the same address.
    static const TLogicalPalette stock(std::vector<TPaletteEntry>(std::begin(kStaticColors), std::end(kStaticColors)));
    return &stock;
}

// The halftone palette, 256 entries:
//   0..9      the first ten static colours
//   10..225   the 6x6x6 colour cube, levels 0, 51, 102, 153, 204, 255,
//             red varying slowest, blue fastest
//   226..245  twenty greys, 12 * (k + 1) for k = 0..19 (12 .. 240)
//   246..255  the last ten static colours
UniquePalette CreateHalftonePalette() {
    std::vector<TPaletteEntry> e;
    e.reserve(256);
    for (int i = 0; i < 10; ++i) e.push_back(kStaticColors[i]);
    // The cube entry for r, g, b lands at 10 + 36 * r + 6 * g + b: levels 1, 2, 3 give index 61,
    // colour (51, 102, 153). Reordering the loops would change these indexes.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                e.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                             static_cast<std::uint8_t>(b * 51), 0});
    for (int k = 0; k < 20; ++k) {
        auto v = static_cast<std::uint8_t>(12 * (k + 1));
        e.push_back({v, v, v, 0});
    }
    // 10 + 216 + 20 + 10 = 256 entries, exactly the limit of CreatePalette. White is here at 255
    // and in the cube at 225, so NearestIndex answers 225.
    for (int i = 10; i < 20; ++i) e.push_back(kStaticColors[i]);
    return CreatePalette(e);
}

}  // namespace platform
