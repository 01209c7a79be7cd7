// Logical palettes: nearest entries, creation limits, entry copies and the
// platform's fixed palettes.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/palette.h"

using namespace platform;

TEST(Palette, NearestIndexTakesTheFirstOfEquals) {
    TLogicalPalette p({{10, 10, 10, 0}, {200, 0, 0, 0}, {10, 10, 10, 0}, {0, 0, 0, 0}});
    // Entries 0 and 2 are identical; the lower index wins.
    EXPECT_EQ(p.NearestIndex(RGB(10, 10, 10)), 0);
    // Squared distance to entry 1 is 20*20 + 20*20 = 800, far less than to the dark entries.
    EXPECT_EQ(p.NearestIndex(RGB(180, 20, 0)), 1);
    EXPECT_EQ(p.NearestIndex(RGB(1, 1, 1)), 3);
    TLogicalPalette tie({{0, 0, 0, 0}, {2, 0, 0, 0}});
    // Red 1 lies equally far from 0 and 2, so the first entry is taken.
    EXPECT_EQ(tie.NearestIndex(RGB(1, 0, 0)), 0);
    // An empty palette also answers 0, so the result need not be a valid index.
    EXPECT_EQ(TLogicalPalette().NearestIndex(clRed), 0);
    EXPECT_EQ(p.NearestIndex(clWindowText), 3);  // system colours resolve first
}

TEST(Palette, CreateRefusesOversizeAndOddVersions) {
    // One entry above the limit; 256 is accepted below.
    std::vector<TPaletteEntry> big(257);
    try {
        CreatePalette(big);
        ADD_FAILURE();
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    EXPECT_THROW(CreatePalette(0x200, {}), EOutOfResources);
    big.resize(256);
    EXPECT_EQ(CreatePalette(big)->Count(), 256);
    EXPECT_EQ(CopyPalette(nullptr), nullptr);
}

TEST(Palette, GetEntriesClipsToThePalette) {
    auto p = CreatePalette({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
    TPaletteEntry out[4] = {};
    // Four entries are requested from index 1, but only indexes 1 and 2 exist.
    EXPECT_EQ(GetPaletteEntries(p.get(), 1, 4, out), 2);
    EXPECT_EQ(out[0].peRed, 2);
    EXPECT_EQ(out[1].peRed, 3);
    EXPECT_EQ(out[2].peRed, 0);  // untouched
    EXPECT_EQ(GetPaletteEntries(p.get(), 3, 1, out), 0);
    EXPECT_EQ(GetPaletteEntries(p.get(), -1, 1, out), 0);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 1, out), 0);
    EXPECT_EQ(GetPaletteEntryCount(nullptr), 0);
    EXPECT_EQ(GetPaletteEntryCount(p.get()), 3);
}

TEST(Palette, FixedPalettes) {
    HPALETTE stock = GetStockDefaultPalette();
    // Repeated calls return the same handle.
    EXPECT_EQ(stock, GetStockDefaultPalette());
    ASSERT_EQ(stock->Count(), 20);
    EXPECT_EQ((*stock)[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ((*stock)[19], (TPaletteEntry{255, 255, 255, 0}));

    auto h = CreateHalftonePalette();
    ASSERT_EQ(h->Count(), 256);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*h)[i], (*stock)[i]) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*h)[246 + i], (*stock)[10 + i]) << i;
    // Indexes 10 to 225 hold a 6x6x6 colour cube in steps of 51: 216 entries at 10 + 36 * red + 6
    // * green + blue, each level 0 to 5.
    EXPECT_EQ((*h)[10], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ((*h)[11], (TPaletteEntry{0, 0, 51, 0}));       // blue varies fastest
    EXPECT_EQ((*h)[10 + 36], (TPaletteEntry{51, 0, 0, 0}));  // red slowest
    EXPECT_EQ((*h)[225], (TPaletteEntry{255, 255, 255, 0}));
    // Twenty greys fill the gap between the cube and the last ten stock colours at 246.
    EXPECT_EQ((*h)[226], (TPaletteEntry{12, 12, 12, 0}));
    EXPECT_EQ((*h)[245], (TPaletteEntry{240, 240, 240, 0}));
}
