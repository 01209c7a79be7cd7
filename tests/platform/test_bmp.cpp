// BMP reading and writing: round trips, files from an independent writer,
// hand-made headers and RLE data, and damaged input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_io.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits, low byte first as in BMP fields. It writes in place and does not grow
// the vector, so both bytes have to exist already.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    // The top byte is cast before shifting: as a plain int, a value of 0x80 or more would reach
    // the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A hand-made BMP: file header, info header (40 or 12 bytes), masks, table
// (0x00RRGGBB entries), then the given pixel bytes as stored.
struct BmpSpec {
    int headerSize = 40;
    std::int32_t width = 1;
    // Negative means top-down storage; BuildBmp writes the two's complement, so -2 is stored as
    // 0xFFFFFFFE.
    std::int32_t height = 1;
    int bpp = 24;
    // 0 is uncompressed, 1 RLE8, 2 RLE4 and 3 bit fields, which go together with the masks below.
    std::uint32_t compression = 0;
    // Written exactly as given and not derived from the table, so a spec can leave it 0 beside a
    // short table.
    std::uint32_t colorsUsed = 0;
    std::uint32_t colorsImportant = 0;
    std::vector<std::uint32_t> masks;
    std::vector<std::uint32_t> table;
    // BuildBmp does not pad rows: uncompressed data needs its four-byte row padding already in
    // place.
    Bytes bits;
};

Bytes BuildBmp(const BmpSpec& s) {
    const std::size_t entry = s.headerSize == 12 ? 3 : 4;
    // Pixels start where headers, masks and table end: a 40-byte header with 256 entries gives 14
    // + 40 + 1024 = 1078. The buffer begins zeroed at this size, so header fields not set below
    // read as 0.
    const std::size_t off = 14 + static_cast<std::size_t>(s.headerSize) + 4 * s.masks.size() + entry * s.table.size();
    Bytes b(off, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(off + s.bits.size()));
    Put32(b, 10, static_cast<std::uint32_t>(off));
    Put32(b, 14, static_cast<std::uint32_t>(s.headerSize));
    // The 12-byte header stores width and height in 16 bits each and has no fields for compression
    // or colour counts, so those members of the spec are ignored.
    if (s.headerSize == 12) {
        Put16(b, 18, static_cast<std::uint32_t>(s.width));
        Put16(b, 20, static_cast<std::uint32_t>(s.height));
        Put16(b, 22, 1);
        Put16(b, 24, static_cast<std::uint32_t>(s.bpp));
    } else {
        Put32(b, 18, static_cast<std::uint32_t>(s.width));
        Put32(b, 22, static_cast<std::uint32_t>(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, static_cast<std::uint32_t>(s.bpp));
        Put32(b, 30, s.compression);
        Put32(b, 34, static_cast<std::uint32_t>(s.bits.size()));
        Put32(b, 46, s.colorsUsed);
        Put32(b, 50, s.colorsImportant);
    }
    std::size_t p = 14 + static_cast<std::size_t>(s.headerSize);
    for (std::uint32_t m : s.masks) Put32(b, p, m), p += 4;
    for (std::uint32_t c : s.table) {
        b[p] = static_cast<std::uint8_t>(c);
        b[p + 1] = static_cast<std::uint8_t>(c >> 8);
        b[p + 2] = static_cast<std::uint8_t>(c >> 16);
        p += entry;
    }
    b.insert(b.end(), s.bits.begin(), s.bits.end());
    return b;
}

void Load(TBitmap& bmp, const Bytes& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    bmp.LoadFromStream(s);
}

Bytes Save(TBitmap& bmp) {
    TMemoryStream s;
    bmp.SaveToStream(s);
    return s.TakeBytes();
}

// Indices of an indexed bitmap, top row first.
std::vector<int> Indices(const TBitmap& bmp) {
    std::vector<int> out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            switch (bmp.BitsPerPixel()) {
                case 1: out.push_back((row[x >> 3] >> (7 - (x & 7))) & 1); break;
                case 4: out.push_back((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4); break;
                default: out.push_back(row[x]); break;
            }
        }
    }
    return out;
}

