// PNG reading into 24-bit bitmaps: every colour type and depth, Adam7,
// transparency over white, damaged and oversized files, and the picture
// kind that opens PNG files as bitmaps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/picture_limits.h"
#include "platform/png.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifts of 24, 16, 8 and 0 put the most significant byte first, the order PNG uses for its
// integers: 13 becomes 00 00 00 0D.
void Put32Be(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A chunk is length, type, data and CRC, so empty data still gives 12 bytes. The length counts the
// data alone, while the CRC covers the type and the data but not the length; that is why start is
// taken after the length has been written. Four characters are read from type whatever its real
// length.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Put32Be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32Be(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A hand-made PNG. Samples are given per pixel, channel by channel, row by
// row, at the file's bit depth; the rows are stored unfiltered, in Adam7
// passes when interlaced.
struct PngLayout {
    // BuildPng checks none of these fields. That lets a test describe a broken file on purpose,
    // such as depth 3 or a palette type without a palette, but it also means a wrong combination
    // shows up only when the file is loaded.
    int width = 1, height = 1;
    int bitDepth = 8;
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    // Must hold width * height * Channels(colourType) values, because PackRows indexes it without
    // a bounds check. Each value must fit in bitDepth bits: PackRows does not mask, so below 16
    // bits a larger one would spill into its neighbours in the same byte.
    std::vector<std::uint16_t> samples;
    // BuildPng writes the PLTE chunk only when this is non-empty, so leaving it empty drops the
    // chunk altogether. The same holds for trns.
    Bytes palette;  // PLTE: r, g, b ...
    // The form depends on the colour type: one alpha byte per palette entry for type 3, or one
    // 16-bit big-endian value per channel for grey and RGB. Grey 7 is therefore {0, 7}, and the
    // RGB colour 1, 2, 3 is {0, 1, 0, 2, 0, 3}.
    Bytes trns;     // tRNS as stored
};

PngLayout Layout(int width, int height, int bitDepth, int colourType, std::vector<std::uint16_t> samples,
                 Bytes palette = {}, Bytes trns = {}) {
    PngLayout s;
    s.width = width;
    s.height = height;
    s.bitDepth = bitDepth;
    s.colourType = colourType;
    s.samples = std::move(samples);
    s.palette = std::move(palette);
    s.trns = std::move(trns);
    return s;
}

// Samples per pixel, used both to fill and to index PngLayout::samples. Grey and palette share the
// default, since a palette pixel is stored as a single index.
int Channels(int colourType) {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// The unfiltered scan lines of the pixels (x0 + k*dx, y0 + j*dy).
void PackRows(const PngLayout& s, int x0, int y0, int dx, int dy, Bytes& out) {
    const int channels = Channels(s.colourType);
    for (int y = y0; y < s.height; y += dy) {
        // A pass that starts to the right of the picture has no pixels and must write nothing, not
        // even filter bytes, or the rows of later passes would shift. In a picture 3 wide, the
        // Adam7 pass starting at x = 4 is skipped here. Passes that start below the picture never
        // enter the loop.
        if (x0 >= s.width) break;
        out.push_back(0);  // filter: none
        unsigned acc = 0;
        int bits = 0;
        for (int x = x0; x < s.width; x += dx) {
            for (int c = 0; c < channels; ++c) {
                // The index is in whole-picture order whatever the pass, so the same samples serve
                // plain and interlaced files.
                const std::uint16_t v = s.samples[(static_cast<std::size_t>(y) * s.width + x) * channels + c];
                // 16-bit samples go out high byte first and skip the bit accumulator, which
                // gathers one byte at a time.
                if (s.bitDepth == 16) {
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                    out.push_back(static_cast<std::uint8_t>(v));
                    continue;
                }
                acc = acc << s.bitDepth | v;
                bits += s.bitDepth;
                // The equality test works because depths 1, 2, 4 and 8 divide 8, so a sample never
                // straddles two bytes.
                if (bits == 8) {
                    out.push_back(static_cast<std::uint8_t>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
        // Rows start on a byte boundary, so a part-filled last byte is padded with zero bits on
        // the right. Three 1-bit samples 0, 1, 1 leave acc = 3 and bits = 3, and 3 << 5 gives
        // 0x60.
        if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    }
}

Bytes BuildPng(const PngLayout& s) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32Be(ihdr, static_cast<std::uint32_t>(s.width));
    Put32Be(ihdr, static_cast<std::uint32_t>(s.height));
    // After the depth and colour type come the compression and filter methods, both 0 as the
    // format defines, then the interlace flag. This makes IHDR's data 13 bytes long.
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(s.bitDepth), static_cast<std::uint8_t>(s.colourType), 0, 0,
                             static_cast<std::uint8_t>(s.interlaced ? 1 : 0)});
    Chunk(png, "IHDR", ihdr);
    // The order matters: the palette has to come before the tRNS chunk that refers to it, and both
    // before the image data.
    if (!s.palette.empty()) Chunk(png, "PLTE", s.palette);
    if (!s.trns.empty()) Chunk(png, "tRNS", s.trns);
    Bytes raw;
    if (s.interlaced) {
        // Each entry is x0, y0, dx, dy for one Adam7 pass. The rows of the seven passes follow
        // each other in one raw buffer and are compressed as a single zlib stream.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) PackRows(s, p[0], p[1], p[2], p[3], raw);
    } else {
        PackRows(s, 0, 0, 1, 1, raw);
    }
    // size goes in as the buffer's capacity and comes back as the number of bytes used. The resize
    // must follow, or the unused tail of the buffer would end up in the IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    z.resize(size);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

std::unique_ptr<TBitmap> Load(const Bytes& png) {
    TReadOnlyMemoryStream stream(png.data(), png.size());
    return LoadPngBitmap(stream);
}

// 0xRRGGBB of one pixel of a 24-bit bitmap.
std::uint32_t Rgb(const TBitmap& b, int x, int y) {
    // A 24-bit scan line stores blue, green, red, three bytes per pixel, hence the reversed
    // indexes. The caller must have a pf24bit bitmap and coordinates inside it.
    const std::uint8_t* p = b.ScanLine(y) + 3 * x;
    return std::uint32_t{p[2]} << 16 | p[1] << 8 | p[0];
}

// The table loop expects a layout 3 wide and 1 high and reads exactly three entries of want.
struct ColourCase {
    const char* name;
    PngLayout layout;
    std::vector<std::uint32_t> want;  // 0xRRGGBB per pixel
};

// Low depths are scaled to the full range: 2-bit grey 1 gives 255 / 3 = 85, or 0x55. Alpha is
// blended with white and rounded: palette grey 9 with alpha 128 gives (9 * 128 + 255 * 127) / 255
// = 131.5, expected as 132, or 0x84. In that palette case the third entry has no tRNS byte and
// counts as opaque. A tRNS colour must match in every channel, so 1, 2, 4 stays visible when 1, 2,
// 3 is transparent.
TEST(Png, EveryColourTypeAndDepthGivesTheSameColours) {
    // Three pixels in a row; expected colours as a viewer shows them on white.
    const ColourCase cases[] = {
        {"grey 1", Layout(3, 1, 1, 0, {0, 1, 1}), {0x000000, 0xFFFFFF, 0xFFFFFF}},
        {"grey 2", Layout(3, 1, 2, 0, {0, 1, 3}), {0x000000, 0x555555, 0xFFFFFF}},
        {"grey 4", Layout(3, 1, 4, 0, {5, 10, 15}), {0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"grey 8", Layout(3, 1, 8, 0, {0, 0x80, 0xFF}), {0x000000, 0x808080, 0xFFFFFF}},
        // 16-bit samples to the nearest 8-bit value (0x12FF -> 18.9 -> 19).
        {"grey 16", Layout(3, 1, 16, 0, {0x0000, 0x12FF, 0xFFFF}), {0x000000, 0x131313, 0xFFFFFF}},
        {"rgb 8", Layout(3, 1, 8, 2, {255, 0, 0, 0, 255, 0, 1, 2, 3}), {0xFF0000, 0x00FF00, 0x010203}},
        {"rgb 16",
         Layout(3, 1, 16, 2, {0xFFFF, 0, 0, 0, 0x8080, 0, 0x0101, 0x0202, 0x0303}),
         {0xFF0000, 0x008000, 0x010203}},
        {"palette 2",
         Layout(3, 1, 2, 3, {0, 1, 2}, {10, 20, 30, 200, 100, 50, 0, 0, 255}),
         {0x0A141E, 0xC86432, 0x0000FF}},
        {"palette 8", Layout(3, 1, 8, 3, {1, 0, 1}, {1, 2, 3, 4, 5, 6}), {0x040506, 0x010203, 0x040506}},
        // An index beyond the palette reads black, as libpng reads it.
        {"palette beyond", Layout(3, 1, 4, 3, {1, 0, 9}, {1, 2, 3, 4, 5, 6}), {0x040506, 0x010203, 0x000000}},
        // Alpha over white: a = 0 white, 255 the colour, 128 halfway.
        {"grey+alpha 8", Layout(3, 1, 8, 4, {0, 0, 0, 128, 0, 255}), {0xFFFFFF, 0x7F7F7F, 0x000000}},
        {"rgba 8", Layout(3, 1, 8, 6, {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 128}), {0xFF0000, 0xFFFFFF, 0x7F7FFF}},
        {"rgba 16",
         Layout(3, 1, 16, 6, {0xFFFF, 0, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0x8080}),
         {0xFF0000, 0xFFFFFF, 0x7F7FFF}},
        // tRNS: palette alphas, and one transparent grey or RGB colour.
        {"palette trns",
         Layout(3, 1, 8, 3, {0, 1, 2}, {0, 0, 0, 9, 9, 9, 50, 60, 70}, {0, 128}),
         {0xFFFFFF, 0x848484, 0x323C46}},
        {"grey trns", Layout(3, 1, 8, 0, {7, 8, 7}, {}, {0, 7}), {0xFFFFFF, 0x080808, 0xFFFFFF}},
        {"rgb trns",
         Layout(3, 1, 8, 2, {1, 2, 3, 1, 2, 4, 0, 0, 0}, {}, {0, 1, 0, 2, 0, 3}),
         {0xFFFFFF, 0x010204, 0x000000}},
    };
    for (const ColourCase& c : cases) {
        std::unique_ptr<TBitmap> b;
        // An exception is reported under the case's name and the loop goes on, so one unreadable
        // kind of file does not hide the results of the others.
        try {
            b = Load(BuildPng(c.layout));
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        // Rgb reads three bytes per pixel without checks, so format and size are asserted before
        // any pixel is read. A mismatch ends the whole test, not just this case.
        ASSERT_EQ(b->PixelFormat(), TPixelFormat::pf24bit) << c.name;
        ASSERT_EQ(b->Width(), 3) << c.name;
        ASSERT_EQ(b->Height(), 1) << c.name;
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Rgb(*b, x, 0), c.want[static_cast<std::size_t>(x)])
                << c.name << " pixel " << x << std::hex << ": got 0x" << Rgb(*b, x, 0) << ", want 0x"
                << c.want[static_cast<std::size_t>(x)];
    }
}

// The plain file serves as the reference, so no expected colours are needed. The seven passes
// measure 2x2, 1x2, 3x1, 3x3, 6x2, 5x5 and 11x4 pixels, which add up to the 99 of the picture.
TEST(Png, InterlacedPicturesMatchPlainOnes) {
    // 11 x 9: every Adam7 pass holds pixels, some passes odd-sized.
    for (int colourType : {2, 6, 3}) {
        PngLayout s;
        s.width = 11;
        s.height = 9;
        s.colourType = colourType;
        const int channels = Channels(colourType);
        // The factors make neighbouring pixels and channels differ, so a pixel put in the wrong
        // place is noticed: x = 1, y = 1, channel 2 gives 23 + 7 + 122 = 152. For type 6 the alpha
        // varies too. Palette indexes are taken modulo 4 to stay within the four colours set
        // below.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < channels; ++c)
                    s.samples.push_back(colourType == 3 ? static_cast<std::uint16_t>((x + y) % 4)
                                                        : static_cast<std::uint16_t>((x * 23 + y * 7 + c * 61) & 0xFF));
        if (colourType == 3) s.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        std::unique_ptr<TBitmap> plain = Load(BuildPng(s));
        // Only the flag changes between the two files; the samples stay in picture order and
        // PackRows picks them out pass by pass.
        s.interlaced = true;
        std::unique_ptr<TBitmap> interlaced = Load(BuildPng(s));
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(Rgb(*interlaced, x, y), Rgb(*plain, x, y))
                    << "colour type " << colourType << " at " << x << "," << y;
    }
}

TEST(Png, StreamPositionAndFileName) {
    PngLayout s = Layout(2, 2, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Bytes png = BuildPng(s);
    // After some leading bytes and before trailing ones: read from the
    // position, and left just past the file.
    Bytes framed{'x', 'y', 'z'};
    framed.insert(framed.end(), png.begin(), png.end());
    framed.insert(framed.end(), {'t', 'a', 'i', 'l'});
    TReadOnlyMemoryStream stream(framed.data(), framed.size());
    // Skips the three leading bytes. The reader has to take the signature from here, not from the
    // start of the stream.
    stream.SetPosition(3);
    std::unique_ptr<TBitmap> b = LoadPngBitmap(stream);
    // The last of the four pixels, built from samples 10, 11 and 12.
    EXPECT_EQ(Rgb(*b, 1, 1), 0x0A0B0Cu);
    // The four trailing bytes must stay unread, so a caller can go on with whatever follows the
    // PNG in the same stream.
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(3 + png.size()));

    const auto path = testsupport::TempDir() / "p.png";
    testsupport::WriteFile(path, png);
    EXPECT_EQ(Rgb(*LoadPngBitmap(path.string()), 0, 0), 0x010203u);
    // A file that cannot be opened is reported as a stream error, unlike damaged contents, which
    // raise EInvalidGraphic.
    EXPECT_THROW(LoadPngBitmap((testsupport::TempDir() / "missing.png").string()), EStreamError);
}

// Each case must raise EInvalidGraphic with the expected text. Any other exception type is not
// caught here and fails the test.
TEST(Png, DamagedFilesRaiseInvalidGraphic) {
    PngLayout s = Layout(4, 4, 8, 2, std::vector<std::uint16_t>(48, 77));
    const Bytes good = BuildPng(s);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;  // a part of the message
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a PNG file"});
    cases.push_back({"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "not a PNG file"});
    // The cuts leave the signature alone, a header that stops after its width (8 + 4 + 4 + 4 =
    // 20), half the file, a file without its 12-byte IEND chunk, and one lacking the last CRC
    // byte. Their messages may differ, so only the common "PNG image" is looked for.
    for (std::size_t cut : {std::size_t{8}, std::size_t{20}, good.size() / 2, good.size() - 12, good.size() - 1})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), "PNG image"});
    Bytes badCrc = good;
    // The CRC follows the 8-byte signature, 4 bytes of length, 4 of type and 13 of data: 8 + 4 + 4
    // + 13 = 29.
    badCrc[29] ^= 1;  // IHDR's CRC
    cases.push_back({"IHDR CRC", badCrc, "PNG image is not valid"});
    Bytes badData = good;
    // Counted from the end, IEND takes 12 bytes and the IDAT CRC 4, so this offset falls on the
    // last four bytes of the IDAT data, where zlib keeps its checksum. The chunk's CRC no longer
    // matches either.
    badData[good.size() - 20] ^= 0x55;  // inside the compressed rows
    cases.push_back({"IDAT bytes", badData, "PNG image is not valid"});
    PngLayout noPalette = Layout(2, 1, 8, 3, {0, 1});
    cases.push_back({"palette missing", BuildPng(noPalette), "PNG image is not valid"});
    // Two samples of 3 bits fill only 6 bits, so PackRows still closes the row with one padded
    // byte and the depth is the only thing wrong.
    PngLayout badDepth = Layout(2, 1, 3, 0, {0, 1});
    cases.push_back({"depth 3", BuildPng(badDepth), "PNG image is not valid"});

    for (const Case& c : cases) {
        try {
            Load(c.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": got '" << e.what() << "', want '" << c.message << "'";
        }
    }
}

// A header that promises more than the file holds or than is allowed is
// refused before any pixel memory is taken (an allocation of the promised
// size would fail or take seconds under the sanitizers).
TEST(Png, OversizedHeadersAreRefusedBeforeAllocating) {
    // 20000 * 20000 is 400,000,000 pixels, over the limit of 2^28 = 268,435,456. 16384 * 16384 is
    // exactly 2^28, so it passes the pixel limit and must be refused for its missing data instead.
    // The differing messages show which check stopped each file.
    struct Case {
        std::uint32_t width, height;
        const char* message;
    } cases[] = {
        {20000, 20000, "Image too large to load: a picture of 20000 x 20000 pixels exceeds the limit of 268435456 pixels"},
        {1u << 28, 2, platform::msg::ImageTooLarge},
        {16384, 16384, "image data shorter than its size needs"},  // 2^28 pixels, from a few bytes
    };
    for (const Case& c : cases) {
        PngLayout s = Layout(1, 1, 8, 2, {1, 2, 3});
        Bytes png = BuildPng(s);
        // Patch the size into IHDR and fix its CRC.
        Bytes ihdr(png.begin() + 12, png.begin() + 29);
        // The copy holds the chunk type in bytes 0 to 3, then width at 4 and height at 8, both
        // big-endian: 20000 becomes 00 00 4E 20.
        for (int i = 0; i < 4; ++i) {
            ihdr[4 + i] = static_cast<std::uint8_t>(c.width >> (24 - 8 * i));
            ihdr[8 + i] = static_cast<std::uint8_t>(c.height >> (24 - 8 * i));
        }
        std::copy(ihdr.begin(), ihdr.end(), png.begin() + 12);
        // The 17 copied bytes, type and data, are exactly what the CRC covers. Without a matching
        // CRC the file would be refused as damaged and the size checks would not be what is
        // tested.
        const auto crc = static_cast<std::uint32_t>(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size())));
        for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        try {
            Load(png);
            ADD_FAILURE() << c.width << " x " << c.height << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.width << " x " << c.height << ": got '" << e.what() << "', want '" << c.message << "'";
        }
    }
}

TEST(Png, PictureKindOpensPngFilesAsBitmaps) {
    RegisterPngPictureKind();
    RegisterPngPictureKind();  // twice changes nothing
    RegisterPlatformPictureKinds();  // after it, too
    const auto dir = testsupport::TempDir();
    PngLayout s = Layout(2, 1, 8, 6, {9, 8, 7, 255, 0, 0, 0, 0});
    // The upper-case extension checks that a file is accepted although the format is listed as
    // "png".
    testsupport::WriteFile(dir / "a.PNG", BuildPng(s));
    TPicture picture;
    picture.LoadFromFile((dir / "a.PNG").string());
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
    auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit);
    // The first pixel has alpha 255 and keeps its colour; the second has alpha 0 and turns white.
    EXPECT_EQ(Rgb(*bitmap, 0, 0), 0x090807u);
    EXPECT_EQ(Rgb(*bitmap, 1, 0), 0xFFFFFFu);
    // Stays false if no "png" entry exists, so a missing registration fails as well as a wrong
    // description or class name.
    bool listed = false;
    for (const TPictureFileFormat& f : TPicture::FileFormats())
        if (f.Extension == "png") listed = f.Description == "PNG Image" && f.ClassName == "TBitmap";
    EXPECT_TRUE(listed);

    // BMP files still open as before through the same class, and a damaged
    // PNG gives the PNG reader's error.
    TBitmap small(3, 2, TPixelFormat::pf24bit);
    small.SaveToFile((dir / "b.bmp").string());
    picture.LoadFromFile((dir / "b.bmp").string());
    // The PNG loaded before is 2 wide, so a width of 3 shows that the picture was really replaced.
    EXPECT_EQ(picture.Width(), 3);
    // A valid signature with two more bytes, too few even for the length field of the first chunk.
    testsupport::WriteFile(dir / "c.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    try {
        picture.LoadFromFile((dir / "c.png").string());
        ADD_FAILURE() << "damaged PNG loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(std::string(e.what()).find("PNG image is not valid"), std::string::npos) << e.what();
    }
    EXPECT_EQ(picture.Width(), 3) << "a failed load keeps the old picture";

    // A bitmap reads PNG data itself.
    TBitmap direct;
    // Goes to the bitmap directly, without TPicture choosing a class for the file.
    direct.LoadFromFile((dir / "a.PNG").string());
    EXPECT_EQ(Rgb(direct, 0, 0), 0x090807u);
}

}  // namespace
