/*
 * Checks how a colour octree turns pixels into a short list of averaged colours, and how that list
 * is laid out in a palette. Colours go in through AddColor, or through InsertColor followed by
 * explicit MergeDeepest calls, and come out of ExportColors in tree order, not in order of
 * arrival. Quantize also ties the leaf total to the number of exported colours. The palette tests
 * start from bitmaps instead and check where the picture's colours, the black filler and the
 * system colours land.
 */
#include "gif/colour/octree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colour_fixtures.h"
#include "gif/colour/palettes.h"

namespace gif {
namespace {

using colourtest::RGB;

std::vector<RGB> Export(const TColorQuantizer& q) {
    std::array<TRGBQuad, 256> table{};
    const int n = q.ExportColors(table);
    std::vector<RGB> out;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(table[static_cast<std::size_t>(i)].rgbReserved, 0);
        out.push_back({table[static_cast<std::size_t>(i)].rgbRed, table[static_cast<std::size_t>(i)].rgbGreen,
                       table[static_cast<std::size_t>(i)].rgbBlue});
    }
    return out;
}

std::vector<RGB> Quantize(const std::vector<RGB>& pixels, int limit) {
    // Depth 8 uses all eight bits of a channel, so even (0, 0, 0) and (0, 0, 1) get leaves of
    // their own until the limit forces a merge.
    TColorQuantizer q(limit, 8);
    for (const RGB& p : pixels) q.AddColor(p.r, p.g, p.b);
    EXPECT_EQ(q.LeafTotal(), static_cast<int>(Export(q).size()));
    return Export(q);
}

TEST(OctreeTest, MergeOrderAveragesAndTreeOrder) {
    struct Case {
        const char* name;
        std::vector<RGB> pixels;
        int limit;
        std::vector<RGB> want;
    } cases[] = {
        {"one colour", {{200, 100, 50}, {200, 100, 50}}, 256, {{200, 100, 50}}},
        {"tree order", {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}}, 256, {{0, 0, 0}, {255, 0, 0}, {255, 255, 255}}},
        {"average drops fractions", {{10, 10, 10}, {11, 11, 11}}, 1, {{10, 10, 10}}},
        // The last-made level-7 node (white's parent) goes first, then black's.
        {"newest deepest first", {{0, 0, 0}, {0, 0, 1}, {255, 255, 255}}, 2, {{0, 0, 0}, {255, 255, 255}}},
        {"no pixels", {}, 16, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Quantize(c.pixels, c.limit), c.want) << c.name;
}

TEST(OctreeTest, MergesThatLeaveLeafTotalUnchangedRepeat) {
    // Each level-7 node holds one colour: merging it changes nothing, so the
    // loop goes on up the levels until one leaf is left.
    const std::vector<RGB> got = Quantize({{0, 0, 0}, {255, 255, 255}}, 1);
    // (0 + 255) / 2 is 127.5 in each channel, and the fraction is dropped.
    EXPECT_EQ(got, (std::vector<RGB>{{127, 127, 127}}));
}

TEST(OctreeTest, NeverHoldsMoreThanOneLeafOverTheLimit) {
    std::mt19937 rng(11);
    for (int limit : {1, 2, 16, 236, 256}) {
        TColorQuantizer q(limit, 8);
        int mostNodes = 0;
        for (int i = 0; i < 20000; ++i) {
            // InsertColor leaves merging to the caller, so the total may stand one above the limit
            // until the loop below brings it back. The order in which the three rng() arguments
            // are evaluated is unspecified, so the colours can differ between compilers; the
            // bounds must hold for whatever colours come.
            q.InsertColor(std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()));
            ASSERT_LE(q.LeafTotal(), limit + 1);
            while (q.LeafTotal() > limit) ASSERT_TRUE(q.MergeDeepest());
            // Taken after merging, when at most limit leaves remain. For limit 1 the bound below
            // is 9 * 2 = 18 nodes.
            mostNodes = std::max(mostNodes, q.NodeCount());
        }
        // Inner nodes on the paths to the leaves: at most 8 per leaf.
        EXPECT_LE(mostNodes, 9 * (limit + 1)) << "limit " << limit;
        EXPECT_LE(static_cast<int>(Export(q).size()), limit);
    }
}

