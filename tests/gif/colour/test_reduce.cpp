/*
 * Checks the reduction of a bitmap to 8-bit palette indexes, from the arguments through to the
 * pixels and palette of the result. The tests compare the indexes in the result's scan lines with
 * the palette attached to it. Four outcomes are kept apart: an 8-bit picture, a 24-bit copy when
 * no reduction is asked for, an empty bitmap for arguments that can't be served, and a
 * GIFException for a source without pixels. The source is passed by reference and may come back in
 * another pixel format, which one test pins down.
 */
#include "gif/colour/reduce.h"

#include <gtest/gtest.h>

#include "colour_fixtures.h"
#include "gif/colour/gif_error.h"
#include "gif/colour/palettes.h"

namespace gif {
namespace {

using colourtest::RGB;
using platform::TPaletteEntry;
using platform::TPixelFormat;

// Counts the entries a method really fills; the palette of a result can be longer. The custom
// count of 3 matches the palette built by the calling test, and bits must lie within 0..8 because
// nothing is clamped here: 3 bits give 8 colours.
int PaletteCountOf(TReductionMethod method, int bits) {
    switch (method) {
        case rdSystem20: return 20;
        case rdSystemGray: return 4;
        case rdMonochrome: return 2;
        case rdWebSafe: return 216;
        case rdQuantize: return 1 << bits;
        case rdCustomPalette: return 3;
        default: return 256;
    }
}

TEST(BuildReducedBitmapTest, DefaultSettingsExample) {
    auto source = colourtest::MakeBitmap24(2, 2, [](int, int) { return RGB{200, 100, 48}; });
    auto result = BuildReducedBitmap(*source, rdWebSafe, dkNearest, 8, nullptr);
    ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(result->Width(), 2);
    ASSERT_EQ(result->Height(), 2);
    // Index 121 is 3 * 36 + 2 * 6 + 1: red level 3, green level 2 and blue level 1 in steps of 51,
    // hence (153, 102, 51). Red 200 is expected at 153 and not at 204, so this mapping is not a
    // plain choice of the closest level.
    EXPECT_EQ(result->ScanLine(1)[1], 121);
    ASSERT_NE(result->Palette(), nullptr);
    EXPECT_EQ((*result->Palette())[121], (TPaletteEntry{153, 102, 51, 0}));
}

TEST(BuildReducedBitmapTest, EveryMethodAndDitherKindGivesIndexesOfItsPalette) {
    // The calls get a bare handle from custom.get(), so this owner has to stay alive through both
    // loops.
    auto custom = platform::CreatePalette({{255, 0, 0, 0}, {0, 90, 0, 0}, {10, 10, 200, 0}});
    for (int method = rdSystem20; method <= rdCustomPalette; ++method)
        for (int kind = dkNearest; kind <= dkBurkes; ++kind) {
            auto source = colourtest::MakeRandomBitmap24(13, 7, static_cast<std::uint32_t>(method * 10 + kind));
            auto result = BuildReducedBitmap(*source, TReductionMethod(method), TDitherKind(kind), 3, custom.get());
            const std::string name = "method " + std::to_string(method) + " dither " + std::to_string(kind);
            // Format and size are ASSERTs because the loops below index 13 by 7 one-byte pixels
            // and would read outside a smaller bitmap.
            ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit) << name;
            ASSERT_EQ(result->Width(), 13) << name;
            ASSERT_EQ(result->Height(), 7) << name;
            EXPECT_EQ(source->PixelFormat(), TPixelFormat::pf24bit) << name;
            const int count = PaletteCountOf(TReductionMethod(method), 3);
            ASSERT_NE(result->Palette(), nullptr) << name;
            // Unused entries must be zero: for rdQuantize at 3 bits, that is everything from entry
            // 8 on.
            for (int i = count; i < result->Palette()->Count(); ++i)
                ASSERT_EQ((*result->Palette())[i], (TPaletteEntry{})) << name << " entry " << i;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x)
                    ASSERT_LT(result->ScanLine(y)[x], count) << name << " at " << x << "," << y;
        }
}

