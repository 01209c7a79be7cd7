// Frames rendered into 8-bit bitmaps: plain and dithered pixels, the mask
// packed on the way, caching, progress and its silent abort, rendering on
// load, a very large frame, and two threads on one frame.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "frame_fixtures.h"
#include "gif/colour/color_lookup.h"
#include "gif/colour/colour_messages.h"
#include "gif/colour/dither.h"
#include "gif/render/frame_render.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

using framefixtures::AddFilledFrame;
using framefixtures::AddFrame;
using framefixtures::IndexRows;
using framefixtures::MakeTransparent;
using framefixtures::ProgressLog;
using platform::RGB;
using platform::TPixelFormat;

constexpr platform::TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// An image that renders dithered whatever the display.
void WantDither(gif::TGIFImage& image) {
    image.PaintOptions =
        static_cast<gif::TPaintOptions>((image.PaintOptions | gif::paDither) & ~gif::paDitherOnPaletteDisplay);
    ASSERT_TRUE(image.DitherWanted());
}

// Mask bits of a rendered frame: 1 where transparent.
std::vector<std::vector<int>> MaskRows(const platform::TBitmap& mask) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < mask.Height(); ++y) {
        std::vector<int> row;
        for (int x = 0; x < mask.Width(); ++x) row.push_back((mask.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1);
        rows.push_back(row);
    }
    return rows;
}

TEST(FrameRender, PlainIndicesAndPaletteOfTheFrame) {
    gif::TGIFImage image;
    ProgressLog log;
    log.Attach(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1, 2}, {2, 1, 0}}, {kRed, kGreen, kBlue});
    ASSERT_FALSE(image.DitherWanted());

    gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(IndexRows(*bitmap), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 1, 0}}));
    ASSERT_EQ(platform::GetPaletteEntryCount(bitmap->Palette()), 3);
    EXPECT_EQ(bitmap->PixelColor(0, 0), kRed);
    EXPECT_EQ(bitmap->PixelColor(1, 0), kGreen);
    EXPECT_EQ(bitmap->PixelColor(2, 0), kBlue);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0", "run 0", "end 100"}));
    for (const std::string& m : log.messages) EXPECT_EQ(m, "Rendering...");

    // An opaque frame makes no mask but no longer owes one either.
    EXPECT_FALSE(frame.FrameMask());
    EXPECT_FALSE(frame.MaskPending());
    // The cache answers the second call, silently.
    EXPECT_EQ(gif::FrameBitmap(frame), bitmap);
    EXPECT_EQ(log.calls.size(), 3u);
}

// A changed image palette asks for a redraw at the end and tells the image
// that the frame changed.
TEST(FrameRender, PaletteModifiedRedrawsAndNotifies) {
    gif::TGIFImage image;
    ProgressLog log;
    log.Attach(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1}}, {kRed, kGreen});
    std::vector<platform::TObject*> changed;
    image.OnChange = [&](platform::TObject* sender) { changed.push_back(sender); };
    image.SetPaletteModified(true);
    ASSERT_TRUE(gif::FrameBitmap(frame));
    EXPECT_EQ(log.calls.back(), "end 100 redraw");
    // The graphic passes itself on as the sender.
    EXPECT_EQ(changed.size(), 1u);
}

// With paDither and paDitherOnPaletteDisplay, a true-colour display renders
// plain and a palette display dithered.
TEST(FrameRender, DitheringFollowsTheDisplay) {
    const bool saved = gif::PaletteDisplay;
    for (bool paletteDisplay : {false, true}) {
        gif::PaletteDisplay = paletteDisplay;
        gif::TGIFImage image;
        image.PaintOptions = static_cast<gif::TPaintOptions>(gif::paDither | gif::paDitherOnPaletteDisplay);
        gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1}}, {RGB(255, 255, 255), kRed});
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(platform::GetPaletteEntryCount(bitmap->Palette()), paletteDisplay ? 216 : 2);
        // White is web-safe entry 215, red 180.
        EXPECT_EQ(IndexRows(*bitmap)[0], paletteDisplay ? (std::vector<int>{215, 180}) : (std::vector<int>{0, 1}));
    }
    gif::PaletteDisplay = saved;
}

TEST(FrameRender, EmptyFrameGivesNothingAndReportsNothing) {
    gif::TGIFImage image;
    ProgressLog log;
    log.Attach(image);
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    gif::TGIFSubImage& f = *frame;
    image.AddFrame(std::move(frame));
    EXPECT_FALSE(gif::FrameBitmap(f));
    EXPECT_TRUE(log.calls.empty());
}

