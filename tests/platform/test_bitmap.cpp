// TBitmap: sizes and rows, pixel-format conversion, masks, assignment,
// change notification and clipboard exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bitmap_nearest.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using namespace platform;

namespace {

// Leaves out pfCustom, which both SetPixelFormat and the constructor refuse.
constexpr TPixelFormat kAllFormats[] = {TPixelFormat::pfDevice, TPixelFormat::pf1bit,  TPixelFormat::pf4bit,
                                        TPixelFormat::pf8bit,   TPixelFormat::pf15bit, TPixelFormat::pf16bit,
                                        TPixelFormat::pf24bit,  TPixelFormat::pf32bit};

std::string Name(TPixelFormat f) { return "format " + std::to_string(static_cast<int>(f)); }

// Writes through ScanLine with the bit layout spelled out here, so PixelColor is checked against
// an independent encoding. Colours repeat in row order: pixel (x, y) gets entry (y * width + x) %
// size, and tests recompute that index for the expected colour. The list must not be empty, since
// its size is the divisor.
void Fill(TBitmap& bmp, const std::vector<TColor>& colors) {
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            std::uint32_t v =
                bmp.ColorToPixelValue(colors[static_cast<std::size_t>(y * bmp.Width() + x) % colors.size()]);
            std::uint8_t* row = bmp.ScanLine(y);
            switch (bmp.BitsPerPixel()) {
                case 1:
                    // The leftmost pixel sits in the top bit. For x = 10 the byte is 1, the mask
                    // 0x20 and the shift 5. The old bit is cleared first because an OR alone could
                    // not turn a 1 into a 0.
                    row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(0x80 >> (x & 7))) | (v << (7 - (x & 7))));
                    break;
                case 4:
                    row[x >> 1] =
                        static_cast<std::uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | v : (row[x >> 1] & 0x0F) | (v << 4));
                    break;
                case 8: row[x] = static_cast<std::uint8_t>(v); break;
                case 16:
                    row[2 * x] = static_cast<std::uint8_t>(v), row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                    break;
                case 24:
                    row[3 * x] = static_cast<std::uint8_t>(v), row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8),
                            row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
                    break;
                // pf32bit and pfDevice end up here. Copying the value whole gives the
                // low-byte-first order of the other cases on a little-endian host.
                default: std::memcpy(row + 4 * x, &v, 4); break;
            }
        }
}

}  // namespace

TEST(Bitmap, NewAreaIsWhiteInEveryFormat) {
    for (TPixelFormat f : kAllFormats) {
        SCOPED_TRACE(Name(f));
        TBitmap bmp(3, 2, f);
        // At 1 bit both widths fit a 4-byte row, so pixels 3 to 7 come out of what were spare bits
        // of a kept byte. Those must turn white too, not only freshly added bytes.
        bmp.SetSize(9, 4);  // grown: kept part and new part
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(bmp.PixelColor(x, y), clWhite) << x << "," << y;
    }
}

TEST(Bitmap, SizeSetOneSideAtATime) {
    TBitmap bmp;
    bmp.SetPixelFormat(TPixelFormat::pf24bit);
    bmp.SetWidth(10);
    EXPECT_EQ(bmp.Width(), 10);
    // The height is still 0, so the bitmap counts as empty although the width is remembered. The
    // pixels appear with SetHeight, and the check at the far corner expects them white.
    EXPECT_TRUE(bmp.Empty());
    bmp.SetHeight(4);
    EXPECT_EQ(bmp.Height(), 4);
    EXPECT_FALSE(bmp.Empty());
    EXPECT_EQ(bmp.PixelColor(9, 3), clWhite);
    bmp.SetSize(-3, 5);
    EXPECT_TRUE(bmp.Empty());
}

