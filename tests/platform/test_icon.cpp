/*
 * Builds icon files byte by byte and checks what TIcon makes of them. Image describes one picture
 * through small functions of x and y, ImageBytes turns it into the stored form, and BuildIco puts
 * the directory in front. The same functions then give the expected colour and mask for each
 * pixel, so input and expectation cannot drift apart. Load throws on bad data, while Outcome turns
 * the result into text for the tests on damaged files. The last test takes its icons from
 * ImageMagick instead, so that the reader is not measured only against the builder here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as the ICO and DIB formats store numbers: 258 becomes 2, 1. Bits above the
// sixteenth are dropped.
void Put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One image of a test icon. Colours come from colour(x, y): a palette
// index for 1-8 bits, an RGB colour for 24 and 32 bits (alpha(x, y) for 32).
struct Image {
    // The defaults give a 5 x 3 picture whose colour indexes run from 0 to 6, so a test that
    // checks colours at 8 bits needs a palette of at least 7 entries.
    int width = 5;
    int height = 3;
    int bpp = 8;
    std::vector<TPaletteEntry> palette;
    std::function<std::uint32_t(int, int)> colour = [](int x, int y) { return static_cast<std::uint32_t>(x + y); };
    // True where the mask bit is to be 1. The default makes (0,0) transparent and (1,0) opaque,
    // which several tests rely on.
    std::function<bool(int, int)> transparent = [](int x, int y) { return (x + y) % 3 == 0; };
    std::function<int(int, int)> alpha = [](int, int) { return 255; };
    // When false, the bytes end after the colour rows, though the header still gives the doubled
    // height.
    bool withMask = true;
    bool png = false;
};

// Lays out a 40-byte header, the palette, the colour rows and then the mask rows. The field
// offsets matter to the damaged-file test, which overwrites them by position.
Bytes ImageBytes(const Image& im) {
    Bytes b;
    if (im.png) {
        // The PNG signature and a few zero bytes: enough to be recognised by its start, but no
        // decodable picture.
        b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
        return b;
    }
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(im.width));
    // An icon's header counts the colour rows and the mask rows together, so 3 rows are stored as
    // 6.
    Put32(b, static_cast<std::uint32_t>(im.height * 2));
    Put16(b, 1);
    Put16(b, im.bpp);
    // Compression, image size and the two resolution fields, at offsets 16 to 31 of the header.
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    Put32(b, static_cast<std::uint32_t>(im.palette.size()));
    Put32(b, 0);
    // DIB palettes are stored blue first, with a zero fourth byte.
    for (const TPaletteEntry& e : im.palette) b.insert(b.end(), {e.peBlue, e.peGreen, e.peRed, 0});
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels at 8 bits take 8 bytes, and their
    // mask row takes 4.
    int xorRow = DibRowBytes(im.width, im.bpp), andRow = DibRowBytes(im.width, 1);
    // Rows are stored bottom-up, so the last row is written first.
    for (int y = im.height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(xorRow), 0);
        for (int x = 0; x < im.width; ++x) {
            std::uint32_t v = im.colour(x, y);
            switch (im.bpp) {
                case 1:
                    // The leftmost pixel sits in the highest bit: x = 9 goes to byte 1, bit 6.
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    // An even x takes the high half of the byte and an odd x the low half, so x =
                    // 3 lands in the low half of byte 1.
                    row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                    break;
                case 8: row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v); break;
                default: {
                    int n = im.bpp / 8;
                    std::uint8_t* p = &row[static_cast<std::size_t>(x * n)];
                    p[0] = static_cast<std::uint8_t>(GetBValue(static_cast<TColor>(v)));
                    p[1] = static_cast<std::uint8_t>(GetGValue(static_cast<TColor>(v)));
                    p[2] = static_cast<std::uint8_t>(GetRValue(static_cast<TColor>(v)));
                    if (n == 4) p[3] = static_cast<std::uint8_t>(im.alpha(x, y));
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    if (im.withMask)
        for (int y = im.height - 1; y >= 0; --y) {
            Bytes row(static_cast<std::size_t>(andRow), 0);
            for (int x = 0; x < im.width; ++x)
                if (im.transparent(x, y))
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    return b;
}

// Six bytes of header, then 16 bytes per image, then the bodies in the same order. The bodies are
// built first because each directory entry states the size and offset of its body. With one image
// the body starts at 22, with two the first starts at 38.
Bytes BuildIco(const std::vector<Image>& images) {
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<int>(images.size()));
    std::vector<Bytes> bodies;
    for (const Image& im : images) bodies.push_back(ImageBytes(im));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // One byte per side; a side of 256 becomes 0, which is how the format writes it.
        out.push_back(static_cast<std::uint8_t>(images[i].width & 0xFF));
        out.push_back(static_cast<std::uint8_t>(images[i].height & 0xFF));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, images[i].bpp);
        Put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const Bytes& b : bodies) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Green falls by 30 with each entry, which keeps the entries apart even where red wraps: entry 7
// has red 280 - 256 = 24. Entry 1 is (40, 225, 17).
std::vector<TPaletteEntry> Palette(int n) {
    std::vector<TPaletteEntry> p;
    for (int i = 0; i < n; ++i)
        p.push_back(TPaletteEntry{static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i * 30),
                                  static_cast<std::uint8_t>(i * 17), 0});
    return p;
}

// The index must lie inside the palette; nothing checks it here.
TColor PaletteColour(const std::vector<TPaletteEntry>& p, std::uint32_t index) {
    const TPaletteEntry& e = p[index];
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

void Load(TIcon& icon, const Bytes& data) {
    TReadOnlyMemoryStream s(data.data(), data.size());
    icon.LoadFromStream(s);
}

// Uses a fresh icon for each call, so no earlier state can influence the result. Other exceptions
// get a prefix, which makes them fail a comparison with the expected text.
std::string Outcome(const Bytes& data) {
    try {
        TIcon icon;
        Load(icon, data);
        return "ok";
    } catch (const EInvalidGraphic& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected: ") + e.what();
    }
}

// Reads the stored bit itself rather than a colour, so 1 means transparent whatever the mask's
// palette says. For x = 9 it takes byte 1 and shifts by 6.
bool MaskBit(const TBitmap& mask, int x, int y) { return (mask.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1; }

}  // namespace

TEST(Icon, ReadsEveryBitDepthWithItsMask) {
    struct Case {
        int bpp;
        TPixelFormat format;
    } cases[] = {{1, TPixelFormat::pf1bit},
                 {4, TPixelFormat::pf4bit},
                 {8, TPixelFormat::pf8bit},
                 {24, TPixelFormat::pf24bit},
                 {32, TPixelFormat::pf24bit}};
    // The 32-bit case expects a 24-bit colour bitmap, since alpha shows up in the mask instead of
    // the colours.
    for (const Case& c : cases) {
        Image im;
        // At 24 bits, 11 pixels are 33 bytes padded to 36; the mask row is 2 bytes padded to 4.
        im.width = 11;  // rows with padding
        im.height = 3;
        im.bpp = c.bpp;
        if (c.bpp <= 8) {
            // Seven entries are fewer than 4 or 8 bits allow, so the reader has to take the
            // table's length from the header to find the pixels.
            im.palette = Palette(c.bpp == 1 ? 2 : 7);
            int n = static_cast<int>(im.palette.size());
            // The count is captured by value because the function outlives this block. The
            // remainder keeps each index inside the palette: (3,2) gives 7 % 7 = 0.
            im.colour = [n](int x, int y) { return static_cast<std::uint32_t>((x + 2 * y) % n); };
        } else {
            // Each pixel gets a colour of its own, so swapped rows, columns or channels would
            // show.
            im.colour = [](int x, int y) { return static_cast<std::uint32_t>(RGB(x * 20, y * 70, 255 - x)); };
        }
        TIcon icon;
        Load(icon, BuildIco({im}));
        ASSERT_EQ(icon.Width(), 11) << c.bpp;
        ASSERT_EQ(icon.Height(), 3) << c.bpp;
        TIconInfo info;
        ASSERT_TRUE(icon.GetIconInfo(info)) << c.bpp;
        EXPECT_EQ(info.Color->PixelFormat(), c.format) << c.bpp;
        EXPECT_EQ(info.Mask->PixelFormat(), TPixelFormat::pf1bit);
        EXPECT_EQ(info.Mask->PixelColor(0, 0), clWhite) << "mask 1 (transparent) reads white";
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) {
                TColor want =
                    c.bpp <= 8 ? PaletteColour(im.palette, im.colour(x, y)) : static_cast<TColor>(im.colour(x, y));
                EXPECT_EQ(info.Color->PixelColor(x, y), want) << c.bpp << " bits at " << x << "," << y;
                EXPECT_EQ(MaskBit(*info.Mask, x, y), im.transparent(x, y)) << c.bpp << " bits at " << x << "," << y;
            }
        // Pixel (1,0) starts opaque, so if the copy shared its bits with the icon, the next check
        // would see the change.
        info.Mask->Canvas().SetPixel(1, 0, clWhite);  // copies: the icon keeps its own
        EXPECT_FALSE(MaskBit(*icon.MaskBitmap(), 1, 0));
    }
}

TEST(Icon, TakesLargestBitmapImageAndPassesOverPng) {
    Image small;
    small.width = small.height = 16;
    small.palette = Palette(4);
    Image large;
    large.width = large.height = 32;
    large.bpp = 24;
    large.colour = [](int, int) { return static_cast<std::uint32_t>(clRed); };
    Image png;
    png.width = png.height = 48;
    png.png = true;
    TIcon icon;
    // The PNG has the largest sides and stands between the two bitmaps, so neither its size nor
    // the order of the directory may decide.
    Load(icon, BuildIco({small, png, large}));
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.ColorBitmap()->PixelColor(5, 5), clRed);
    // Once the PNG is passed over, no image is left to load.
    EXPECT_EQ(Outcome(BuildIco({png})), "Invalid icon") << "PNG images are refused";
}

TEST(Icon, AlphaZeroIsTransparentAndStandsInForAMissingMask) {
    Image im;
    im.bpp = 32;
    im.colour = [](int, int) { return static_cast<std::uint32_t>(clBlue); };
    // Column 2 has alpha 0 and row 0 is set in the mask. With a mask, both count as transparent;
    // without one, column 2 alone does.
    im.alpha = [](int x, int) { return x == 2 ? 0 : 255; };
    im.transparent = [](int, int y) { return y == 0; };
    for (bool withMask : {true, false}) {
        im.withMask = withMask;
        TIcon icon;
        Load(icon, BuildIco({im}));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(MaskBit(*icon.MaskBitmap(), x, y), x == 2 || (withMask && y == 0))
                    << (withMask ? "mask" : "no mask") << " at " << x << "," << y;
    }
}

TEST(Icon, DamagedFilesAreRefused) {
    Image base;
    base.palette = Palette(8);
    // This file is 130 bytes long: 22 of directory, 40 of header, 32 of palette, 24 of colour rows
    // and 12 of mask rows.
    Bytes good = BuildIco({base});
    const std::size_t hdr = 6 + 16;  // the image header's offset
    // Overwrites bytes in a copy and keeps the length, so each case differs from the good file in
    // one field. The patch must end inside the file.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        Bytes d = good;
        for (std::size_t i = 0; i < bytes.size(); ++i) d[at + i] = bytes[i];
        return d;
    };
    // Offset 2 is the file type and 4 the image count; 6 + 8 and 6 + 12 are the size and offset in
    // the directory entry. Nine images would need 6 + 9 * 16 = 150 bytes of directory, more than
    // the file has. A stored height of 1 halves to no rows at all.
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"cursor", patched(2, {2, 0})},
        {"no images", patched(4, {0, 0})},
        {"directory past the end", patched(4, {9, 0})},
        {"offset past the end", patched(6 + 12, {0xFF, 0xFF, 0, 0})},
        {"size past the end", patched(6 + 8, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"header too small", patched(hdr, {12, 0, 0, 0})},
        {"zero width", patched(hdr + 4, {0, 0, 0, 0})},
        {"negative width", patched(hdr + 4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"width above the cap", patched(hdr + 4, {0, 0x20, 0, 0})},
        {"height of one row", patched(hdr + 8, {1, 0, 0, 0})},
        {"16 bits per pixel", patched(hdr + 14, {16, 0})},
        {"compressed", patched(hdr + 16, {1, 0, 0, 0})},
        {"more colours than the depth", patched(hdr + 32, {0, 1, 0, 0})},
        {"colour table past the end", patched(hdr + 32, {0, 0, 0, 0})},  // 256 entries for 8 bits
    };
    // This one icon goes through all the cases below, and each failed load must leave it as it
    // was.
    TIcon icon;
    Load(icon, good);
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome(c.data), "Invalid icon") << c.name;
        TReadOnlyMemoryStream s(c.data.data(), c.data.size());
        EXPECT_THROW(icon.LoadFromStream(s), EInvalidGraphic) << c.name;
        EXPECT_EQ(icon.Width(), 5) << c.name << ": old icon lost";
    }
    // The mask rows end the file, so cutting even the last byte leaves the image incomplete.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(Outcome(Bytes(good.begin(), good.begin() + static_cast<long>(n))), "Invalid icon") << "prefix " << n;
    // A flipped byte may hit a colour or a field that does not matter, so a successful load is
    // fine here; any other exception is not.
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes d = good;
        d[i] ^= 0xFF;
        std::string got = Outcome(d);
        EXPECT_TRUE(got == "ok" || got == "Invalid icon") << "byte " << i << ": " << got;
    }
}

TEST(Icon, DrawsThroughItsMask) {
    Image im;
    im.bpp = 24;
    // Blue is 200 throughout, so no icon pixel can be mistaken for the lime background.
    im.colour = [](int x, int y) { return static_cast<std::uint32_t>(RGB(10 * x, 50 * y, 200)); };
    TIcon icon;
    Load(icon, BuildIco({im}));
    TBitmap target(12, 8, TPixelFormat::pf24bit);
    target.Canvas().Brush.Color = clLime;
    target.Canvas().FillRect(TRect{0, 0, 12, 8});
    target.Canvas().Draw(2, 1, icon);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            TColor want = im.transparent(x, y) ? clLime : static_cast<TColor>(im.colour(x, y));
            EXPECT_EQ(target.PixelColor(x + 2, y + 1), want) << x << "," << y;
        }
    EXPECT_EQ(target.PixelColor(0, 0), clLime);

    // Each icon pixel now covers 2 x 2: pixel (1,0) fills (2,0) to (3,1).
    target.Canvas().StretchDraw(TRect{0, 0, 10, 6}, icon);  // twice the size
    EXPECT_EQ(target.PixelColor(0, 0), clLime) << "pixel (0,0) is transparent";
    EXPECT_EQ(target.PixelColor(3, 1), static_cast<TColor>(im.colour(1, 0)));
}

TEST(Icon, PictureKindAndFixedSize) {
    Image im;
    im.palette = Palette(3);
    Bytes data = BuildIco({im});
    // The upper-case extension shows that the choice of class ignores case.
    fs::path file = testsupport::TempDir() / "app.ICO";
    testsupport::WriteFile(file, data);
    TPicture picture;
    picture.LoadFromFile(file.string());
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TIcon");
    EXPECT_TRUE(picture.Graphic()->Transparent());
    EXPECT_THROW(picture.Graphic()->SetWidth(9), EInvalidGraphicOperation);
    TMemoryStream saved;
    picture.Graphic()->SaveToStream(saved);
    // Saving gives back the loaded file byte for byte, not a newly built one.
    EXPECT_EQ(saved.Bytes(), data);
    TIcon copy;
    copy.Assign(picture.Graphic());
    EXPECT_EQ(copy.Width(), 5);
    TIconInfo info;
    // Assigning null empties the icon, so there is no information left to return.
    copy.Assign(nullptr);
    EXPECT_FALSE(copy.GetIconInfo(info));
}

// Icons written by an independent tool read as that tool reads them.
TEST(Icon, ReadsIconsWrittenByImageMagick) {
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
    fs::path dir = testsupport::TempDir();
    std::string ppm = "P6\n7 5\n255\n";
    Bytes source(ppm.begin(), ppm.end());
    for (int i = 0; i < 7 * 5; ++i)
        source.insert(source.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i * 5),
                                     static_cast<std::uint8_t>(i * 3 % 256)});
    testsupport::WriteFile(dir / "src.ppm", source);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {{"true colour", {}}, {"four colours", {"-colors", "4"}}};
    for (const Case& c : cases) {
        fs::path ico = dir / (std::string(c.name) + ".ico");
        fs::path ref = dir / (std::string(c.name) + ".ppm");
        std::vector<std::string> argv = {"convert", (dir / "src.ppm").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(ico.string());
        ASSERT_EQ(testsupport::RunProgram(argv), 0) << c.name;
        // The reference comes from the finished icon, not from the source picture, so colours lost
        // in the reduction to four do not count as reading errors.
        ASSERT_EQ(testsupport::RunProgram({"convert", ico.string(), "-depth", "8", ref.string()}), 0) << c.name;
        TIcon icon;
        Load(icon, testsupport::ReadFile(ico));
        ASSERT_EQ(icon.Width(), 7) << c.name;
        ASSERT_EQ(icon.Height(), 5) << c.name;
        Bytes want = testsupport::ReadFile(ref);
        // The pixels are the last 105 bytes, so counting back from the end spares parsing the
        // header.
        std::size_t pixels = want.size() - 7 * 5 * 3;  // after the PPM header
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const std::uint8_t* p = &want[pixels + static_cast<std::size_t>((y * 7 + x) * 3)];
                EXPECT_EQ(icon.ColorBitmap()->PixelColor(x, y), RGB(p[0], p[1], p[2]))
                    << c.name << " " << x << "," << y;
                // The source has no transparency, so no mask bit may be set.
                EXPECT_FALSE(MaskBit(*icon.MaskBitmap(), x, y)) << c.name << " " << x << "," << y;
            }
    }
}
