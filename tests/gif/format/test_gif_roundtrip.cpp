// Whole files written by us read back identically, by us and by giflib.
#include <gtest/gtest.h>

#include <random>

#include "gif/image/gif_image.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "peer_giflib.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes whole images, reads them back and compares pixels, flags and extensions, and also has
// giflib decode the same bytes where it is built in. A FrameShape describes one frame,
// RandomPixels makes its indices and AddFrame turns both into a frame with a local table and, if
// transparent, a graphic control extension. The first test runs this path for both encoder kinds
// and every table size from 2 to 256. The second writes, reads and writes again, and expects two
// identical files.
struct FrameShape {
    int width, height, colors;
    bool interlaced, transparent;
};

// Runs, noise and gradients so both literal-heavy and repetitive data occur.
Bytes RandomPixels(std::mt19937& rng, int n, int colors) {
    Bytes p(static_cast<std::size_t>(n));
    // The upper bound colors - 1 keeps every index inside the table. Runs are at least 1 long, so
    // each turn of the loop below advances i.
    std::uniform_int_distribution<int> value(0, colors - 1), kind(0, 2), len(1, 64);
    for (int i = 0; i < n;) {
        // Kind 0 repeats v, kind 1 draws each pixel anew and kind 2 counts up from v and wraps:
        // with 4 colours and v = 3 it gives 3, 0, 1, 2.
        int k = kind(rng), run = len(rng), v = value(rng);
        for (int j = 0; j < run && i < n; ++j, ++i)
            p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(k == 0   ? v
                                                                       : k == 1 ? value(rng)
                                                                                : (v + j) % colors);
    }
    return p;
}

void AddFrame(gif::TGIFImage& image, const FrameShape& s, const Bytes& pixels) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    // The bounds come first because they size the pixel buffer; changing the size after the copy
    // would replace it with zeros.
    frame->ApplyBounds(0, 0, s.width, s.height);
    for (int i = 0; i < s.colors; ++i) frame->LocalColorMap().AppendColor(platform::RGB(i, 255 - i, i / 2));
    // `pixels` must hold exactly width * height values, as nothing here checks the count.
    std::copy(pixels.begin(), pixels.end(), frame->Data());
    frame->SetInterlaced(s.interlaced);
    if (s.transparent) {
        auto gce = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
        gce->SetHasTransparency(true);
        // The last colour is the transparent one. The table is already filled, so this index is in
        // range, and 256 colours give 255, which still fits the byte.
        gce->SetTransparentIndex(static_cast<std::uint8_t>(s.colors - 1));
        gce->SetDelayHundredths(7);
        frame->ExtensionBlocks().Append(std::move(gce));
    }
    image.AddFrame(std::move(frame));
}

TEST(GifRoundTrip, RandomFramesEveryTableSizeBothEncoders) {
    // A fixed seed makes a failure repeatable with the same standard library; the distributions
    // may draw other values in another one.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> side(1, 90);
    for (int encoder : {0, 1}) {
        for (int colors = 2; colors <= 256; ++colors) {
            FrameShape s{side(rng), side(rng), colors, colors % 3 == 0, colors % 5 == 0};
            // The largest table with the smallest possible frame: one pixel.
            if (colors == 256) s = {1, 1, 256, false, false};
            // 1200 x 900 is 1,080,000 pixels, far more than the 4096 codes an LZW table can hold,
            // so long data is covered too.
            if (colors == 255) s = {1200, 900, 255, encoder == 1, true};
            gif::TGIFImage image;
            image.EncoderKind = static_cast<std::uint8_t>(encoder);
            const Bytes pixels = RandomPixels(rng, s.width * s.height, colors);
            AddFrame(image, s, pixels);
            // Swapping the sides keeps the pixel count, so the same `pixels` fit. With both flags
            // inverted, each file has one interlaced and one plain frame, and one transparent and
            // one opaque.
            AddFrame(image, {s.height, s.width, colors, !s.interlaced, !s.transparent}, pixels);

            platform::TMemoryStream file;
            image.SaveToStream(file);
            const std::string where = "encoder " + std::to_string(encoder) + ", " + std::to_string(colors) +
                                      " colours, " + std::to_string(s.width) + "x" + std::to_string(s.height);

            gif::TGIFImage back;
            std::vector<std::string> warnings;
            back.OnGIFWarning = [&](platform::TObject*, std::uint8_t, const std::string& m) { warnings.push_back(m); };
            file.SetPosition(0);
            back.LoadFromStream(file);
            // The message is evaluated only on failure, when the list is not empty, so warnings[0]
            // is valid there.
            ASSERT_TRUE(warnings.empty()) << where << ": " << warnings[0];
            ASSERT_EQ(back.Frames().ItemCount(), 2) << where;
            for (int i = 0; i < 2; ++i) {
                const gif::TGIFSubImage* f = back.Frames().FrameAt(i);
                ASSERT_EQ(Bytes(f->Data(), f->Data() + f->PixelBytes()), pixels) << where << ", frame " << i;
                ASSERT_EQ(f->IsInterlaced(), i == 0 ? s.interlaced : !s.interlaced) << where;
                ASSERT_EQ(f->IsTransparent(), i == 0 ? s.transparent : !s.transparent) << where;
            }
#ifdef SCRIBBET_HAVE_GIFLIB
            peer::Decoded peerView = peer::Decode(file.Bytes());
            ASSERT_EQ(peerView.error, "") << where;
            ASSERT_EQ(peerView.frames.size(), 2u) << where;
            for (const peer::Frame& f : peerView.frames) ASSERT_EQ(f.pixels, pixels) << where << " (giflib)";
#endif
        }
    }
}

TEST(GifRoundTrip, ExtensionsAndTablesSurviveAWriteAndRead) {
    gif::TGIFImage image;
    AddFrame(image, {3, 2, 4, false, true}, Bytes{0, 1, 2, 3, 2, 1});
    gif::TGIFSubImage* frame = image.Frames().FrameAt(0);
    auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(frame);
    loop->LoopCount = 5;
    frame->ExtensionBlocks().Append(std::move(loop));
    auto text = std::make_unique<gif::TGIFTextExtension>(frame);
    text->TextLines = {"plain", "text"};
    // A value set by hand, so that a record byte lost in reading would make the second file
    // differ.
    text->Record[1] = 9;
    frame->ExtensionBlocks().Append(std::move(text));
    // A single global colour is padded to two entries in the first file, and the second write must
    // give the same bytes.
    image.GlobalColorTable().AppendColor(platform::clRed);
    image.FileHeader().SetBackgroundIndex(0);
    image.FileHeader().SetAspectRatio(49);

    platform::TMemoryStream first;
    image.SaveToStream(first);
    gif::TGIFImage back;
    first.SetPosition(0);
    back.LoadFromStream(first);
    platform::TMemoryStream second;
    back.SaveToStream(second);
    // Equal files do not show what the first write may have dropped, so some fields are checked
    // one by one below.
    EXPECT_EQ(first.Bytes(), second.Bytes());
    EXPECT_EQ(back.FileHeader().AspectRatio(), 49);
    EXPECT_EQ(back.ScreenBackColor(), platform::clRed);
    // The three are the graphic control extension from AddFrame, the loop and the text.
    ASSERT_EQ(back.Frames().FrameAt(0)->ExtensionBlocks().ItemCount(), 3);
}

}  // namespace