TEST(Bitmap, RowsArePaddedDibRowsTopFirst) {
    struct Case {
        TPixelFormat f;
        // Row bytes are the pixel bits rounded up to a multiple of 32: 33 pixels of 1 bit take 64
        // bits, or 8 bytes, and 5 pixels of 24 bits take 120, rounded to 128, or 16 bytes.
        // pfDevice counts as 32 bits, so 3 pixels fill 12 bytes with no padding.
        int width, rowBytes;
    } cases[] = {
        {TPixelFormat::pf1bit, 33, 8}, {TPixelFormat::pf4bit, 9, 8},   {TPixelFormat::pf8bit, 5, 8},
        {TPixelFormat::pf15bit, 3, 8}, {TPixelFormat::pf24bit, 5, 16}, {TPixelFormat::pfDevice, 3, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.f));
        TBitmap bmp(c.width, 3, c.f);
        EXPECT_EQ(bmp.RowBytes(), c.rowBytes);
        // A positive difference of exactly two rows shows that rows follow each other in memory
        // from the top down, without gaps.
        EXPECT_EQ(bmp.ScanLine(2) - bmp.ScanLine(0), 2 * c.rowBytes);
    }
    TBitmap bmp(2, 2);
    bmp.ScanLine(1)[0] = 0;  // blue byte of the bottom-left pixel
    EXPECT_EQ(bmp.PixelColor(0, 1), RGB(255, 255, 0));
    for (int row : {-1, 2}) {
        try {
            bmp.ScanLine(row);
            ADD_FAILURE() << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
}

TEST(Bitmap, ConversionsKeepRepresentableColours) {
    // Colours every format holds exactly (the 1-bit case only black and
    // white); odd width so that packed rows end mid-byte.
    const std::vector<TColor> bw = {clBlack, clWhite, clWhite, clBlack, clBlack};
    const std::vector<TColor> primaries = {clBlack, clRed, clLime, clBlue, clWhite, clYellow, clAqua, clFuchsia};
    for (TPixelFormat to : kAllFormats) {
        for (TPixelFormat from : kAllFormats) {
            SCOPED_TRACE(Name(from) + " to " + Name(to));
            const auto& colors = from == TPixelFormat::pf1bit || to == TPixelFormat::pf1bit ? bw : primaries;
            TBitmap bmp(11, 3, from);
            Fill(bmp, colors);
            bmp.SetPixelFormat(to);
            ASSERT_EQ(bmp.PixelFormat(), to);
            ASSERT_EQ(bmp.Width(), 11);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 11; ++x)
                    ASSERT_EQ(bmp.PixelColor(x, y), colors[static_cast<std::size_t>(y * 11 + x) % colors.size()])
                        << x << "," << y;
            // Packed rows leave their spare bits clear.
            if (to == TPixelFormat::pf1bit) {
                // Eleven pixels fill byte 0 and the top three bits of byte 1, which leaves the low
                // five, 0x1F, spare. At 4 bits the eleventh pixel takes the high nibble of byte 5.
                EXPECT_EQ(bmp.ScanLine(0)[1] & 0x1F, 0);
            }
            if (to == TPixelFormat::pf4bit) {
                EXPECT_EQ(bmp.ScanLine(0)[5] & 0x0F, 0);
            }
        }
    }
}