// A bitmap of the given format with varied content written straight into
// its rows (indexed formats get a palette of distinct colours).
std::unique_ptr<TBitmap> Pattern(TPixelFormat format, int w, int h) {
    auto owned = std::make_unique<TBitmap>(w, h, format);
    TBitmap& bmp = *owned;
    if (bmp.BitsPerPixel() <= 8) {
        std::vector<TPaletteEntry> pal;
        // Makes 2, 16 or 256 entries. Green is 255 - i and so differs in each, even where i * 7
        // and i * 3 wrap past 255.
        for (int i = 0; i < (1 << bmp.BitsPerPixel()); ++i)
            pal.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 3), 0});
        TLogicalPalette lp(pal);
        bmp.SetPalette(&lp);
    }
    std::mt19937 rng(static_cast<unsigned>(w * 131 + h));
    int used = (w * bmp.BitsPerPixel() + 7) / 8;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = bmp.ScanLine(y);
        for (int i = 0; i < used; ++i) row[i] = static_cast<std::uint8_t>(rng());
        // Random bits past the last pixel are cleared, since SameRows compares whole bytes. At
        // width 13 and 1 bit, two bytes are used, three bits are spare and the mask clears the low
        // three.
        if (int spare = used * 8 - w * bmp.BitsPerPixel())
            row[used - 1] = static_cast<std::uint8_t>(row[used - 1] & ~((1 << spare) - 1));
        // Bit 15 of a pf15bit pixel carries no colour and is cleared in the high byte of each
        // pixel; pf16bit uses all 16 bits and is left alone.
        if (bmp.BitsPerPixel() == 16)
            for (int x = 0; x < w && format == TPixelFormat::pf15bit; ++x) row[2 * x + 1] &= 0x7F;
    }
    return owned;
}

// Compares padding bytes too, so loaded rows must match the source to the end of RowBytes. Pixel
// format and palette are not looked at, which lets a pfDevice source match a pf32bit copy.
bool SameRows(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowBytes() != b.RowBytes()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.RowBytes())) != 0) return false;
    return true;
}

}  // namespace

TEST(Bmp, RoundTripKeepsEveryFormat) {
    struct Case {
        // The two differ only for pfDevice: it is saved as plain 32-bit data, which loads as
        // pf32bit.
        TPixelFormat format, loaded;
        int bpp;
        // pf16bit needs 3, bit fields, because plain 16-bit data is read back as pf15bit.
        std::uint32_t compression;
    } cases[] = {
        {TPixelFormat::pf1bit, TPixelFormat::pf1bit, 1, 0},    {TPixelFormat::pf4bit, TPixelFormat::pf4bit, 4, 0},
        {TPixelFormat::pf8bit, TPixelFormat::pf8bit, 8, 0},    {TPixelFormat::pf15bit, TPixelFormat::pf15bit, 16, 0},
        {TPixelFormat::pf16bit, TPixelFormat::pf16bit, 16, 3}, {TPixelFormat::pf24bit, TPixelFormat::pf24bit, 24, 0},
        {TPixelFormat::pf32bit, TPixelFormat::pf32bit, 32, 0}, {TPixelFormat::pfDevice, TPixelFormat::pf32bit, 32, 0},
    };
    for (const Case& c : cases) {
        // Odd widths end packed rows mid-byte and exercise row padding: 13 pixels at 4 bits use
        // 6.5 bytes of an 8-byte row.
        for (int w : {1, 7, 13}) {
            SCOPED_TRACE("format " + std::to_string(static_cast<int>(c.format)) + " width " + std::to_string(w));
            auto src = Pattern(c.format, w, 5);
            Bytes file = Save(*src);
            EXPECT_EQ(Get32(file, 2), file.size());
            EXPECT_EQ(file[28], c.bpp);
            EXPECT_EQ(Get32(file, 30), c.compression);
            TBitmap back;
            Load(back, file);
            EXPECT_EQ(back.PixelFormat(), c.loaded);
            EXPECT_TRUE(SameRows(*src, back));
            if (src->BitsPerPixel() <= 8) {
                ASSERT_NE(back.Palette(), nullptr);
                EXPECT_EQ(back.Palette()->Entries(), src->Palette()->Entries());
            }
        }
    }
}

