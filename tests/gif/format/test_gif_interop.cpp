// Files written by giflib and by ImageMagick (made at test time) decode in
// our reader exactly as giflib decodes them; files we write from damaged
// input decode in giflib as our reader read the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gif/image/gif_image.h"
#include "gif_builder.h"
#include "support/test_support.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "peer_giflib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Our frames with an image, compared with giflib's view of the same bytes.
void ExpectSameAsGiflib(const Bytes& file, const std::string& name) {
    peer::Decoded want = peer::Decode(file);
    // Without a clean result from giflib there is nothing to compare with. ASSERT returns from
    // this helper only, so the calling test goes on with its next file.
    ASSERT_EQ(want.error, "") << name;
    gif::TGIFImage image;
    platform::TReadOnlyMemoryStream stream(file.data(), file.size());
    // No try block here: these files must load, and an exception fails the test.
    image.LoadFromStream(stream);
    std::vector<const gif::TGIFSubImage*> frames;
    for (int i = 0; i < image.Frames().ItemCount(); ++i)
        if (!image.Frames().FrameAt(i)->IsEmpty()) frames.push_back(image.Frames().FrameAt(i));
    ASSERT_EQ(frames.size(), want.frames.size()) << name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const peer::Frame& w = want.frames[i];
        const gif::TGIFSubImage* f = frames[i];
        EXPECT_EQ(f->ImageLeft(), w.left) << name << " frame " << i;
        EXPECT_EQ(f->ImageTop(), w.top) << name << " frame " << i;
        // A wrong position is reported and the check goes on, but a wrong size stops it, as the
        // pixel comparison would then mean nothing.
        ASSERT_EQ(f->ImageWidth(), w.width) << name << " frame " << i;
        ASSERT_EQ(f->ImageHeight(), w.height) << name << " frame " << i;
        ASSERT_EQ(Bytes(f->Data(), f->Data() + f->PixelBytes()), w.pixels) << name << " frame " << i;
    }
}

TEST(GifInterop, GiflibWrittenFiles) {
    std::mt19937 rng(7);
    for (int colors : {2, 4, 16, 64, 256}) {
        for (bool interlaced : {false, true}) {
            std::vector<peer::Frame> frames;
            for (int k = 0; k < 3; ++k) {
                std::uniform_int_distribution<int> side(1, 70), value(0, colors - 1), run(1, 30);
                peer::Frame f;
                f.left = k * 3;
                f.top = k;
                f.width = side(rng);
                f.height = side(rng);
                f.interlaced = interlaced;
                while (f.pixels.size() < static_cast<std::size_t>(f.width * f.height)) {
                    const int v = value(rng), r = run(rng);
                    for (int j = 0; j < r; ++j) f.pixels.push_back(static_cast<std::uint8_t>(j % 2 ? value(rng) : v));
                }
                f.pixels.resize(static_cast<std::size_t>(f.width * f.height));
                frames.push_back(std::move(f));
            }
            Bytes file = peer::Encode(80, 80, frames, colors);
            ASSERT_FALSE(file.empty());
            ExpectSameAsGiflib(file, "giflib " + std::to_string(colors) + (interlaced ? " interlaced" : ""));
        }
    }
}

