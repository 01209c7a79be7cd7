/*
 * Checks the fixed palettes and the lookups that map a colour to a palette index and to the colour
 * of that entry. The web-safe, grey and monochrome lookups are tested at their thresholds. The
 * fast lookup searches its palette but remembers one answer for each cell of neighbouring colours,
 * so its results depend on what was asked before. Its tests therefore use a new lookup wherever an
 * earlier question would matter.
 */
#include <gtest/gtest.h>

#include "colour_fixtures.h"
#include "gif/colour/color_lookup.h"
#include "gif/colour/palettes.h"

namespace gif {
namespace {

using colourtest::RGB;
using platform::TPaletteEntry;

struct Match {
    int index;
    RGB out;
};

// Gathers the returned index and the three output channels into one value, so that a test can
// check both from a single call. That matters for the fast lookup, where a call can change the
// cache.
Match Look(TColorLookup& lookup, RGB c) {
    Match m{};
    m.index = lookup.MatchColor(c.r, c.g, c.b, m.out.r, m.out.g, m.out.b);
    return m;
}

TEST(FixedPaletteTest, EntriesAndFlags) {
    auto web = MakeWebSafePalette();
    // The count is asserted first, as the loops below index the palette without further checks.
    ASSERT_EQ(web->Count(), 216);
    // Red changes slowest and blue fastest, so entry 180 = 5 * 36 is pure red.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                EXPECT_EQ((*web)[r * 36 + g * 6 + b],
                          (TPaletteEntry{std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51), 0}));

    auto grey = MakeGrayRampPalette();
    ASSERT_EQ(grey->Count(), 256);
    // The flag is part of the comparison: 4 here, but 0 in the web-safe palette.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ((*grey)[i], (TPaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 4}));

    EXPECT_EQ(MakeBlackWhitePalette()->Entries(), (std::vector<TPaletteEntry>{{0, 0, 0, 4}, {255, 255, 255, 4}}));
    EXPECT_EQ(MakeSystemGrayPalette()->Entries(),
              (std::vector<TPaletteEntry>{{0, 0, 0, 4}, {128, 128, 128, 4}, {192, 192, 192, 4}, {255, 255, 255, 4}}));

    platform::HPALETTE system = SystemPalette20();
    ASSERT_EQ(platform::GetPaletteEntryCount(system), 20);
    const RGB want[20] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // Only the colours are compared here, not the flags.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ((RGB{(*system)[i].peRed, (*system)[i].peGreen, (*system)[i].peBlue}), want[i]) << "entry " << i;

    auto halftone = MakeHalftonePalette();
    ASSERT_NE(halftone, nullptr);
    EXPECT_GT(halftone->Count(), 0);
    // More than 256 entries could not be reached by the 8-bit index that MatchColor returns.
    EXPECT_LE(halftone->Count(), 256);
}

TEST(NetscapeLookupTest, LevelBoundariesAndIndexes) {
    TNetscapeColorLookup web(nullptr);
    EXPECT_EQ(web.ColorCount(), 216);
    // The level goes up where (v + 3) / 51 in whole numbers does: 47 gives 0 and 48 gives 1. This
    // is not the nearest level, since 47 is closer to 51 than to 0.
    struct Case {
        int v, out;
    } levels[] = {{0, 0},     {47, 0},    {48, 51},   {98, 51},   {99, 102},  {149, 102},
                  {150, 153}, {200, 153}, {201, 204}, {251, 204}, {252, 255}, {255, 255}};
    for (const Case& c : levels) {
        const auto v = static_cast<std::uint8_t>(c.v);
        EXPECT_EQ(Look(web, {v, v, v}).out, (RGB{std::uint8_t(c.out), std::uint8_t(c.out), std::uint8_t(c.out)}))
            << "value " << c.v;
    }
    EXPECT_EQ(Look(web, {255, 255, 255}).index, 215);
    EXPECT_EQ(Look(web, {0, 0, 0}).index, 0);
    EXPECT_EQ(Look(web, {255, 0, 0}).index, 180);
    // Every answer is the web-safe palette's entry of that index.
    auto palette = MakeWebSafePalette();
    // Red rises while green falls and blue moves at half speed, so channels swapped in the index
    // would not go unnoticed.
    for (int v = 0; v < 256; ++v) {
        const RGB c{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2)};
        const Match m = Look(web, c);
        const TPaletteEntry& e = (*palette)[m.index];
        ASSERT_EQ(m.out, (RGB{e.peRed, e.peGreen, e.peBlue})) << colourtest::ToString(c);
    }
}

