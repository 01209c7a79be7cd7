// Helpers shared by the bitmap's conversion and file code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/palette.h"

namespace platform {

class TBitmap;

// Exact nearest palette colour (squared RGB distance, first of equals), the
// same answer as a full search. Colours are 0x00RRGGBB, the value of a
// 32-bit DIB pixel read little-endian. The RGB cube is cut into cells of
// 8x8x8 colours; each cell lazily gets the short list of entries that can
// be nearest for some colour inside it, so a lookup only tries a few. The
// lists are drawn from those of coarser 32x32x32 cells, which keeps filling
// a cell cheap.
class TNearestColorMatcher {
public:
    // Only the first maxEntries entries take part (indices must fit the
    // pixel format). An empty palette answers 0 for everything.
    TNearestColorMatcher(const TLogicalPalette& palette, int maxEntries = 256);
    int Find(std::uint32_t rgb) {
        if (count_ == 0) return 0;
        const std::uint32_t cell = CellOf(rgb, kFineBits);
        std::int32_t start = cellStart_[cell];
        if (start < 0) start = FillCell(cell, rgb);
        // pool_[start] is the list's length (at least kShortList: short
        // lists repeat their last entry, which never changes the answer),
        // the entries follow.
        const std::uint32_t* c = pool_.data() + start;
        const std::uint32_t n = *c++;
        const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        std::uint32_t best = 0;
        int bestDistance = 1 << 30;
        auto consider = [&](std::uint32_t e) {
            int dr = static_cast<int>((e >> 16) & 0xFF) - r;
            int dg = static_cast<int>((e >> 8) & 0xFF) - g;
            int db = static_cast<int>(e & 0xFF) - b;
            int d = dr * dr + dg * dg + db * db;
            // Written to compile without branches: most lists are short.
            bool better = d < bestDistance;
            bestDistance = better ? d : bestDistance;
            best = better ? e : best;
        };
        consider(c[0]);
        consider(c[1]);
        consider(c[2]);
        consider(c[3]);
        for (std::uint32_t i = kShortList; i < n; ++i) consider(c[i]);
        return static_cast<int>(best >> 24);
    }

private:
    static constexpr int kFineBits = 5, kCoarseBits = 3;  // cells per axis: 2^bits
    static constexpr std::uint32_t kShortList = 4;
    static std::uint32_t CellOf(std::uint32_t rgb, int bits) {
        const int drop = 8 - bits;
        return (((rgb >> 16 & 0xFF) >> drop) << (2 * bits)) | (((rgb >> 8 & 0xFF) >> drop) << bits) |
               ((rgb & 0xFF) >> drop);
    }
    std::int32_t FillCell(std::uint32_t cell, std::uint32_t rgb);

    int count_ = 0;
    std::array<std::uint32_t, 256> entries_{};  // 0xIIRRGGBB, I = index
    // Per cell the start of its list in the pool, -1 until worked out; a
    // list is its length followed by its entries in index order.
    std::vector<std::int32_t> cellStart_;
    std::vector<std::uint32_t> pool_;
    std::vector<std::int32_t> coarseStart_;  // the same for the coarse cells
    std::vector<std::uint32_t> coarsePool_;
};

// The palette an indexed format gets when it has none that fits: black and
// white for 1 bit; for 4 bits the 16 standard colours black, maroon, green,
// olive, navy, purple, teal, silver, grey, red, lime, yellow, blue, fuchsia,
// aqua, white; for 8 bits the halftone palette.
TLogicalPalette DefaultPaletteFor(int bitsPerPixel);

// Colour (0x00RRGGBB) of every index of an indexed bitmap: palette entries,
// black beyond the palette; a 1-bit bitmap without palette reads as black
// and white.
std::array<std::uint32_t, 256> IndexColors(const TLogicalPalette& palette, int bitsPerPixel);

// Row codecs between a format's DIB row and 0x00RRGGBB colours.
// indexColors is used for indexed formats only.
void DecodeRow(const std::uint8_t* row, int width, int bitsPerPixel, bool is565,
               const std::array<std::uint32_t, 256>& indexColors, std::uint32_t* out);
// True-colour formats (15, 16, 24 and 32 bits).
void EncodeRow(const std::uint32_t* colors, int width, int bitsPerPixel, bool is565, std::uint8_t* row);
// Unpacks / packs palette indices of 1, 4 or 8 bits; packing clears the
// unused low bits of the last byte.
void UnpackIndices(const std::uint8_t* row, int width, int bitsPerPixel, std::uint8_t* out);
void PackIndices(const std::uint8_t* indices, int width, int bitsPerPixel, std::uint8_t* row);

}  // namespace platform