TEST(Bmp, SavesPaletteCountAndReadsColoursUsed) {
    // A palette shorter than the format allows travels with its own count.
    TBitmap bmp(3, 2, TPixelFormat::pf8bit);
    TLogicalPalette pal({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    bmp.SetPalette(&pal);
    bmp.ScanLine(0)[2] = 2;
    Bytes file = Save(bmp);
    EXPECT_EQ(Get32(file, 46), 3u);
    EXPECT_EQ(Get32(file, 10), 14u + 40 + 12);
    TBitmap back;
    Load(back, file);
    EXPECT_EQ(back.Palette()->Count(), 3);
    EXPECT_EQ(back.PixelColor(2, 0), clBlue);
}

TEST(Bmp, EmptyBitmapRoundTrips) {
    TBitmap bmp;
    bmp.SetPixelFormat(TPixelFormat::pf24bit);
    // Starting from 4x4 shows that loading an empty picture really replaces the old one.
    TBitmap back(4, 4);
    Load(back, Save(bmp));
    EXPECT_TRUE(back.Empty());
}

TEST(Bmp, LoadsTheGifLibraryDibHandOver) {
    // 8 bits bottom-up, 256 table entries of which "important" says 2: all
    // 256 stay in the palette.
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.bpp = 8;
    s.colorsUsed = 256;
    s.colorsImportant = 2;
    s.table.assign(256, 0);
    s.table[0] = 0x112233;
    s.table[1] = 0xAABBCC;
    // Each row of two pixels is padded to four bytes. The second group, starting 1, 0, is the top
    // row, hence the expected order 1, 0, 0, 1.
    s.bits = {0, 1, 0, 0, 1, 0, 0, 0};  // bottom row first
    Bytes file = BuildBmp(s);
    ASSERT_EQ(Get32(file, 10), 1078u);
    TBitmap bmp;
    Load(bmp, file);
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bmp.Palette()->Count(), 256);
    EXPECT_EQ((std::vector<int>{1, 0, 0, 1}), Indices(bmp));
    EXPECT_EQ(bmp.PixelColor(0, 0), RGB(0xAA, 0xBB, 0xCC));
}

TEST(Bmp, TopDownAndCoreHeaders) {
    // Top-down 24-bit: the first stored row is the top one.
    BmpSpec s;
    s.width = 1;
    s.height = -2;
    // Stored as blue, green, red and one padding byte: the first row is red, the second green.
    s.bits = {0, 0, 255, 0, 0, 255, 0, 0};
    TBitmap bmp;
    Load(bmp, BuildBmp(s));
    ASSERT_EQ(bmp.Height(), 2);
    EXPECT_EQ(bmp.PixelColor(0, 0), clRed);
    EXPECT_EQ(bmp.PixelColor(0, 1), clLime);

    // 12-byte header with a three-byte colour table.
    BmpSpec c;
    c.headerSize = 12;
    c.width = 3;
    c.height = 1;
    c.bpp = 4;
    c.table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // A 12-byte header cannot state a colour count, so the table has to have all 2^4 = 16 entries.
    c.table.resize(16);
    c.bits = {0x12, 0x30, 0, 0};
    Load(bmp, BuildBmp(c));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(bmp.PixelColor(0, 0), clRed);
    EXPECT_EQ(bmp.PixelColor(1, 0), clLime);
    EXPECT_EQ(bmp.PixelColor(2, 0), clBlue);
}

TEST(Bmp, BitFieldLayouts) {
    struct Case {
        const char* name;
        int bpp;
        std::vector<std::uint32_t> masks;
        std::uint32_t pixel;
        // Of the 16-bit layouts, 555 and 565 have a format of their own; 444 has none and is
        // expected as pf32bit.
        TPixelFormat format;
        // Channels of other widths are scaled to 0..255. In the 444 case 0x0F80 has red 15, giving
        // 255, and green 8, giving 8 * 17 = 136; the ten-bit 0x3FF becomes 255.
        TColor color;
    } cases[] = {
        {"555 masks", 16, {0x7C00, 0x03E0, 0x001F}, 0x7C00, TPixelFormat::pf15bit, clRed},
        {"565 masks", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, TPixelFormat::pf16bit, clLime},
        {"444 masks", 16, {0x0F00, 0x00F0, 0x000F}, 0x0F80, TPixelFormat::pf32bit, RGB(255, 136, 0)},
        {"32-bit RGB order",
         32,
         {0x0000FF, 0x00FF00, 0xFF0000},
         0x00C08040,
         TPixelFormat::pf32bit,
         RGB(0x40, 0x80, 0xC0)},
        {"32-bit standard",
         32,
         {0xFF0000, 0x00FF00, 0x0000FF},
         0x00C08040,
         TPixelFormat::pf32bit,
         RGB(0xC0, 0x80, 0x40)},
        {"10-bit channels", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF00000, TPixelFormat::pf32bit, clRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.bpp = c.bpp;
        s.compression = 3;
        s.masks = c.masks;
        s.bits.assign(4, 0);
        for (int i = 0; i < c.bpp / 8; ++i)
            s.bits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.pixel >> (8 * i));
        TBitmap bmp;
        Load(bmp, BuildBmp(s));
        EXPECT_EQ(bmp.PixelFormat(), c.format);
        EXPECT_EQ(bmp.PixelColor(0, 0), c.color);
    }
}

TEST(Bmp, Rle8AndRle4Decode) {
    // RLE8, 6x4: a run and an odd literal (padded), EOL; a run longer than
    // the row (clipped), EOL; a delta over a whole row, a run, end code.
    BmpSpec s;
    s.width = 6;
    s.height = 4;
    s.bpp = 8;
    s.compression = 1;
    s.table.assign(8, 0);
    // Traced from the bottom row: 3,1 writes 1 1 1; 0,3 copies 2 3 4 and skips a pad byte; 0,0
    // ends the row. 8,5 fills six pixels and drops two. After the next 0,0 the delta 0,2,2,1 moves
    // two right and one up, so the third row stays 0; 2,7 then writes two pixels and 0,1 ends the
    // picture.
    s.bits = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 8, 5, 0, 0, 0, 2, 2, 1, 2, 7, 0, 1};
    TBitmap bmp;
    Load(bmp, BuildBmp(s));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ((std::vector<int>{0, 0, 7, 7, 0, 0,  //
                                0, 0, 0, 0, 0, 0,  //
                                5, 5, 5, 5, 5, 5,  //
                                1, 1, 1, 2, 3, 4}),
              Indices(bmp));

    // RLE4, 5x2: a two-colour run; then a 3-nibble literal and a run, end
    // code; then a 5-nibble literal that needs a pad byte (6x1 picture).
    BmpSpec r;
    r.width = 5;
    r.height = 2;
    r.bpp = 4;
    r.compression = 2;
    r.table.assign(16, 0);
    // Bottom row: 5,0x12 alternates 1 2 1 2 1. Top row: 0,3 copies nibbles 3 4 5 from two bytes,
    // an even count that needs no padding, then 2,0x66 adds 6 6.
    r.bits = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x66, 0, 1};
    Load(bmp, BuildBmp(r));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ((std::vector<int>{3, 4, 5, 6, 6, 1, 2, 1, 2, 1}), Indices(bmp));
    r.width = 6;
    r.height = 1;
    // Five nibbles take three bytes, so 0xEE pads the literal to an even length. A decoder that
    // did not skip it would read 0xEE as the next run length. The sixth pixel is not written and
    // stays 0.
    r.bits = {0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 1};
    Load(bmp, BuildBmp(r));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 0}), Indices(bmp));
}

