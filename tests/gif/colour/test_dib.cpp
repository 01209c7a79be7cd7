/*
 * Checks the row and bit-depth arithmetic, the error helpers, and the writer and reader that give
 * access to bitmap rows. A writer holds one block, an info header with an optional colour table
 * and then the pixel rows, which comes into being at the first RowAddress or AllocateDib call.
 * Finish or the destructor passes the rows to the target bitmap. Tests that only inspect the block
 * therefore call ReleaseDib before the writer goes out of scope.
 */
#include "gif/colour/dib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "colour_fixtures.h"
#include "gif/colour/gif_error.h"
#include "platform/exceptions.h"

namespace gif {
namespace {

using platform::TPaletteEntry;
using platform::TPixelFormat;

// Builds the value byte by byte, so neither the alignment of p nor the byte order of the machine
// matters: 40, 4, 0, 0 gives 1064. The top byte is widened first because shifting 128 or more by
// 24 would not fit an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Runs f and returns the text of an E or of a type derived from it. Other exceptions pass through
// and fail the test.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        // The text is copied into the returned string, since e does not outlive the handler.
        return e.what();
    }
    return "<nothing raised>";
}

TEST(BytesPerRowTest, PadsToTheAlignment) {
    // Row bits are rounded up to whole 32-bit units: 5 pixels at 24 bpp are 120 bits, so 128 bits
    // or 16 bytes. A zero or negative width gives 0.
    struct Case {
        int pixels;
        int bpp;
        std::int64_t want;
    } cases[] = {
        {1, 8, 4}, {4, 8, 4}, {5, 8, 8}, {5, 24, 16}, {1, 1, 4}, {33, 1, 8}, {3, 4, 4}, {0, 24, 0}, {-3, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesPerRow(c.pixels, c.bpp, 32), c.want) << c.pixels << " px at " << c.bpp << " bpp";
    EXPECT_EQ(BytesPerRow(3, 8, 16), 4);
    EXPECT_THROW(BytesPerRow(3, 8, 24), GIFException);
    EXPECT_THROW(BytesPerRow(3, 8, 0), GIFException);
}

TEST(BitsPerPixelForColorsTest, SmallestPowerOfTwoThatHolds) {
    // One colour still takes one bit, 257 is not capped at 8, and a count of zero or less gives 0.
    struct Case {
        std::int64_t count;
        int want;
    } cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {129, 8}, {256, 8}, {257, 9}, {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BitsPerPixelForColors(c.count), c.want) << "count " << c.count;
}

TEST(GifErrorTest, RaisesTheUnitsExceptionWithTheText) {
    try {
        RaiseGifError("Invalid image dimensions");
        FAIL() << "nothing raised";
    } catch (const platform::EInvalidGraphic& e) {
        // The handler catches the base class, so this cast is what proves the concrete type.
        EXPECT_NE(dynamic_cast<const GIFException*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
}

TEST(GifErrorTest, CheckGdiHandlePassesValuesAndExplainsZero) {
    EXPECT_EQ(CheckGdiHandle(std::intptr_t{42}), 42);
    // The text for a zero handle depends on errno, so errno is set right before each call.
    errno = 0;
    EXPECT_EQ(MessageOf<platform::EOutOfResources>([] { CheckGdiHandle(std::intptr_t{0}); }),
              "Out of system resources");
    errno = ENOMEM;
    EXPECT_EQ(MessageOf<platform::EOutOfResources>([] { CheckGdiHandle(std::intptr_t{0}); }), std::strerror(ENOMEM));
}

TEST(DIBWriterTest, RefusesOtherFormatsBeforeBadSizes) {
    platform::TBitmap target;
    // The first case has a wrong format and a wrong size at once, and the format must be the one
    // reported. The later cases spoil one dimension at a time.
    struct Case {
        TPixelFormat format;
        int w, h;
        const char* want;
    } cases[] = {
        {TPixelFormat::pf4bit, 0, 0, "Unsupported PixelFormat"},
        {TPixelFormat::pf32bit, 4, 4, "Unsupported PixelFormat"},
        {TPixelFormat::pf8bit, 0, 4, "Invalid image dimensions"},
        {TPixelFormat::pf24bit, 4, 0, "Invalid image dimensions"},
        {TPixelFormat::pf8bit, -4, 4, "Invalid image dimensions"},
        {TPixelFormat::pf8bit, 4, -1, "Invalid image dimensions"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<GIFException>([&] { TDIBWriter w(target, c.format, c.w, c.h, nullptr); }), c.want)
            << c.w << "x" << c.h;
}

TEST(DIBWriterTest, AllocatesLazilyWithTheHeaderOfTheFormat) {
    platform::TBitmap target;
    // With 8 bits the info block is 40 header bytes plus 256 table entries of 4 bytes, 1064 in
    // all; with 24 bits there is no table. Five 24-bit pixels take 15 bytes, padded to 16.
    struct Case {
        TPixelFormat format;
        int w, h, rowSize, infoSize, bpp;
    } cases[] = {
        {TPixelFormat::pf8bit, 1, 3, 4, 1064, 8},
        {TPixelFormat::pf24bit, 5, 2, 16, 40, 24},
    };
    for (const Case& c : cases) {
        TDIBWriter w(target, c.format, c.w, c.h, nullptr);
        EXPECT_FALSE(w.HasDib());
        // Asking for a row is what triggers the allocation, so the result can be dropped.
        w.RowAddress(0);
        ASSERT_TRUE(w.HasDib());
        EXPECT_EQ(w.RowSize(), c.rowSize);
        EXPECT_EQ(w.InfoBlockSize(), c.infoSize);
        EXPECT_EQ(w.PixelBlockSize(), c.rowSize * c.h);
        const std::uint8_t* info = w.InfoBlock();
        EXPECT_EQ(Le32(info), 40u);
        EXPECT_EQ(Le32(info + 4), static_cast<std::uint32_t>(c.w));
        EXPECT_EQ(Le32(info + 8), static_cast<std::uint32_t>(c.h));
        // Planes and bit count are 16-bit fields, too narrow for Le32.
        EXPECT_EQ(info[12] | info[13] << 8, 1);
        EXPECT_EQ(info[14] | info[15] << 8, c.bpp);
        // Compression, image size and both resolutions stay zero.
        for (int off = 16; off < 32; off += 4) EXPECT_EQ(Le32(info + off), 0u) << "offset " << off;
        EXPECT_EQ(Le32(info + 32), c.bpp == 8 ? 256u : 0u);
        EXPECT_EQ(Le32(info + 36), 0u);
        // Rows are stored bottom-up: row 0 is the last of the block.
        EXPECT_EQ(w.RowAddress(c.h - 1) - w.RowAddress(0), -(c.h - 1) * c.rowSize);
        // The pixels follow the info block directly. For the 1 x 3 case row 0 starts at 1064 + 2 *
        // 4 = 1072.
        EXPECT_EQ(w.RowAddress(0) - w.InfoBlock(), c.infoSize + (c.h - 1) * c.rowSize);
        EXPECT_EQ(MessageOf<platform::EInvalidGraphicOperation>([&] { w.RowAddress(c.h); }),
                  "Scan line index out of range");
        EXPECT_THROW(w.RowAddress(-1), platform::EInvalidGraphicOperation);
        w.ReleaseDib();  // keep the target untouched
    }
}

TEST(DIBWriterTest, ColourTableTakesThePaletteAndZeroFills) {
    std::vector<TPaletteEntry> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(200 + i), 4});
    auto palette20 = platform::CreatePalette(twenty);
    auto empty = platform::CreatePalette({});
    platform::TBitmap target;
    struct Case {
        // A null palette and an empty one must give the same all-zero table.
        platform::HPALETTE palette;
        std::uint32_t important;
    } cases[] = {{nullptr, 0}, {empty.get(), 0}, {palette20.get(), 20}};
    for (const Case& c : cases) {
        TDIBWriter w(target, TPixelFormat::pf8bit, 2, 2, c.palette);
        w.AllocateDib();
        const std::uint8_t* info = w.InfoBlock();
        EXPECT_EQ(Le32(info + 32), 256u);
        EXPECT_EQ(Le32(info + 36), c.important);
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint8_t* q = info + 40 + i * 4;
            // Table entries are stored blue, green, red, and the palette's flag 4 becomes 0: entry
            // 3 reads 203, 103, 3, 0. The condition also keeps the index inside the 20 entries of
            // the vector.
            const TRGBQuad want =
                i < c.important ? TRGBQuad{twenty[i].peBlue, twenty[i].peGreen, twenty[i].peRed, 0} : TRGBQuad{};
            EXPECT_EQ((TRGBQuad{q[0], q[1], q[2], q[3]}), want) << "entry " << i;
        }
        w.ReleaseDib();
    }
}

TEST(DIBWriterTest, WithoutRowsTheTargetStaysAsItWas) {
    auto target = colourtest::MakeBitmap24(3, 2, [](int x, int y) {
        return colourtest::RGB{std::uint8_t(x), std::uint8_t(y), 7};
    });
    { TDIBWriter w(*target, TPixelFormat::pf8bit, 9, 9, nullptr); }
    // A constructor that throws leaves no object, so no destructor runs and nothing can reach the
    // target.
    try {
        TDIBWriter w(*target, TPixelFormat::pf8bit, 0, 9, nullptr);
    } catch (const GIFException&) {}
    ASSERT_EQ(target->Width(), 3);
    ASSERT_EQ(target->Height(), 2);
    EXPECT_EQ(target->PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(colourtest::Pixel24(*target, 2, 1), (colourtest::RGB{2, 1, 7}));
}

TEST(DIBWriterTest, HandsTheRowsToTheTargetAsTheyWereWritten) {
    auto palette = platform::CreatePalette({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    platform::TBitmap indexed;
    {
        TDIBWriter w(indexed, TPixelFormat::pf8bit, 3, 2, palette.get());
        // Row 0 holds 0, 1, 2 and row 1 holds 1, 2, 0, so rows swapped on the way to the target
        // would show.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) w.RowAddress(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
        // The destructor still runs after this and must leave the finished bitmap intact.
        w.Finish();
    }
    ASSERT_EQ(indexed.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(indexed.Width(), 3);
    ASSERT_EQ(indexed.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(indexed.ScanLine(y)[x], (x + y) % 3) << x << "," << y;
    ASSERT_NE(indexed.Palette(), nullptr);
    EXPECT_EQ((*indexed.Palette())[2], (TPaletteEntry{0, 0, 255, 0}));

    platform::TBitmap rgb;
    {
        TDIBWriter w(rgb, TPixelFormat::pf24bit, 2, 2, nullptr);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                std::uint8_t* p = w.RowAddress(y) + x * 3;
                p[0] = 10;  // blue
                p[1] = static_cast<std::uint8_t>(x);
                p[2] = static_cast<std::uint8_t>(y);
            }
    }  // the destructor hands over
    ASSERT_EQ(rgb.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(colourtest::Pixel24(rgb, 1, 0), (colourtest::RGB{0, 1, 10}));
    EXPECT_EQ(colourtest::Pixel24(rgb, 0, 1), (colourtest::RGB{1, 0, 10}));
}

TEST(DIBReaderTest, ConvertsTheBitmapInPlaceAndReadsItsRows) {
    platform::TBitmap bmp(4, 3, TPixelFormat::pf8bit);
    auto palette = platform::CreatePalette({{0, 0, 0, 0}, {10, 20, 30, 0}});
    bmp.SetPalette(palette.get());
    // Only the last pixel of the last row gets index 1, which the palette maps to (10, 20, 30).
    bmp.ScanLine(2)[3] = 1;
    {
        TDIBReader reader(bmp, TPixelFormat::pf24bit);
        // The reader hands out the bitmap's own memory, not a copy.
        EXPECT_EQ(reader.RowAddress(1), bmp.ScanLine(1));
        const std::uint8_t* p = reader.RowAddress(2) + 9;
        EXPECT_EQ((colourtest::RGB{p[2], p[1], p[0]}), (colourtest::RGB{10, 20, 30}));
        EXPECT_THROW(reader.RowAddress(3), platform::EInvalidGraphicOperation);
    }
    // The conversion outlasts the reader.
    EXPECT_EQ(GetBitmapFormat(bmp), TPixelFormat::pf24bit);
}

}  // namespace
}  // namespace gif