TEST(GreyAndMonochromeLookupTest, WeightsAndThreshold) {
    TGrayScaleLookup grey(nullptr);
    EXPECT_EQ(grey.ColorCount(), 256);
    // The index is the grey value itself. The pure colours give 76 + 149 + 28 = 253 but white
    // gives 255, so the weighted parts are added before the fraction is cut.
    struct Case {
        RGB in;
        int want;
    } greys[] = {{{255, 0, 0}, 76},      {{0, 255, 0}, 149}, {{0, 0, 255}, 28},
                 {{255, 255, 255}, 255}, {{0, 0, 0}, 0},     {{77, 77, 77}, 77}};
    for (const Case& c : greys) {
        const Match m = Look(grey, c.in);
        EXPECT_EQ(m.index, c.want) << colourtest::ToString(c.in);
        EXPECT_EQ(m.out, (RGB{std::uint8_t(c.want), std::uint8_t(c.want), std::uint8_t(c.want)}));
    }

    TMonochromeLookup mono(nullptr);
    EXPECT_EQ(mono.ColorCount(), 2);
    // The threshold applies to weighted brightness: pure green counts as white, though its plain
    // average is only 85. Grey 127 is the last black and 128 the first white.
    Case monos[] = {{{127, 127, 127}, 0}, {{128, 128, 128}, 1}, {{0, 255, 0}, 1},
                    {{255, 0, 0}, 0},     {{0, 0, 255}, 0},     {{255, 255, 255}, 1}};
    for (const Case& c : monos) {
        const Match m = Look(mono, c.in);
        EXPECT_EQ(m.index, c.want) << colourtest::ToString(c.in);
        const std::uint8_t v = c.want ? 255 : 0;
        EXPECT_EQ(m.out, (RGB{v, v, v}));
    }
}

TEST(FastLookupTest, SeedingLetsTheLowestEntryClaimItsCell) {
    std::vector<TPaletteEntry> entries(8, TPaletteEntry{200, 200, 200, 0});
    for (int i = 0; i < 8; ++i) entries[static_cast<std::size_t>(i)].peRed = static_cast<std::uint8_t>(i * 30);
    // Entries 3 and 7 are equal, so they compete for one cell.
    entries[3] = {10, 20, 30, 0};
    entries[7] = {10, 20, 30, 0};
    auto palette = platform::CreatePalette(entries);
    TFastColorLookup fast(palette.get());
    EXPECT_EQ(fast.ColorCount(), 8);
    // Read before the first lookup, so the 3 can only come from the constructor.
    EXPECT_EQ(fast.CachedCell(TFastColorLookup::CellOf(10, 20, 30)), 3);
    EXPECT_EQ(Look(fast, {10, 20, 30}).index, 3);
    // A cell without a palette entry stays at -1 until a colour in it is looked up.
    EXPECT_EQ(fast.CachedCell(TFastColorLookup::CellOf(100, 100, 100)), -1);
}

TEST(FastLookupTest, FirstColourOfACellDecidesItForGood) {
    auto bw = platform::CreatePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    TFastColorLookup fast(bw.get());
    const int cell = TFastColorLookup::CellOf(100, 100, 100);
    EXPECT_EQ(fast.CachedCell(cell), -1);
    EXPECT_EQ(Look(fast, {100, 100, 100}).index, 0);  // 300 against 465
    EXPECT_EQ(fast.CachedCell(cell), 0);
    EXPECT_EQ(Look(fast, {103, 103, 103}).index, 0);

    // (8, 8, 8) is nearer to A, (15, 15, 15) nearer to B; both lie in one cell.
    auto ab = platform::CreatePalette({{0, 0, 0, 0}, {20, 20, 20, 0}});
    TFastColorLookup first(ab.get());
    // The distances are 24 to A and 36 to B, and the whole cell now answers A.
    EXPECT_EQ(Look(first, {8, 8, 8}).index, 0);
    // On its own this colour would pick B, 15 against 45, but the remembered answer wins. The
    // output is A's colour as well, so index and colour stay in step.
    const Match later = Look(first, {15, 15, 15});
    EXPECT_EQ(later.index, 0);
    EXPECT_EQ(later.out, (RGB{0, 0, 0}));
    // With no earlier question the same colour picks B, which shows that the order of calls
    // decides.
    TFastColorLookup fresh(ab.get());
    EXPECT_EQ(Look(fresh, {15, 15, 15}).index, 1);
}

TEST(FastLookupTest, SumOfChannelDifferencesWithTheLowestIndexOnTies) {
    // Squared distance would pick (60, 60, 0) for black; the channel-difference sum picks (0, 0, 100).
    auto palette = platform::CreatePalette({{60, 60, 0, 0}, {0, 0, 100, 0}});
    TFastColorLookup fast(palette.get());
    // The sums are 120 and 100, while the squares would be 7200 and 10000.
    EXPECT_EQ(Look(fast, {0, 0, 0}).index, 1);
    // Both entries are 16 from (24, 24, 24), whose cell holds neither.
    auto ties = platform::CreatePalette({{40, 24, 24, 0}, {24, 40, 24, 0}});
    TFastColorLookup tie(ties.get());
    EXPECT_EQ(Look(tie, {24, 24, 24}).index, 0);
}

TEST(FastLookupTest, NoPaletteGivesAnUnusableButHarmlessLookup) {
    auto empty = platform::CreatePalette({});
    // A null handle and a palette without entries must behave alike.
    for (platform::HPALETTE p : {platform::HPALETTE{}, platform::HPALETTE{empty.get()}}) {
        TFastColorLookup fast(p);
        EXPECT_EQ(fast.ColorCount(), 0);
        const Match m = Look(fast, {1, 2, 3});
        // Index 0 names no entry here; the ColorCount of 0 is what tells this from a real match.
        EXPECT_EQ(m.index, 0);
        EXPECT_EQ(m.out, (RGB{0, 0, 0}));
    }
}

}  // namespace
}  // namespace gif