TEST(Bitmap, DefaultPalettesForIndexedTargets) {
    TBitmap bmp(1, 1);
    // The steps below build on each other: one white pixel goes through each conversion, and the
    // palette left by one step affects what the next one does.
    bmp.SetPixelFormat(TPixelFormat::pf4bit);
    const TColor standard[16] = {clBlack, clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clSilver,
                                 clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    ASSERT_EQ(bmp.Palette()->Count(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bmp.PixelValueToColor(static_cast<std::uint32_t>(i)), standard[i]) << i;
    // This detour matters. An indexed bitmap keeps its palette when it moves to a deeper indexed
    // format, so going straight to pf8bit would carry the 16 entries along instead of bringing in
    // the halftone palette.
    bmp.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(bmp.Palette(), nullptr);  // the colours are in the pixels now
    bmp.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(bmp.Palette()->Entries(), CreateHalftonePalette()->Entries());
    bmp.SetPixelFormat(TPixelFormat::pf1bit);  // 256 entries do not fit: black and white
    EXPECT_EQ(bmp.Palette()->Count(), 2);
    EXPECT_EQ(bmp.PixelColor(0, 0), clWhite);
}

TEST(Bitmap, TrueColourToIndexedUsesTheBitmapsOwnPalette) {
    TBitmap bmp(2, 1);
    // Only blue drops, giving (255, 255, 200). That is 55 away from white but 200 away from
    // yellow, so the white entry wins.
    bmp.ScanLine(0)[0] = 200;  // almost white, a little yellow
    TLogicalPalette pal({{0, 0, 0, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}});
    bmp.SetPalette(&pal);
    bmp.SetPixelFormat(TPixelFormat::pf4bit);
    EXPECT_EQ(bmp.Palette()->Count(), 3);
    EXPECT_EQ(bmp.PixelColor(0, 0), clWhite);
    EXPECT_EQ(bmp.PixelColor(1, 0), clWhite);
    bmp.SetPixelFormat(TPixelFormat::pf8bit);  // indexed to indexed: the same indices
    EXPECT_EQ(bmp.ScanLine(0)[0], 2);
    EXPECT_EQ(bmp.Palette()->Count(), 3);
}

TEST(Bitmap, IndexedToSmallerIndexedMapsByColour) {
    // 8-bit with an index beyond a short palette, and an 8-bit palette too
    // big for 4 bits.
    TBitmap bmp(3, 1, TPixelFormat::pf8bit);
    // With blue at 250 black has a single nearest entry; at 255 red and blue would tie. The value
    // also shows that a two-entry palette, which fits in 4 bits, is kept and not swapped for the
    // standard colours.
    TLogicalPalette pal({{255, 0, 0, 0}, {0, 0, 250, 0}});
    bmp.SetPalette(&pal);
    std::uint8_t* row = bmp.ScanLine(0);
    row[0] = 1, row[1] = 0, row[2] = 77;  // 77 has no entry: reads black
    bmp.SetPixelFormat(TPixelFormat::pf4bit);
    EXPECT_EQ(bmp.PixelColor(0, 0), RGB(0, 0, 250));
    EXPECT_EQ(bmp.PixelColor(2, 0), RGB(0, 0, 250));  // nearest entry to black

    TBitmap big(2, 1, TPixelFormat::pf8bit);                      // halftone palette
    big.ScanLine(0)[0] = static_cast<std::uint8_t>(10 + 5 * 36);  // cube red 255
    big.SetPixelFormat(TPixelFormat::pf4bit);
    EXPECT_EQ(big.Palette()->Count(), 16);
    EXPECT_EQ(big.PixelColor(0, 0), clRed);
    EXPECT_EQ(big.PixelColor(1, 0), clWhite);
}

TEST(Bitmap, NearestColourMatchesAFullSearch) {
    // Random pixels against the halftone palette and against a random
    // palette with repeated entries (the first of equals must win).
    std::mt19937 rng(3);
    std::vector<TPaletteEntry> random;
    for (int i = 0; i < 200; ++i)
        random.push_back(
            {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), 0});
    // Appends copies of entries 0, 3, 6 up to 165, bringing the total to 256. Each copy comes
    // after its original, so a search that let later equals win would give a different index.
    for (int i = 0; i < 56; ++i) random.push_back(random[static_cast<std::size_t>(i * 3)]);
    std::vector<TLogicalPalette> palettes = {*CreateHalftonePalette(), TLogicalPalette(random),
                                             TLogicalPalette({{9, 9, 9, 0}, {9, 9, 9, 0}, {200, 0, 0, 0}})};
    for (const auto& pal : palettes) {
        TBitmap bmp(256, 64);
        for (int y = 0; y < 64; ++y)
            for (int i = 0; i < 256 * 3; ++i) bmp.ScanLine(y)[i] = static_cast<std::uint8_t>(rng());
        // Plants one pixel of exactly (9, 9, 9), which ties entries 0 and 1 of the third palette
        // at distance zero.
        bmp.ScanLine(0)[0] = bmp.ScanLine(0)[1] = bmp.ScanLine(0)[2] = 9;
        TBitmap original;
        // The true colours must be copied before the conversion, because SetPixelFormat replaces
        // the pixels and the full search needs the originals.
        original.Assign(&bmp);
        bmp.SetPalette(&pal);
        bmp.SetPixelFormat(TPixelFormat::pf8bit);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(bmp.ScanLine(y)[x], pal.NearestIndex(original.PixelColor(x, y))) << x << "," << y;
    }
}

TEST(Bitmap, CustomFormatIsRefused) {
    TBitmap bmp(2, 2);
    try {
        bmp.SetPixelFormat(TPixelFormat::pfCustom);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Invalid pixel format");
    }
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_THROW(TBitmap(2, 2, TPixelFormat::pfCustom), EInvalidGraphic);
}

TEST(Bitmap, MaskMarksTheTransparentColour) {
    for (TPixelFormat f : {TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
        SCOPED_TRACE(Name(f));
        TBitmap bmp(10, 2, f);
        // Pixel (0, 1) is number 10 in row order, and 10 % 3 = 1 picks white. Until a transparent
        // colour is set, the mask uses the colour of that corner pixel.
        Fill(bmp, {clRed, clWhite, clBlue});  // bottom-left pixel (0, 1) is white
        auto mask = bmp.CreateMask();
        ASSERT_EQ(mask->PixelFormat(), TPixelFormat::pf1bit);
        ASSERT_EQ(mask->Palette()->Count(), 2);
        EXPECT_EQ(mask->PixelValueToColor(0), clBlack);
        EXPECT_EQ(mask->PixelValueToColor(1), clWhite);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(mask->PixelColor(x, y) == clWhite, bmp.PixelColor(x, y) == clWhite) << x << "," << y;
        // An explicit colour takes over from the corner pixel, so blue pixels now turn white in
        // the mask and the white ones black.
        bmp.SetTransparentColor(clBlue);
        mask = bmp.CreateMask();
        EXPECT_EQ(mask->PixelColor(2, 0), clWhite);
        EXPECT_EQ(mask->PixelColor(1, 0), clBlack);
    }
}

TEST(Bitmap, AssignCopiesAndNullEmpties) {
    TBitmap a(3, 2, TPixelFormat::pf8bit);
    a.ScanLine(1)[2] = 17;
    a.SetTransparent(true);
    a.SetTransparentColor(clRed);
    TBitmap b;
    b.Assign(&a);
    a.ScanLine(1)[2] = 18;  // a copy, not shared rows
    EXPECT_EQ(b.ScanLine(1)[2], 17);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(b.Palette()->Count(), 256);
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), clRed);
    b.Assign(nullptr);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, MutationsNotifyChange) {
    TBitmap bmp(2, 2);
    int changes = 0;
    bmp.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &bmp);
        ++changes;
    };
    TMemoryStream file;
    TBitmap(1, 1).SaveToStream(file);
    // The steps run in order on the same bitmap, so each starts from what the previous one left.
    // Exactly one notification is expected per step, even from LoadFromStream and Assign, which
    // replace size, format and pixels together.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"SetSize", [&] { bmp.SetSize(3, 3); }},
        {"SetPixelFormat", [&] { bmp.SetPixelFormat(TPixelFormat::pf8bit); }},
        {"SetPalette", [&] { bmp.SetPalette(nullptr); }},
        {"SetTransparentColor", [&] { bmp.SetTransparentColor(clRed); }},
        {"LoadFromStream",
         [&] {
             // Saving left the position at the end of the stream, so it has to go back before
             // reading.
             file.SetPosition(0);
             bmp.LoadFromStream(file);
         }},
        {"Assign",
         [&] {
             TBitmap other(1, 1);
             bmp.Assign(&other);
         }},
        {"Clear", [&] { bmp.Clear(); }},
    };
    for (const auto& [name, step] : steps) {
        int before = changes;
        step();
        EXPECT_EQ(changes, before + 1) << name;
    }
    EXPECT_TRUE(bmp.Modified());
}