TEST(FrameRender, MaskRowsArePaddedTo16BitsMostSignificantBitLeftmost) {
    EXPECT_EQ(gif::MaskRowBytes(17), 4);
    EXPECT_EQ(gif::MaskRowBytes(16), 2);
    EXPECT_EQ(gif::MaskRowBytes(1), 2);

    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFilledFrame(image, 0, 0, 17, 2, 1, {kRed, kGreen, kBlue, kRed, kGreen, kBlue});
    MakeTransparent(frame, 5);
    frame.RowPointer(1)[16] = 5;
    ASSERT_TRUE(gif::FrameBitmap(frame));
    gif::TGIFSubImage::BitmapRef mask = frame.FrameMask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(mask->Width(), 17);
    EXPECT_EQ(mask->Height(), 2);
    const std::uint8_t* row1 = mask->ScanLine(1);
    EXPECT_EQ(row1[0], 0);
    EXPECT_EQ(row1[1], 0);
    EXPECT_EQ(row1[2], 0x80);
    EXPECT_EQ(mask->ScanLine(0)[2], 0);
}

// The mask is packed eight pixels at a time with a partial byte at the end;
// every width around those steps must put each bit in its place, in both
// variants.
TEST(FrameRender, MaskBitsMatchTransparentPixelsAtEveryWidth) {
    std::mt19937 random(7);
    for (bool dither : {false, true}) {
        for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33, 64, 65}) {
            SCOPED_TRACE(::testing::Message() << "width " << width << (dither ? " dithered" : " plain"));
            std::vector<std::vector<int>> rows(3, std::vector<int>(static_cast<std::size_t>(width)));
            std::vector<std::vector<int>> expected = rows;
            for (std::size_t y = 0; y < rows.size(); ++y)
                for (std::size_t x = 0; x < rows[y].size(); ++x) {
                    rows[y][x] = static_cast<int>(random() % 4);
                    expected[y][x] = rows[y][x] == 2;
                }
            rows[0][0] = 2;
            expected[0][0] = 1;
            gif::TGIFImage image;
            if (dither) WantDither(image);
            gif::TGIFSubImage& frame = AddFrame(image, 0, 0, rows, {kRed, kGreen, kBlue, RGB(9, 9, 9)});
            MakeTransparent(frame, 2);
            ASSERT_TRUE(gif::FrameBitmap(frame));
            ASSERT_TRUE(frame.FrameMask());
            EXPECT_EQ(MaskRows(*frame.FrameMask()), expected);
        }
    }
}

TEST(FrameRender, TransparentFrameWithoutTransparentPixelsHasNoMask) {
    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFilledFrame(image, 0, 0, 5, 3, 0, {kRed, kGreen});
    MakeTransparent(frame, 1);
    ASSERT_TRUE(gif::FrameBitmap(frame));
    EXPECT_FALSE(frame.FrameMask());
    EXPECT_FALSE(frame.MaskPending());
    EXPECT_FALSE(frame.MaskAvailable());
}

TEST(FrameRender, LargeFramesStillComeOutAt8Bits) {
    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFilledFrame(image, 0, 0, 1000, 501, 1, {kRed, kGreen});
    ASSERT_GT(1000 * 501, gif::LargeBitmapThreshold);
    for (bool dither : {false, true}) {
        gif::TGIFSubImage::BitmapRef bitmap = dither ? gif::RenderDithered(frame) : gif::RenderPlain(frame);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(bitmap->Width(), 1000);
        EXPECT_EQ(bitmap->Height(), 501);
    }
}