TEST(OctreeTest, TotalsDoNotOverflowOnHugeLeaves) {
    // 9 million white pixels overflow 32-bit red totals (above 8,421,504).
    TColorQuantizer q(256, 8);
    // 9,000,000 * 255 is 2,295,000,000, past the signed 32-bit maximum of 2,147,483,647; a wrapped
    // total would give an average other than 255.
    for (int i = 0; i < 9000000; ++i) q.AddColor(255, 255, 255);
    q.AddColor(0, 0, 0);
    EXPECT_EQ(Export(q), (std::vector<RGB>{{0, 0, 0}, {255, 255, 255}}));
}

TEST(OctreeTest, OutOfRangeLimitAndDepthStaySafe) {
    // A limit of 0 is raised to 1, so the 18 different colours added below have to end in a single
    // leaf.
    TColorQuantizer zero(0, 8);
    EXPECT_EQ(zero.ColorLimit(), 1);
    for (int v = 0; v < 256; v += 15) zero.AddColor(std::uint8_t(v), std::uint8_t(255 - v), 9);
    EXPECT_EQ(zero.LeafTotal(), 1);
    for (int depth : {-3, 0, 1, 9, 100}) {
        TColorQuantizer q(4, depth);
        EXPECT_GE(q.LeafDepth(), 1);
        EXPECT_LE(q.LeafDepth(), 8);
        // The casts wrap modulo 256: v = 40 gives green 280 - 256 = 24 and blue 520 - 512 = 8.
        for (int v = 0; v < 256; v += 5) q.AddColor(std::uint8_t(v), std::uint8_t(v * 7), std::uint8_t(v * 13));
        EXPECT_LE(q.LeafTotal(), 4) << "depth " << depth;
    }
}

TEST(QuantizedPaletteTest, PictureColoursThenBlack) {
    // White comes first at (0, 0), so finding black at entry 0 shows tree order and not scan
    // order.
    auto bmp = colourtest::MakeBitmap24(3, 2, [](int x, int y) {
        return (x + y) % 3 == 0 ? RGB{255, 255, 255} : (x + y) % 3 == 1 ? RGB{255, 0, 0} : RGB{0, 0, 0};
    });
    TDIBReader reader(*bmp, platform::TPixelFormat::pf24bit);
    auto palette = MakeQuantizedPalette(reader, 16, 8, false);
    ASSERT_EQ(palette->Count(), 16);
    EXPECT_EQ((*palette)[0], (platform::TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ((*palette)[1], (platform::TPaletteEntry{255, 0, 0, 0}));
    EXPECT_EQ((*palette)[2], (platform::TPaletteEntry{255, 255, 255, 0}));
    for (int i = 3; i < 16; ++i) EXPECT_EQ((*palette)[i], (platform::TPaletteEntry{0, 0, 0, 0})) << "entry " << i;

    platform::TBitmap empty(0, 0, platform::TPixelFormat::pf24bit);
    TDIBReader none(empty, platform::TPixelFormat::pf24bit);
    auto blank = MakeQuantizedPalette(none, 4, 8, false);
    EXPECT_EQ(blank->Entries(), std::vector<platform::TPaletteEntry>(4));
    // Sizes beyond what a palette holds are clamped.
    EXPECT_EQ(MakeQuantizedPalette(none, 1000, 8, false)->Count(), 256);
    EXPECT_EQ(MakeQuantizedPalette(none, 0, 8, false)->Count(), 1);
}

TEST(QuantizedPaletteTest, SystemColoursAroundThePicturesColours) {
    const RGB colours[5] = {{1, 2, 3}, {60, 70, 80}, {130, 10, 200}, {250, 250, 5}, {90, 200, 90}};
    auto bmp = colourtest::MakeBitmap24(5, 1, [&](int x, int) { return colours[x]; });
    auto palette = MakeQuantizedPaletteOfBitmap(*bmp, 256, 8, true);
    ASSERT_EQ(palette->Count(), 256);
    platform::HPALETTE system = SystemPalette20();
    // The 256 entries split into 10 system colours (0..9), 236 places for the picture (10..245)
    // and 10 more system colours (246..255).
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*palette)[i], (*system)[i]) << "entry " << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*palette)[246 + i], (*system)[10 + i]) << "entry " << 246 + i;
    // Tree order of the five colours.
    const int order[5] = {0, 1, 4, 2, 3};
    for (int i = 0; i < 5; ++i) {
        const RGB& c = colours[order[i]];
        EXPECT_EQ((*palette)[10 + i], (platform::TPaletteEntry{c.r, c.g, c.b, 0})) << "entry " << 10 + i;
    }
    for (int i = 15; i < 246; ++i) EXPECT_EQ((*palette)[i], (platform::TPaletteEntry{})) << "entry " << i;
}

}  // namespace
}  // namespace gif
