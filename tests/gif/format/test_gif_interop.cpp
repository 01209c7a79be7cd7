// Files written by giflib and by ImageMagick (made at test time) decode in
// our reader exactly as giflib decodes them.
#include <gtest/gtest.h>

#include <random>

#include "gif/image/gif_image.h"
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
    // The fixed seed gives the same frames on each run with the same standard library.
    std::mt19937 rng(7);
    for (int colors : {2, 4, 16, 64, 256}) {
        for (bool interlaced : {false, true}) {
            std::vector<peer::Frame> frames;
            for (int k = 0; k < 3; ++k) {
                std::uniform_int_distribution<int> side(1, 70), value(0, colors - 1), run(1, 30);
                // The frames stay on the 80 by 80 screen: the largest left is 6 and the largest
                // side 70, which reaches 76. Width is drawn before height, as braces evaluate in
                // order.
                peer::Frame f{k * 3, k, side(rng), side(rng), interlaced, {}};
                while (f.pixels.size() < static_cast<std::size_t>(f.width * f.height)) {
                    const int v = value(rng), r = run(rng);
                    // Even places repeat v and odd ones are drawn anew, so r = 5 gives v, x, v, y,
                    // v: partly regular data.
                    for (int j = 0; j < r; ++j) f.pixels.push_back(static_cast<std::uint8_t>(j % 2 ? value(rng) : v));
                }
                // The last run can go past the end, by up to 29 pixels, and is cut off here.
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

}  // namespace
#endif