TEST(FrameRender, RendersOnceThenAgainAfterReleaseWithoutANewMask) {
    gif::TGIFImage image;
    ProgressLog log;
    log.Attach(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1}, {1, 0}}, {kRed, kGreen});
    MakeTransparent(frame, 1);
    auto starts = [&] { return std::count(log.calls.begin(), log.calls.end(), "start 0"); };

    gif::TGIFSubImage::BitmapRef first = gif::FrameBitmap(frame);
    gif::TGIFSubImage::BitmapRef mask = frame.FrameMask();
    ASSERT_TRUE(first && mask);
    EXPECT_EQ(gif::FrameBitmap(frame), first);
    EXPECT_EQ(starts(), 1);

    frame.ReleaseBitmap();
    gif::TGIFSubImage::BitmapRef second = gif::FrameBitmap(frame);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(frame.FrameMask(), mask);  // the same mask, not a new one
    // The bitmap handed out earlier is still whole.
    EXPECT_EQ(IndexRows(*first), (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));

    frame.ReleaseMask();
    EXPECT_TRUE(frame.MaskAvailable());  // renders again to make it
    EXPECT_NE(frame.FrameMask(), mask);
    EXPECT_EQ(starts(), 3);
    EXPECT_EQ(MaskRows(*frame.FrameMask()), (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
}

TEST(FrameRender, SilentAbortFromProgressGivesNoBitmapAndLeavesTheMaskOwed) {
    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1}, {1, 0}}, {kRed, kGreen});
    MakeTransparent(frame, 1);
    std::vector<std::string> seen;
    for (platform::TProgressStage abortAt : {platform::TProgressStage::psStarting, platform::TProgressStage::psRunning,
                                             platform::TProgressStage::psEnding}) {
        image.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t, bool,
                               const platform::TRect&, const std::string&) {
            if (stage == abortAt) throw platform::EAbort();
        };
        EXPECT_FALSE(gif::FrameBitmap(frame));
        EXPECT_FALSE(frame.HasCachedBitmap());
    }
    // Stopped half-way, the rendering still owes the mask: the next one
    // makes it (the one stopped at its end had made it already).
    image.OnProgress = nullptr;
    ASSERT_TRUE(gif::FrameBitmap(frame));
    EXPECT_TRUE(frame.MaskAvailable());

    // Stopped while rendering, before the end: no mask was made, and the
    // next rendering makes it.
    gif::TGIFSubImage& other = AddFrame(image, 0, 0, {{0, 1}, {1, 0}}, {kRed, kGreen});
    MakeTransparent(other, 1);
    image.OnProgress = [](platform::TObject*, platform::TProgressStage stage, std::uint8_t, bool,
                          const platform::TRect&, const std::string&) {
        if (stage == platform::TProgressStage::psRunning) throw platform::EAbort();
    };
    EXPECT_FALSE(gif::FrameBitmap(other));
    EXPECT_FALSE(other.FrameMask());
    EXPECT_TRUE(other.MaskPending());
    image.OnProgress = nullptr;
    EXPECT_TRUE(other.MaskAvailable());
}

TEST(FrameRender, OtherErrorsPassAfterTheClosingProgressAtZero) {
    gif::TGIFImage image;
    ProgressLog log;
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 1}}, {kRed, kGreen});
    image.OnProgress = [&](platform::TObject* sender, platform::TProgressStage stage, std::uint8_t percent, bool redraw,
                           const platform::TRect& rect, const std::string& message) {
        log.calls.push_back(std::to_string(static_cast<int>(stage)) + " " + std::to_string(percent));
        EXPECT_EQ(sender, &frame);
        EXPECT_EQ(rect, (platform::TRect{0, 0, 0, 0}));
        (void)redraw;
        (void)message;
        if (stage == platform::TProgressStage::psRunning) throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(gif::FrameBitmap(frame), std::runtime_error);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"0 0", "1 0", "2 0"}));
    EXPECT_FALSE(frame.HasCachedBitmap());
}