TEST(Bmp, RleDataThatLeavesThePictureIsClipped) {
    // Deltas and runs far outside a 2x2 picture, then more rows than exist.
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.bpp = 8;
    s.compression = 1;
    s.table.assign(4, 0);
    // Goes 255 right, where a run of 255 draws nothing, ends the row, then goes 255 up and runs
    // again. There is no end code: the position is already past the top row when the data runs
    // out, and the load is still expected to succeed.
    s.bits = {0, 2, 255, 0, 255, 3, 0, 0, 0, 2, 0, 255, 200, 1, 0, 0, 0, 0, 2, 2};
    TBitmap bmp;
    Load(bmp, BuildBmp(s));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Indices(bmp));
}

namespace {
// Bitmaps and files for the damage tests.
Bytes Valid8() {
    // Rows of 5 pixels are padded to 8 bytes, so three rows make the 24 bytes below. The table
    // ends at 14 + 40 + 12 = 66 and the file at 90, which the cuts in the damage cases rely on.
    BmpSpec s;
    s.width = 5;
    s.height = 3;
    s.bpp = 8;
    s.table = {0, 0xFFFFFF, 0xFF0000};
    s.colorsUsed = 3;
    s.bits.assign(24, 1);
    return BuildBmp(s);
}
Bytes ValidRle8() {
    // Pixels start at 14 + 40 + 16 = 70 and the file is 82 bytes long. The data is a run of four,
    // an end of row, a literal of four and the end code.
    BmpSpec s;
    s.width = 4;
    s.height = 2;
    s.bpp = 8;
    s.compression = 1;
    s.table.assign(4, 0x808080);
    s.bits = {4, 1, 0, 0, 0, 4, 1, 2, 3, 0, 0, 1};
    return BuildBmp(s);
}
}  // namespace