TEST(BuildReducedBitmapTest, MonochromeTable) {
    auto source = colourtest::MakeRandomBitmap24(5, 5, 4);
    auto result = BuildReducedBitmap(*source, rdMonochrome, dkFloydSteinberg, 8, nullptr);
    platform::HPALETTE palette = result->Palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Count(), 256);
    EXPECT_EQ((*palette)[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ((*palette)[1], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(BuildReducedBitmapTest, QuantizedPalettesOfThePicture) {
    const RGB colours[3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
    auto source = colourtest::MakeBitmap24(4, 3, [&](int x, int y) { return colours[(x + y) % 3]; });
    // 4 bits allow 16 colours, so the picture's three survive unmerged and take entries 0 to 2 in
    // tree order.
    auto result = BuildReducedBitmap(*source, rdQuantize, dkNearest, 4, nullptr);
    platform::HPALETTE palette = result->Palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ((*palette)[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ((*palette)[1], (TPaletteEntry{255, 0, 0, 0}));
    EXPECT_EQ((*palette)[2], (TPaletteEntry{255, 255, 255, 0}));
    // Translates a position in colours to its palette index: white goes from 0 to 2, black from 1
    // to 0 and red from 2 to 1.
    const int want[3] = {2, 0, 1};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(result->ScanLine(y)[x], want[(x + y) % 3]) << x << "," << y;

    auto system = BuildReducedBitmap(*source, rdQuantizeSystem, dkNearest, 8, nullptr);
    ASSERT_NE(system->Palette(), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*system->Palette())[i], (*SystemPalette20())[i]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*system->Palette())[246 + i], (*SystemPalette20())[10 + i]);
    // Ten system colours come first, so the picture's black, red and white sit at 10, 11 and 12.
    EXPECT_EQ((*system->Palette())[12], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(BuildReducedBitmapTest, QuantizeBitsOutsideTheRangeAreClamped) {
    auto source = colourtest::MakeRandomBitmap24(40, 40, 9);
    struct Case {
        int bits, colours;
    } cases[] = {{9, 256}, {31, 256}, {-1, 1}, {0, 1}};
    // Bits 9 and 31 must act like 8 and allow 256 colours, while 0 and -1 allow one, so that each
    // index has to be 0. Without a clamp, a shift by -1 would be undefined.
    for (const Case& c : cases) {
        auto result = BuildReducedBitmap(*source, rdQuantize, dkFloydSteinberg, c.bits, nullptr);
        ASSERT_EQ(result->PixelFormat(), TPixelFormat::pf8bit) << "bits " << c.bits;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_LT(result->ScanLine(y)[x], c.colours) << "bits " << c.bits;
    }
}

TEST(BuildReducedBitmapTest, StopCasesGiveAnEmptyBitmap) {
    auto empty = platform::CreatePalette({});
    struct Case {
        const char* name;
        int method, kind;
        platform::HPALETTE custom;
    } cases[] = {
        {"method 10", 10, dkNearest, nullptr},
        {"method 255", 255, dkFloydSteinberg, nullptr},
        {"dither 7", rdWebSafe, 7, nullptr},
        {"custom without palette", rdCustomPalette, dkNearest, nullptr},
        {"custom with empty palette", rdCustomPalette, dkBurkes, empty.get()},
    };
    for (const Case& c : cases)
        for (int height : {500, 501}) {
            // 1000 x 500 is 500,000 pixels and 1000 x 501 is 501,000, one size on either side of
            // the bound where the result starts out at 1 bit per pixel.
            auto source = colourtest::MakeBitmap24(1000, height, [](int x, int) { return RGB{std::uint8_t(x), 0, 0}; });
            std::unique_ptr<platform::TBitmap> result;
            ASSERT_NO_THROW(
                result = BuildReducedBitmap(*source, TReductionMethod(c.method), TDitherKind(c.kind), 8, c.custom))
                << c.name;
            // Arguments that can't be served are reported by an empty bitmap and not by an
            // exception, so a caller has to test Empty().
            EXPECT_TRUE(result->Empty()) << c.name;
            // Only the large picture presets the result to 1 bit per pixel.
            EXPECT_EQ(result->PixelFormat() == TPixelFormat::pf1bit, height == 501) << c.name << " height " << height;
        }
}

TEST(BuildReducedBitmapTest, LargePictureStillGetsAnEightBitResult) {
    auto source = colourtest::MakeBitmap24(1000, 501, [](int x, int y) {
        return RGB{std::uint8_t(x), std::uint8_t(y), 0};
    });
    // The same size starts at 1 bit per pixel in the stop cases; a call that runs to its end must
    // replace that preset.
    auto result = BuildReducedBitmap(*source, rdWebSafe, dkNearest, 8, nullptr);
    EXPECT_EQ(result->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(result->Width(), 1000);
    EXPECT_EQ(result->Height(), 501);
}

TEST(BuildReducedBitmapTest, SourceIsLeftAtTwentyFourBits) {
    platform::TBitmap source(3, 3, TPixelFormat::pf8bit);
    auto palette = platform::CreatePalette({{0, 0, 0, 0}, {250, 250, 250, 0}});
    source.SetPalette(palette.get());
    source.ScanLine(1)[1] = 1;
    auto result = BuildReducedBitmap(source, rdMonochrome, dkNearest, 8, nullptr);
    // The source is converted in place, so a caller that still needs its 8-bit pixels has to keep
    // a copy.
    EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(result->ScanLine(1)[1], 1);
    EXPECT_EQ(result->ScanLine(0)[0], 0);

    platform::TBitmap untouched(3, 3, TPixelFormat::pf8bit);
    // With rdNone the 8-bit source is left alone, and the 24-bit format shows up in the returned
    // copy instead.
    auto copy = BuildReducedBitmap(untouched, rdNone, dkNearest, 8, nullptr);
    EXPECT_EQ(untouched.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(copy->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(copy->Width(), 3);
}

TEST(BuildReducedBitmapTest, OddRowsRunRightToLeftAndTheFirstColourDecidesACell) {
    // Palette A = black, B = (20, 20, 20); (8, 8, 8) is nearer A and (15, 15,
    // 15) nearer B, and both share one colour cell. Row 1 meets (15, 15, 15)
    // first, at its right end, so both colours become B.
    auto palette = platform::CreatePalette({{0, 0, 0, 0}, {20, 20, 20, 0}});
    // Row 0 is light grey, which leaves the shared dark cell undecided until row 1. Scanned from
    // the left, row 1 would meet (8, 8, 8) first and its four pixels would become index 0.
    auto source = colourtest::MakeBitmap24(4, 2, [](int x, int y) {
        if (y == 0) return RGB{200, 200, 200};
        return x == 0 ? RGB{8, 8, 8} : RGB{15, 15, 15};
    });
    auto result = BuildReducedBitmap(*source, rdCustomPalette, dkNearest, 8, palette.get());
    for (int x = 0; x < 4; ++x) EXPECT_EQ(result->ScanLine(1)[x], 1) << "column " << x;
}

TEST(BuildReducedBitmapTest, ZeroSizedSourceIsRefused) {
    platform::TBitmap source(0, 0, TPixelFormat::pf24bit);
    try {
        BuildReducedBitmap(source, rdWebSafe, dkNearest, 8, nullptr);
        FAIL() << "nothing raised";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
}

}  // namespace
}  // namespace gif