// The ditherer walks row 0 left to right and row 1 right to left: the
// rendering equals a Floyd-Steinberg run driven in that order and differs
// from one that walks both rows left to right.
TEST(FrameRender, DitheredRowsAlternateDirection) {
    const std::vector<platform::TColor> colors = {RGB(20, 40, 60), RGB(200, 120, 90), RGB(128, 128, 128),
                                                  RGB(70, 220, 10)};
    const std::vector<std::vector<int>> rows = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    gif::TGIFImage image;
    WantDither(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, rows, colors);
    gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(platform::GetPaletteEntryCount(bitmap->Palette()), 216);

    auto run = [&](bool serpentine) {
        gif::TNetscapeColorLookup lookup(nullptr);
        gif::TFloydSteinbergDitherer reference(4, lookup);
        std::vector<std::vector<int>> out(2, std::vector<int>(4));
        std::uint8_t r, g, b;
        for (int y = 0; y < 2; ++y) {
            const bool leftward = serpentine && y == 1;
            for (int i = 0; i < 4; ++i) {
                const int x = leftward ? 3 - i : i;
                EXPECT_EQ(reference.CurrentColumn(), serpentine ? x : reference.CurrentColumn());
                const platform::TColor c =
                    colors[static_cast<std::size_t>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])];
                out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    reference.DitherPixel(static_cast<std::uint8_t>(platform::GetRValue(c)),
                                          static_cast<std::uint8_t>(platform::GetGValue(c)),
                                          static_cast<std::uint8_t>(platform::GetBValue(c)), r, g, b);
            }
            reference.AdvanceRow();
        }
        return out;
    };
    EXPECT_EQ(IndexRows(*bitmap), run(true));

    // The same pixels fed as if row 1 were walked rightwards give another
    // picture, so the comparison above does see the direction.
    gif::TNetscapeColorLookup lookup(nullptr);
    gif::TFloydSteinbergDitherer forward(4, lookup);
    std::vector<std::uint8_t> bgr;
    std::vector<std::vector<int>> out;
    for (int y = 0; y < 2; ++y) {
        bgr.clear();
        const int order[4] = {0, 1, 2, 3};
        for (int x : order) {
            const platform::TColor c =
                colors[static_cast<std::size_t>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])];
            bgr.insert(bgr.end(), {static_cast<std::uint8_t>(platform::GetBValue(c)),
                                   static_cast<std::uint8_t>(platform::GetGValue(c)),
                                   static_cast<std::uint8_t>(platform::GetRValue(c))});
        }
        std::vector<std::uint8_t> idx(4);
        if (y == 1) {
            // Reverse the row so that walking leftwards reads it left to right.
            std::vector<std::uint8_t> reversed(bgr.size());
            for (int x = 0; x < 4; ++x) std::copy_n(bgr.begin() + x * 3, 3, reversed.begin() + (3 - x) * 3);
            forward.DitherRow(reversed.data(), idx.data());
            std::reverse(idx.begin(), idx.end());
        } else {
            forward.DitherRow(bgr.data(), idx.data());
        }
        forward.AdvanceRow();
        out.emplace_back(idx.begin(), idx.end());
    }
    EXPECT_NE(IndexRows(*bitmap), out);
}

TEST(FrameRender, DitheredTransparentPixelsHoldTheFillAndAreLeftOut) {
    const std::vector<platform::TColor> colors = {RGB(20, 40, 60), RGB(200, 120, 90), RGB(255, 255, 255)};
    const std::vector<std::vector<int>> rows = {{0, 2, 1, 0, 1}, {1, 0, 2, 2, 0}, {0, 1, 0, 1, 0}};
    gif::TGIFImage image;
    WantDither(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, rows, colors);
    MakeTransparent(frame, 2);
    gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
    ASSERT_TRUE(bitmap);

    // Reference: transparent pixels skipped, the others dithered in
    // serpentine order.
    gif::TNetscapeColorLookup lookup(nullptr);
    gif::TFloydSteinbergDitherer reference(5, lookup);
    std::vector<std::vector<int>> expected(3, std::vector<int>(5, -1));
    std::uint8_t r, g, b;
    for (int y = 0; y < 3; ++y) {
        for (int x = reference.CurrentColumn(); x >= 0 && x < 5; x = reference.CurrentColumn()) {
            const int i = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            int& out = expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (i == 2) {
                reference.AdvanceColumn();
                out = 215;  // the fill: the web-safe index of white, inside the palette
                continue;
            }
            const platform::TColor c = colors[static_cast<std::size_t>(i)];
            out = reference.DitherPixel(static_cast<std::uint8_t>(platform::GetRValue(c)),
                                        static_cast<std::uint8_t>(platform::GetGValue(c)),
                                        static_cast<std::uint8_t>(platform::GetBValue(c)), r, g, b);
        }
        reference.AdvanceRow();
    }
    EXPECT_EQ(IndexRows(*bitmap), expected);
    ASSERT_TRUE(frame.FrameMask());
    EXPECT_EQ(MaskRows(*frame.FrameMask()),
              (std::vector<std::vector<int>>{{0, 1, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 0, 0, 0}}));

    // Rendering again without making a mask gives the same picture.
    frame.ReleaseBitmap();
    gif::TGIFSubImage::BitmapRef again = gif::FrameBitmap(frame);
    ASSERT_TRUE(again);
    EXPECT_EQ(IndexRows(*again), expected);
}