TEST(Bmp, DamagedFilesRaiseInvalidBitmapAndLeaveTheBitmapAlone) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        {"empty", [] { return Bytes{}; }},
        {"wrong signature",
         [] {
             auto b = Valid8();
             b[1] = 'X';
             return b;
         }},
        {"file header only",
         [] {
             auto b = Valid8();
             b.erase(b.begin() + 14, b.end());
             return b;
         }},
        {"info header cut",
         [] {
             auto b = Valid8();
             b.erase(b.begin() + 30, b.end());
             return b;
         }},
        {"colour table cut",
         [] {
             auto b = Valid8();
             // 60 bytes keep 6 of the table's 12, one entry and a half.
             b.erase(b.begin() + 60, b.end());
             return b;
         }},
        {"pixels cut",
         [] {
             auto b = Valid8();
             b.erase(b.end() - 4, b.end());
             return b;
         }},
        {"unknown header size",
         [] {
             auto b = Valid8();
             Put32(b, 14, 20);
             return b;
         }},
        {"2 bits per pixel",
         [] {
             auto b = Valid8();
             Put16(b, 28, 2);
             return b;
         }},
        {"RLE8 on 24 bits",
         [] {
             auto b = Valid8();
             Put16(b, 28, 24);
             Put32(b, 30, 1);
             return b;
         }},
        {"JPEG compression",
         [] {
             auto b = Valid8();
             Put32(b, 30, 4);
             return b;
         }},
        {"negative width",
         [] {
             auto b = Valid8();
             // This is -5; only the height may be negative.
             Put32(b, 18, 0xFFFFFFFB);
             return b;
         }},
        {"height -2^31",
         [] {
             auto b = Valid8();
             // The one 32-bit height without a positive counterpart: negating it to get a row
             // count would overflow.
             Put32(b, 22, 0x80000000);
             return b;
         }},
        {"huge picture, small file",  // within the picture limit: the data is missing
         [] {
             auto b = Valid8();
             // The header asks for 256,000,000 bytes at 8 bits, while 24 are there.
             Put32(b, 18, 16000);
             Put32(b, 22, 16000);
             return b;
         }},
        {"pixel offset past the end",
         [] {
             auto b = Valid8();
             Put32(b, 10, 100000);
             return b;
         }},
        {"pixel offset inside the header",
         [] {
             auto b = Valid8();
             // Byte 20 lies inside the info header, which runs from 14 to 54.
             Put32(b, 10, 20);
             return b;
         }},
        {"RLE top-down",
         [] {
             auto b = ValidRle8();
             Put32(b, 22, 0xFFFFFFFE);
             return b;
         }},
        {"RLE without end",
         [] {
             auto b = ValidRle8();
             b.erase(b.end() - 2, b.end());
             return b;
         }},
        {"RLE literal past the data",
         [] {
             auto b = ValidRle8();
             // Cutting five bytes leaves one of the four the literal promises.
             b.erase(b.end() - 5, b.end());
             return b;
         }},
        {"RLE bomb",
         [] {
             auto b = ValidRle8();
             // Twelve bytes of RLE data stand against a claim of 100,000,000 pixels.
             Put32(b, 18, 100000);
             Put32(b, 22, 1000);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This bitmap differs in size and depth from both base files, so a load that changed it
        // before failing would show in the checks below.
        TBitmap bmp(2, 3, TPixelFormat::pf24bit);
        Bytes file = c.make();
        try {
            Load(bmp, file);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
        EXPECT_EQ(bmp.Width(), 2);
        EXPECT_EQ(bmp.Height(), 3);
        EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::pf24bit);
    }
}