TEST(GifInterop, ImageMagickWrittenFiles) {
    if (!testsupport::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const auto dir = testsupport::TempDir();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"gradient", {"-size", "97x61", "gradient:red-blue", "-colors", "200"}},
        {"plasma interlaced", {"-size", "120x90", "plasma:fractal", "-colors", "256", "-interlace", "GIF"}},
        {"two colours", {"-size", "33x17", "pattern:checkerboard", "-colors", "2"}},
        {"animation", {"-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "gradient:green-yellow", "-loop", "0"}},
        {"transparent", {"-size", "50x40", "xc:none", "-fill", "red", "-draw", "circle 25,20 25,5"}},
    };
    // The plasma image can differ from run to run, so no hash could be stored for it; both readers
    // get the bytes just written.
    for (const Case& c : cases) {
        // Some names contain spaces, so the path goes in as one argument of its own.
        const std::string out = (dir / (std::string(c.name) + ".gif")).string();
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(out);
        ASSERT_EQ(testsupport::RunProgram(argv), 0) << c.name;
        ExpectSameAsGiflib(testsupport::ReadFile(out), c.name);
    }
}

// Fixed parts that a damaged file holds wrongly are kept as read in memory,
// but written as the format has them: the GIF written is one any reader
// walks block by block, showing what our reader read.
TEST(GifInterop, DamagedFramingIsWrittenForEveryReader) {
    const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 0};
    const Bytes image = giftest::Image(0, 0, 4, 2, pixels);
    Bytes strayImage = image;
    strayImage[0] = 0x24;  // read as the image all the same, with a warning
    struct Case {
        const char* name;
        Bytes blocks;       // between the header and the trailer
        Bytes written;      // what the output holds instead
        bool warns;
    } cases[] = {
        {"control block of size 5 ending in 0xF8",
         {0x21, 0xF9, 5, 0x09, 0x0A, 0x00, 0x03, 0xF8},
         {0x21, 0xF9, 4, 0x09, 0x0A, 0x00, 0x03, 0x00},
         false},
        {"image after a byte that starts no block",
         {0x21, 0xF9, 4, 0x00, 0x0A, 0x00, 0x00, 0x00},
         {0x00, 0x2C, 0, 0, 0, 0, 4, 0, 2, 0},
         true},
        {"plain text block of size 11",
         {0x21, 0x01, 11, 0, 0, 0, 0, 8, 0, 8, 0, 4, 8, 1, 0, 2, 'h', 'i', 0},
         {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 4, 8, 1, 0, 2, 'h', 'i', 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = giftest::Header(4, 2, 256);
        giftest::Append(in, c.blocks);
        giftest::Append(in, c.warns ? strayImage : image);
        in.push_back(0x3B);
        gif::TGIFImage read;
        int warnings = 0;
        read.OnGIFWarning = [&](platform::TObject*, std::uint8_t, const std::string&) { ++warnings; };
        platform::TReadOnlyMemoryStream stream(in.data(), in.size());
        read.LoadFromStream(stream);
        EXPECT_EQ(warnings > 0, c.warns);
        ASSERT_EQ(read.Frames().ItemCount(), 1);
        ASSERT_EQ(Bytes(read.Frames().FrameAt(0)->Data(), read.Frames().FrameAt(0)->Data() + 8), pixels);

        platform::TMemoryStream out;
        read.SaveToStream(out);
        const Bytes& file = out.Bytes();
        EXPECT_NE(std::search(file.begin(), file.end(), c.written.begin(), c.written.end()), file.end());
        ExpectSameAsGiflib(file, c.name);
    }
}

// An application block whose identifier block has 10 bytes keeps them: its
// 11th identity byte is the first sub-block's size, and writing all 11 once
// turned "NETSCAPE2." and a sub-block of 48 bytes into a looping block whose
// data (a one-byte loop sub-block) our own reader then refused, losing the
// whole file.
TEST(GifInterop, ShortApplicationIdentifierIsWrittenAsRead) {
    Bytes app{0x21, 0xFF, 10, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', 48};
    app.insert(app.end(), 48, 0x07);
    giftest::Append(app, {1, 0x01, 0});
    Bytes in = giftest::Header(4, 2, 256);
    giftest::Append(in, app);
    giftest::Append(in, giftest::Image(0, 0, 4, 2, Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    in.push_back(0x3B);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        gif::TGIFImage read;
        platform::TReadOnlyMemoryStream stream(in.data(), in.size());
        read.LoadFromStream(stream);
        ASSERT_EQ(read.Frames().ItemCount(), 1);
        auto* ext =
            dynamic_cast<gif::TGIFUnknownAppExtension*>(read.Frames().FrameAt(0)->ExtensionBlocks().ExtensionAt(0));
        ASSERT_NE(ext, nullptr);
        ASSERT_EQ(ext->RawBlocks.size(), 2u);
        EXPECT_EQ(ext->RawBlocks[0].DataLength(), 48);
        platform::TMemoryStream out;
        read.SaveToStream(out);
        const Bytes& file = out.Bytes();
        EXPECT_NE(std::search(file.begin(), file.end(), app.begin(), app.end()), file.end());
        ExpectSameAsGiflib(file, "short identifier");
        in = file;
    }
}

}  // namespace
#endif