TEST(FrameRender, DitherFillIsTheWebSafeIndexOfTheTransparentColour) {
    struct Case {
        int r, g, b, index;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{255, 255, 255, 215}, Case{51, 102, 153, 36 + 12 + 3},
                          Case{24, 25, 0, 0}, Case{0, 0, 48, 1}}) {
        EXPECT_EQ(gif::DitherFillIndex(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                       static_cast<std::uint8_t>(c.b)),
                  c.index)
            << c.r << "," << c.g << "," << c.b;
    }
}

// Indices past the end of the table read black when dithering; nothing is
// read beyond the table.
TEST(FrameRender, DitheredIndicesWithoutEntryReadBlack) {
    gif::TGIFImage image;
    WantDither(image);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{0, 200, 255}}, {RGB(255, 255, 255)});
    gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(IndexRows(*bitmap)[0][0], 215);
}

TEST(FrameRender, FramesRenderWhileReadWhenAskedTo) {
    gif::TGIFImage source;
    AddFrame(source, 0, 0, {{0, 1}, {1, 0}}, {kRed, kGreen});
    platform::TMemoryStream stream;
    source.SaveToStream(stream);

    for (bool onLoad : {false, true}) {
        stream.Seek(0, platform::TSeekOrigin::soBeginning);
        gif::RenderFramesOnLoad = onLoad;
        gif::TGIFImage image;
        try {
            image.LoadFromStream(stream);
        } catch (...) {
            gif::RenderFramesOnLoad = false;
            throw;
        }
        gif::RenderFramesOnLoad = false;
        ASSERT_EQ(image.Frames().ItemCount(), 1);
        EXPECT_EQ(image.Frames().FrameAt(0)->HasCachedBitmap(), onLoad);
    }
}

// A frame of 2^28 pixels (the largest a file may bring by default) renders,
// or fails with the writer's allocation error; either way no memory is
// touched out of place. About a gigabyte: release builds without
// sanitizers only.
TEST(FrameRender, HugeFrameRendersOrFailsCleanly) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "release builds only";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "release builds only";
#endif
#endif
    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFilledFrame(image, 0, 0, 1, 1, 0, {kRed, kGreen});
    frame.ApplyBounds(0, 0, 16384, 16384);
    MakeTransparent(frame, 1);
    frame.RowPointer(16383)[16383] = 1;
    frame.RowPointer(0)[5] = 1;
    try {
        gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Width(), 16384);
        EXPECT_EQ(bitmap->Height(), 16384);
        EXPECT_EQ(bitmap->ScanLine(16383)[16383], 1);
        EXPECT_EQ(bitmap->ScanLine(0)[5], 1);
        EXPECT_EQ(bitmap->ScanLine(0)[4], 0);
        ASSERT_TRUE(frame.FrameMask());
        EXPECT_EQ(frame.FrameMask()->ScanLine(16383)[2047], 0x01);
        EXPECT_EQ(frame.FrameMask()->ScanLine(0)[0], 0x04);
    } catch (const platform::EOutOfMemory& e) {
        EXPECT_STREQ(e.what(), gif::colourmsg::DibAllocFailed);
        EXPECT_FALSE(frame.HasCachedBitmap());
    }
}

// Two threads render, ask for the mask and release the caches of one frame
// at once (the thread sanitizer build watches this): every bitmap handed
// out stays whole and right while its holder uses it.
TEST(FrameRender, TwoThreadsOnOneFrame) {
    gif::TGIFImage image;
    std::vector<std::vector<int>> rows(24, std::vector<int>(40));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<int>((x + y) % 3);
    gif::TGIFSubImage& frame = AddFrame(image, 0, 0, rows, {kRed, kGreen, kBlue});
    MakeTransparent(frame, 2);

    std::atomic<int> bad{0};
    auto worker = [&](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int i = 0; i < 300; ++i) {
            switch (random() % 4) {
                case 0:
                case 1:
                    if (gif::TGIFSubImage::BitmapRef bitmap = gif::FrameBitmap(frame)) {
                        if (IndexRows(*bitmap) != rows) ++bad;
                    } else {
                        ++bad;
                    }
                    break;
                case 2:
                    if (frame.MaskAvailable()) {
                        gif::TGIFSubImage::BitmapRef mask = frame.FrameMask();
                        // Released by the other thread meanwhile is fine; a mask
                        // held must be whole.
                        if (mask && (mask->ScanLine(0)[0] & 0x20) == 0) ++bad;
                    }
                    break;
                default:
                    if (random() % 2)
                        frame.ReleaseBitmap();
                    else
                        frame.ReleaseMask();
            }
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