TEST(Bmp, TruncatedOrScrambledFilesNeverCrash) {
    // Every prefix and many random byte changes of files of each kind either
    // load or raise EInvalidGraphic; the sanitizer build checks the memory.
    std::vector<Bytes> files = {Valid8(), ValidRle8()};
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf16bit, TPixelFormat::pf32bit}) {
        files.push_back(Save(*Pattern(f, 5, 3)));
    }
    {
        BmpSpec s;
        s.width = 5;
        s.height = 2;
        s.bpp = 4;
        s.compression = 2;
        s.table.assign(16, 0);
        s.bits = {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1};
        files.push_back(BuildBmp(s));
        BmpSpec g;
        g.width = 3;
        g.height = 2;
        g.bpp = 16;
        g.compression = 3;
        g.masks = {0x0F00, 0x00F0, 0x000F};
        g.bits.assign(16, 0x5A);
        files.push_back(BuildBmp(g));
    }
    // A fixed seed repeats the same byte changes on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    int loaded = 0, refused = 0;
    for (const Bytes& file : files) {
        std::vector<Bytes> variants;
        for (std::size_t n = 0; n < file.size(); ++n)
            variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        for (int k = 0; k < 300; ++k) {
            Bytes b = file;
            for (int j = 0; j < 3; ++j) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            variants.push_back(std::move(b));
        }
        for (const Bytes& v : variants) {
            // Only EInvalidGraphic counts as a refusal; any other exception leaves the loop and
            // fails the test. A picture that does load also has a mask made from it, so damaged
            // contents are used and not just parsed.
            TBitmap bmp;
            try {
                Load(bmp, v);
                ++loaded;
                (void)bmp.CreateMask();
            } catch (const EInvalidGraphic&) {
                ++refused;
            }
        }
    }
    // If one outcome never occurred, the damage would be too mild or too harsh to test both paths.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST(Bmp, LoadReadsFromTheStreamPosition) {
    // A BMP inside a larger stream: offsets count from where it starts and
    // the stream is left after its pixels.
    auto src = Pattern(TPixelFormat::pf8bit, 3, 2);
    Bytes file = Save(*src);
    Bytes data = {9, 9, 9};
    data.insert(data.end(), file.begin(), file.end());
    // This marker sits right after the picture; reading it at the end shows that the load used up
    // exactly the file's bytes.
    data.push_back(42);
    TReadOnlyMemoryStream s(data.data(), data.size());
    s.SetPosition(3);
    TBitmap back;
    back.LoadFromStream(s);
    EXPECT_TRUE(SameRows(*src, back));
    EXPECT_EQ(s.ReadByte(), 42);
}

