/*
 * Checks the JPEG image class in both directions: files made by ImageMagick are decoded and
 * compared with a reference decoder, and bitmaps are compressed and read back. Almost everything
 * starts from one picture of four flat blocks, since JPEG loses detail and exact colours can be
 * expected only roughly. Load lets errors through, while Outcome turns them into text for the
 * tests that feed in many damaged variants. The external programs are optional: without
 * ImageMagick the decoding test is skipped, and without a Python imaging library it leaves out the
 * comparison of each pixel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture_limits.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 32 x 32, four flat 16 x 16 blocks (JPEG keeps flat blocks nearly exact).
const TColor kBlocks[4] = {RGB(220, 30, 30), RGB(30, 200, 60), RGB(40, 50, 210), RGB(200, 180, 40)};

// Writes the rows directly, blue first, as a 24-bit bitmap stores them. The block number counts
// left to right, then down: (20,5) is in block 1 and (5,20) in block 2.
std::unique_ptr<TBitmap> MakeBlocks() {
    auto owned = std::make_unique<TBitmap>(32, 32, TPixelFormat::pf24bit);
    TBitmap& b = *owned;
    for (int y = 0; y < 32; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < 32; ++x) {
            TColor c = kBlocks[(y / 16) * 2 + x / 16];
            row[3 * x] = static_cast<std::uint8_t>(GetBValue(c));
            row[3 * x + 1] = static_cast<std::uint8_t>(GetGValue(c));
            row[3 * x + 2] = static_cast<std::uint8_t>(GetRValue(c));
        }
    }
    return owned;
}

// Binary PPM: a text header, then red, green and blue for each pixel from the top row down,
// without padding.
void WritePPM(const fs::path& path, const TBitmap& b) {
    std::string header = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.PixelColor(x, y);
            out.push_back(static_cast<std::uint8_t>(GetRValue(c)));
            out.push_back(static_cast<std::uint8_t>(GetGValue(c)));
            out.push_back(static_cast<std::uint8_t>(GetBValue(c)));
        }
    testsupport::WriteFile(path, out);
}

// Each channel is judged by itself and the limit is included: with a tolerance of 10, a difference
// of 10 in all three still passes.
bool Near(TColor a, TColor b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::string Hex(TColor c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

// A failed load throws out of here and the new image is freed on the way.
std::unique_ptr<TJPEGImage> Load(const Bytes& data) {
    auto jpeg = std::make_unique<TJPEGImage>();
    TReadOnlyMemoryStream s(data.data(), data.size());
    jpeg->LoadFromStream(s);
    return jpeg;
}

// The text under which libjpeg's message codes reach the caller, so tests can name the code they
// expect.
std::string JpegErrorText(int code) { return "JPEG error #" + std::to_string(code); }

// Outcome of loading damaged data: "ok", the EJPEG text, or what else came.
std::string Outcome(const Bytes& data) {
    try {
        Load(data);
        return "ok";
    } catch (const EJPEG& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected: ") + e.what();
    }
}

// A python3 with the imaging library (a reference decoder), or empty.
std::string PythonWithPil() {
    // A trial import decides, since an interpreter without the library is of no use here.
    // RunProgram must return 0.
    for (std::string py : {"/usr/bin/python3", "python3"})
        if (testsupport::RunProgram({py, "-c", "import PIL.Image"}) == 0) return py;
    return {};
}

// Finds the first 0xFF followed by the marker byte by plain search, without following segment
// lengths. When there is none it returns the size of the data, so callers must compare against
// that before using the position.
std::size_t FindMarker(const Bytes& d, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == marker) return i;
    return d.size();
}

}  // namespace

// Files written by an independent encoder, decoded by us and by a reference
// decoder; every pixel must agree closely and the blocks keep their colours.
TEST(JPEGImage, DecodesIndependentFilesLikeReferenceDecoder) {
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
    // May be empty; the checks against the source colours run all the same.
    std::string python = PythonWithPil();
    fs::path dir = testsupport::TempDir();
    WritePPM(dir / "blocks.ppm", *MakeBlocks());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool gray;
        int blockTolerance;  // against the source colours; -1: grey levels only
    } cases[] = {
        {"rgb", {"-quality", "95"}, false, 10},
        {"progressive", {"-quality", "95", "-interlace", "JPEG"}, false, 10},
        {"gray", {"-colorspace", "Gray", "-quality", "95"}, true, -1},
        {"cmyk", {"-colorspace", "CMYK", "-quality", "95"}, false, 16},
    };
    for (const Case& c : cases) {
        fs::path file = dir / (std::string(c.name) + ".jpg");
        std::vector<std::string> argv = {"convert", (dir / "blocks.ppm").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(file.string());
        ASSERT_EQ(testsupport::RunProgram(argv), 0) << c.name;

        std::unique_ptr<TJPEGImage> jpeg;
        ASSERT_NO_THROW(jpeg = Load(testsupport::ReadFile(file))) << c.name;
        const TBitmap* bmp = jpeg->Bitmap();
        ASSERT_TRUE(bmp) << c.name;
        EXPECT_EQ(bmp->PixelFormat(), TPixelFormat::pf24bit) << c.name;
        ASSERT_EQ(bmp->Width(), 32) << c.name;
        ASSERT_EQ(bmp->Height(), 32) << c.name;
        EXPECT_EQ(jpeg->Grayscale(), c.gray) << c.name;
        for (int i = 0; i < 4; ++i) {
            // The centre of each block, away from the edges where neighbouring colours mix: block
            // 3 is read at (24,24).
            TColor got = bmp->PixelColor((i % 2) * 16 + 8, (i / 2) * 16 + 8);
            if (c.blockTolerance >= 0) {
                EXPECT_TRUE(Near(got, kBlocks[i], c.blockTolerance))
                    << c.name << " block " << i << ": got " << Hex(got) << ", want " << Hex(kBlocks[i]);
            } else {
                // Conversion to grey changes the levels, so the test asks only for three equal
                // channels.
                EXPECT_TRUE(GetRValue(got) == GetGValue(got) && GetGValue(got) == GetBValue(got))
                    << c.name << " block " << i << ": got " << Hex(got) << ", want a grey";
            }
        }

        if (python.empty()) continue;
        fs::path raw = dir / (std::string(c.name) + ".rgb");
        // The script writes bare RGB bytes with no header, so the file must be exactly 32 * 32 * 3
        // = 3072 bytes and pixel (x, y) starts at (y * 32 + x) * 3.
        ASSERT_EQ(
            testsupport::RunProgram({python, "-c",
                                     "import sys; from PIL import Image; "
                                     "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                                     file.string(), raw.string()}),
            0);
        Bytes ref = testsupport::ReadFile(raw);
        ASSERT_EQ(ref.size(), 32u * 32 * 3) << c.name;
        // The largest difference of any one channel over the whole picture. Two decoders may round
        // differently, hence the small allowance at the end.
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t* p = &ref[static_cast<std::size_t>((y * 32 + x) * 3)];
                TColor want = RGB(p[0], p[1], p[2]);
                TColor got = bmp->PixelColor(x, y);
                for (int d : {GetRValue(got) - GetRValue(want), GetGValue(got) - GetGValue(want),
                              GetBValue(got) - GetBValue(want)})
                    worst = std::max(worst, std::abs(d));
            }
        EXPECT_LE(worst, 2) << c.name << ": largest channel difference from the reference decoder";
    }
}

TEST(JPEGImage, DamagedDataGivesJPEGErrorAndKeepsOldPicture) {
    Bytes good = EncodeJPEG(*MakeBlocks(), 90);
    // 0xC0 marks the baseline frame header, which holds the picture size. The assertion below also
    // fails when the marker was not found.
    std::size_t sof = FindMarker(good, 0xC0);
    ASSERT_LT(sof + 9, good.size());
    // After the marker come two length bytes and one for precision, then height and width with the
    // high byte first. A width of 40000 is stored as 0x9C, 0x40. The compressed data stays as it
    // was, so the size alone causes the error.
    auto withSize = [&](int w, int h) {
        Bytes d = good;
        d[sof + 5] = static_cast<std::uint8_t>(h >> 8);
        d[sof + 6] = static_cast<std::uint8_t>(h);
        d[sof + 7] = static_cast<std::uint8_t>(w >> 8);
        d[sof + 8] = static_cast<std::uint8_t>(w);
        return d;
    };
    std::string gif = "GIF89a\x01\x00\x01\x00";
    // Two cuts expect JWRN_JPEG_EOF, which libjpeg itself treats as a warning: for this class,
    // data that ends early is an error. A side of 30000 gets past the check that stops 40000, but
    // 30000 x 30000 is 900 million pixels and meets the limit on the total.
    struct Case {
        const char* name;
        Bytes data;
        std::string want;
    } cases[] = {
        {"empty", {}, JpegErrorText(JERR_INPUT_EMPTY)},
        {"not a JPEG", Bytes(gif.begin(), gif.end()), JpegErrorText(JERR_NO_SOI)},
        {"header only", Bytes(good.begin(), good.begin() + static_cast<long>(sof) + 4), JpegErrorText(JWRN_JPEG_EOF)},
        {"half the data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2 + 40)),
         JpegErrorText(JWRN_JPEG_EOF)},
        {"zero width", withSize(0, 32), JpegErrorText(JERR_EMPTY_IMAGE)},
        {"side above the cap", withSize(40000, 16), JpegErrorText(JERR_IMAGE_TOO_BIG)},
        // The picture limit, the same for every picture kind.
        {"pixels above the limit", withSize(30000, 30000),
         std::string(platform::msg::ImageTooLarge) +
             ": a picture of 30000 x 30000 pixels exceeds the limit of 268435456 pixels"},
    };
    // The same image takes all the cases in turn, starting from a good picture.
    TJPEGImage jpeg;
    {
        TReadOnlyMemoryStream s(good.data(), good.size());
        jpeg.LoadFromStream(s);
    }
    for (const Case& c : cases) {
        TReadOnlyMemoryStream s(c.data.data(), c.data.size());
        try {
            jpeg.LoadFromStream(s);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            // One handler serves both the codec's errors and the picture limit, so the text has to
            // tell them apart.
            EXPECT_EQ(std::string(e.what()), c.want) << c.name;
        }
        EXPECT_EQ(jpeg.Width(), 32) << c.name << ": old picture lost";
        // The compressed bytes must survive too, not just the size, or saving after a failed load
        // would write something else.
        EXPECT_EQ(jpeg.Data(), good) << c.name;
    }
}

// Every prefix and many single-byte changes: a clean load or an EJPEG,
// never anything else (and, in the sanitizer build, no bad memory access).
TEST(JPEGImage, EveryTruncationAndByteFlipIsHandled) {
    Bytes good = EncodeJPEG(*MakeBlocks(), 75);
    ASSERT_EQ(Outcome(good), "ok");
    // The last two bytes are the end marker, 0xFF 0xD9; the assertion below makes sure of it,
    // because the loop's boundary depends on it.
    std::size_t eoi = good.size() - 2;
    ASSERT_EQ(FindMarker(Bytes(good.begin() + static_cast<long>(eoi), good.end()), 0xD9), 0u);
    // Prefixes that end before the end marker lack picture data and must fail. With just the
    // marker missing or cut in half, all the data is there and either result will do.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string got = Outcome(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        if (n < eoi)
            EXPECT_EQ(got.rfind("JPEG error #", 0), 0u) << "prefix " << n << ": " << got;
        else
            EXPECT_TRUE(got == "ok" || got.rfind("JPEG error #", 0) == 0) << "prefix " << n << ": " << got;
    }
    // 0xFF inverts the whole byte and 0x10 changes a single bit, which is more likely to leave a
    // value that still looks valid. Changed picture data can decode without complaint, so "ok" is
    // allowed.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (std::uint8_t flip : {std::uint8_t{0xFF}, std::uint8_t{0x10}}) {
            Bytes d = good;
            d[i] ^= flip;
            std::string got = Outcome(d);
            EXPECT_TRUE(got == "ok" || got.rfind("JPEG error #", 0) == 0) << "byte " << i << ": " << got;
        }
}

TEST(JPEGImage, ConvertsToAndFromBitmaps) {
    auto owned = MakeBlocks();
    TBitmap& source = *owned;
    TJPEGImage jpeg;
    // Assigning a bitmap compresses it, so compressed data is there at once without a separate
    // step.
    jpeg.Assign(&source);
    ASSERT_FALSE(jpeg.Empty());
    ASSERT_FALSE(jpeg.Data().empty());

    TMemoryStream saved;
    jpeg.SaveToStream(saved);
    // Saving leaves the position at the end, so without this the load would find nothing to read.
    saved.SetPosition(0);
    TJPEGImage reloaded;
    reloaded.LoadFromStream(saved);

    TBitmap bitmap;
    bitmap.Assign(&reloaded);  // the JPEG's own conversion
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(bitmap.Width(), 32);
    ASSERT_EQ(bitmap.Height(), 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Exact equality holds here because both sides were decoded from the same compressed
            // bytes; the loss against the source is judged separately below, in the inner 8 x 8
            // pixels of each block.
            EXPECT_EQ(bitmap.PixelColor(x, y), jpeg.Bitmap()->PixelColor(x, y)) << x << "," << y;
            // Away from block edges, where subsampled colour bleeds.
            if (x % 16 < 4 || x % 16 > 11 || y % 16 < 4 || y % 16 > 11) continue;
            EXPECT_TRUE(Near(bitmap.PixelColor(x, y), source.PixelColor(x, y), 12))
                << x << "," << y << ": got " << Hex(bitmap.PixelColor(x, y)) << ", want "
                << Hex(source.PixelColor(x, y));
        }

    TBitmap indexed(8, 8, TPixelFormat::pf8bit);  // any format compresses through its colours
    TJPEGImage fromIndexed;
    fromIndexed.Assign(&indexed);
    // Nothing was painted on the indexed bitmap, so it is expected to come out as its initial
    // white.
    EXPECT_TRUE(Near(fromIndexed.Bitmap()->PixelColor(3, 3), clWhite, 3));

    TJPEGImage copy;
    copy.Assign(&jpeg);
    EXPECT_EQ(copy.Data(), jpeg.Data());
    // The copy has the same bytes but a decoded bitmap of its own, so changing or freeing one
    // image does not reach the other.
    EXPECT_NE(copy.Bitmap(), jpeg.Bitmap());
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    // Starts with a real size, so the check shows that assigning an empty JPEG clears the bitmap
    // instead of leaving it alone.
    TBitmap cleared(4, 4);
    cleared.Assign(&copy);
    EXPECT_TRUE(cleared.Empty());
}

TEST(JPEGImage, PictureLoadsJpegFilesByExtension) {
    // The longer extension in capitals must lead to the JPEG class as well.
    fs::path file = testsupport::TempDir() / "Photo.JPEG";
    testsupport::WriteFile(file, EncodeJPEG(*MakeBlocks(), 90));
    TPicture picture;
    picture.LoadFromFile(file.string());
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TJPEGImage");
    EXPECT_EQ(picture.Width(), 32);
}