TEST(Bitmap, ClipboardExchange) {
    TBitmap bmp(5, 3, TPixelFormat::pf8bit);
    bmp.ScanLine(2)[4] = 3;
    TClipboardFormat format = 0;
    TClipboardBlock block;
    UniquePalette palette;
    bmp.SaveToClipboardFormat(format, block, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block[0], 'B');
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Entries(), bmp.Palette()->Entries());

    TBitmap back;
    back.LoadFromClipboardFormat(CF_BITMAP, &block, palette.get());
    EXPECT_EQ(back.ScanLine(2)[4], 3);
    // CF_DIB data starts at the info header, so the 14-byte file header is cut off. The palette
    // has to come from the colour table, as none is passed.
    TClipboardBlock dib(block.begin() + 14, block.end());  // no file header
    TBitmap fromDib;
    fromDib.LoadFromClipboardFormat(CF_DIB, &dib, nullptr);
    EXPECT_EQ(fromDib.ScanLine(2)[4], 3);
    EXPECT_EQ(fromDib.Palette()->Entries(), bmp.Palette()->Entries());

    // The palette variable still holds the earlier bitmap's entries, so this also checks that
    // saving resets it.
    TBitmap(2, 2).SaveToClipboardFormat(format, block, palette);
    EXPECT_EQ(palette, nullptr);  // true colour: no palette

    // Covers a format the bitmap does not take, with data present, and one it does take, with no
    // data.
    for (auto [fmt, data] :
         {std::pair{CF_PALETTE, &block}, std::pair{CF_BITMAP, static_cast<TClipboardBlock*>(nullptr)}}) {
        try {
            back.LoadFromClipboardFormat(fmt, data, nullptr);
            ADD_FAILURE() << fmt;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Invalid clipboard format");
        }
    }
}