// ---- Files written by ImageMagick

namespace {
// One picture that ImageMagick writes and TBitmap must read. The test renders the colour function
// to a PPM, converts it with the arguments, then compares the loaded pixels with that function, or
// with ImageMagick's own reading when the case is not exact.
struct PeerCase {
    const char* name;
    std::vector<std::string> args;  // between the source and the output
    std::function<TColor(int, int)> color;
    TPixelFormat format;
    // Channels of fewer than 8 bits: ImageMagick narrows the source its own
    // way, so the reference is its reading of its own file, within one step
    // of rounding.
    bool exact = true;
};

// A P6 file holds raw RGB bytes, top row first and without row padding, so the source picture
// needs no BMP code to produce.
void WritePpm(const std::filesystem::path& path, int w, int h, const std::function<TColor(int, int)>& color) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor c = color(x, y);
            b.push_back(static_cast<std::uint8_t>(GetRValue(c)));
            b.push_back(static_cast<std::uint8_t>(GetGValue(c)));
            b.push_back(static_cast<std::uint8_t>(GetBValue(c)));
        }
    testsupport::WriteFile(path, b);
}

// ImageMagick's own reading of a file, as colours top row first.
std::vector<TColor> ReadWithImageMagick(const std::filesystem::path& file, int w, int h) {
    auto ppm = file.parent_path() / "back.ppm";
    // Failure is reported as an empty vector, which callers check before indexing.
    if (testsupport::RunProgram({"convert", file.string(), "-depth", "8", ppm.string()}) != 0) return {};
    Bytes p = testsupport::ReadFile(ppm);
    std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
    if (p.size() < n) return {};
    // Counting back from the end skips the PPM header without parsing it, whatever its length.
    const std::uint8_t* px = p.data() + p.size() - n;
    std::vector<TColor> out;
    for (std::size_t i = 0; i < n; i += 3) out.push_back(RGB(px[i], px[i + 1], px[i + 2]));
    return out;
}

bool Near(TColor a, TColor b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
}  // namespace

TEST(Bmp, LoadsFilesWrittenByImageMagick) {
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
    auto any = [](int x, int y) { return RGB(x * 7 + y, 255 - x * 3, (x * y * 5) & 255); };
    auto colors200 = [](int x, int y) {
        // Gives at most 200 colours, which fit an 8-bit palette but are too many for 4 bits.
        int i = (x * 3 + y * 17) % 200;
        return RGB(i, 255 - i, (i * 7) & 255);
    };
    auto runs = [](int x, int y) {  // long runs and single pixels, for RLE
        // Every third row holds runs of six equal pixels; in the others neighbours differ by 13
        // modulo 40, so no two are equal.
        int i = y % 3 == 0 ? x / 6 : (x * 13 + y) % 40;
        return RGB(i * 5, 100, 255 - i * 5);
    };
    auto colors16 = [](int x, int y) {
        int i = (x + 2 * y) % 16;
        return RGB(i * 16, i & 1 ? 255 : 0, 255 - i * 16);
    };
    auto bw = [](int x, int y) { return (x * x + y) % 3 == 0 ? clBlack : clWhite; };
    const PeerCase cases[] = {
        {"24-bit", {"-type", "TrueColor", "BMP3:"}, any, TPixelFormat::pf24bit},
        {"24-bit core header", {"-type", "TrueColor", "BMP2:"}, any, TPixelFormat::pf24bit},
        {"32-bit", {"-define", "bmp3:alpha=true", "-type", "TrueColorAlpha", "BMP3:"}, any, TPixelFormat::pf32bit},
        {"32-bit V5 bit fields", {"-type", "TrueColorAlpha", "BMP:"}, any, TPixelFormat::pf32bit},
        {"16-bit 565", {"-define", "bmp:subtype=RGB565", "BMP:"}, any, TPixelFormat::pf16bit, false},
        {"16-bit 555", {"-define", "bmp:subtype=RGB555", "BMP:"}, any, TPixelFormat::pf15bit, false},
        {"8-bit", {"-type", "Palette", "BMP3:"}, colors200, TPixelFormat::pf8bit},
        {"8-bit core header", {"-type", "Palette", "BMP2:"}, colors200, TPixelFormat::pf8bit},
        {"8-bit RLE", {"-type", "Palette", "-compress", "RLE", "BMP3:"}, runs, TPixelFormat::pf8bit},
        {"4-bit", {"-type", "Palette", "BMP3:"}, colors16, TPixelFormat::pf4bit},
        {"1-bit", {"-type", "Bilevel", "BMP3:"}, bw, TPixelFormat::pf1bit},
    };
    auto dir = testsupport::TempDir();
    // At 24 bits this width gives 111 bytes, padded to 112, and at 1 bit 5 bytes, padded to 8, so
    // a wrong row stride would show.
    const int w = 37, h = 11;
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = dir / "src.ppm";
        WritePpm(src, w, h, c.color);
        auto out = dir / "out.bmp";
        std::vector<std::string> argv = {"convert", src.string()};
        // The last argument is held back and joined to the output path, as ImageMagick takes the
        // format as a prefix of the file name.
        argv.insert(argv.end(), c.args.begin(), c.args.end() - 1);
        argv.push_back(c.args.back() + out.string());
        ASSERT_EQ(testsupport::RunProgram(argv), 0);
        TBitmap bmp;
        bmp.LoadFromFile(out.string());
        ASSERT_EQ(bmp.Width(), w);
        ASSERT_EQ(bmp.Height(), h);
        EXPECT_EQ(bmp.PixelFormat(), c.format);
        std::vector<TColor> reference;
        if (!c.exact) {
            reference = ReadWithImageMagick(out, w, h);
            ASSERT_FALSE(reference.empty());
        }
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                TColor want = c.exact ? c.color(x, y) : reference[static_cast<std::size_t>(y * w + x)];
                // The counter takes in every mismatch, but only the first three are printed, which
                // keeps a badly decoded picture from flooding the log.
                if (!Near(bmp.PixelColor(x, y), want, c.exact ? 0 : 1) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << bmp.PixelColor(x, y)
                                  << ", want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Bmp, ImageMagickReadsOurFiles) {
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
    auto dir = testsupport::TempDir();
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                           TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
        SCOPED_TRACE(static_cast<int>(f));
        // Nine pixels leave a partly used byte in 1-bit and 4-bit rows, and padding bytes at each
        // depth tried here.
        auto pattern = Pattern(f, 9, 4);
        TBitmap& bmp = *pattern;
        auto file = dir / "ours.bmp";
        bmp.SaveToFile(file.string());
        std::vector<TColor> theirs = ReadWithImageMagick(file, 9, 4);
        // An empty result means the conversion failed; indexing it below would run past the end,
        // so the test stops here.
        ASSERT_FALSE(theirs.empty());
        // ImageMagick widens 5/6-bit channels by scaling, we by bit
        // replication: they may differ by one.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_TRUE(Near(theirs[static_cast<std::size_t>(y * 9 + x)], bmp.PixelColor(x, y), 1))
                    << x << "," << y;
    }
}
