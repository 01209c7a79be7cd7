// Frames drawn onto canvases (stretched, tiled, opaque, through the mask),
// transparent borders cut away, and frames merged with the one before.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <utility>

#include "frame_fixtures.h"
#include "gif/format/gif_file.h"
#include "gif/render/frame_draw.h"
#include "gif/render/frame_merge.h"
#include "gif/render/frame_render.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"

namespace {

using framefixtures::AddFilledFrame;
using framefixtures::AddFrame;
using framefixtures::MakeTransparent;
using platform::RGB;
using platform::TBitmap;
using platform::TColor;
using platform::TPixelFormat;
using platform::TRect;

constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr TColor kBack = RGB(10, 20, 30);

void SetScreen(gif::TGIFImage& image, int width, int height) {
    image.FileHeader().SetScreenWidth(width);
    image.FileHeader().SetScreenHeight(height);
}

// A destination with a different colour in every pixel, so that a pixel
// left alone is told from one painted.
std::unique_ptr<TBitmap> Backdrop(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap->Canvas().SetPixel(x, y, RGB(x * 3, y * 5, 77));
    return bitmap;
}

TColor BackdropAt(int x, int y) { return RGB(x * 3, y * 5, 77); }

std::set<std::pair<int, int>> PaintedWith(const TBitmap& bitmap, TColor color) {
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.PixelColor(x, y) == color) points.insert({x, y});
    return points;
}

std::set<std::pair<int, int>> Boxes(const std::vector<TRect>& boxes, int width, int height) {
    std::set<std::pair<int, int>> points;
    for (const TRect& r : boxes)
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) points.insert({x, y});
    return points;
}

TEST(FrameDraw, ScaledFrameRect) {
    gif::TGIFImage image;
    SetScreen(image, 20, 20);
    gif::TGIFSubImage& frame = AddFilledFrame(image, 5, 5, 10, 10, 0, {kRed});
    EXPECT_EQ(gif::ScaledFrameRect(frame, TRect{0, 0, 40, 40}), (TRect{10, 10, 30, 30}));
    EXPECT_EQ(gif::ScaledFrameRect(frame, TRect{100, 50, 120, 70}), (TRect{105, 55, 115, 65}));
    // Rounded to the nearest: 5 * 30 / 20 = 7.5 -> 8, 15 * 30 / 20 = 22.5 -> 23.
    EXPECT_EQ(gif::ScaledFrameRect(frame, TRect{0, 0, 30, 10}), (TRect{8, 3, 23, 8}));
    // A rectangle wider than the int range does not wrap.
    const TRect wide = gif::ScaledFrameRect(frame, TRect{INT_MIN, 0, INT_MAX, 20});
    EXPECT_LT(wide.Left, wide.Right);
}

// Tiling a 20 x 20 screen's frame at (5, 5), size 10 x 10, into (0, 0, 50, 30):
// copies at (5, 5), (5, 25), (25, 5), (25, 25), (45, 5), (45, 25), the last
// ones reaching past the rectangle (only the canvas cuts them), opaque and
// through the mask alike.
TEST(FrameDraw, TilesRepeatTheScreenFromTheRectanglesCorner) {
    const std::vector<TRect> tiles = {{5, 5, 15, 15},   {5, 25, 15, 35}, {25, 5, 35, 15},
                                      {25, 25, 35, 35}, {45, 5, 55, 15}, {45, 25, 55, 35}};
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "masked" : "opaque");
        gif::TGIFImage image;
        SetScreen(image, 20, 20);
        gif::TGIFSubImage& frame = AddFilledFrame(image, 5, 5, 10, 10, 0, {kRed, kGreen});
        std::set<std::pair<int, int>> expected = Boxes(tiles, 60, 40);
        if (transparent) {
            MakeTransparent(frame, 1);
            frame.RowPointer(0)[0] = 1;  // each tile's top-left pixel stays
            for (const TRect& t : tiles) expected.erase({t.Left, t.Top});
        }
        auto canvas = Backdrop(60, 40);
        gif::PaintTo(frame, canvas->Canvas(), TRect{0, 0, 50, 30}, transparent, true);
        EXPECT_EQ(PaintedWith(*canvas, kRed), expected);
        if (transparent) {
            EXPECT_EQ(canvas->PixelColor(45, 25), BackdropAt(45, 25));
        }
    }
}

// However far the rectangle reaches, only the tiles that can reach the
// canvas cost work; a screen without size draws the frame once.
TEST(FrameDraw, TilingIsBoundedByTheCanvas) {
    gif::TGIFImage image;
    SetScreen(image, 1, 1);
    gif::TGIFSubImage& frame = AddFilledFrame(image, 0, 0, 1, 1, 0, {kRed});
    auto canvas = Backdrop(64, 48);
    gif::PaintTo(frame, canvas->Canvas(), TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false, true);
    EXPECT_EQ(PaintedWith(*canvas, kRed).size(), 64u * 48u);

    gif::TGIFImage unsized;
    gif::TGIFSubImage& lone = AddFilledFrame(unsized, 0, 0, 2, 2, 0, {kRed});
    SetScreen(unsized, 0, 0);
    auto other = Backdrop(16, 16);
    gif::PaintTo(lone, other->Canvas(), TRect{3, 4, 16, 16}, false, true);
    EXPECT_EQ(PaintedWith(*other, kRed), Boxes({{3, 4, 5, 6}}, 16, 16));
}

// Through the mask, destination pixels under transparent pixels stay as
// they were, stretched or not; the others take the frame's colours. The
// canvas's pen, brush and copy mode are those it had before.
TEST(FrameDraw, MaskedDrawingLeavesTransparentPixelsAndCanvasStateAlone) {
    const std::vector<std::vector<int>> rows = {{0, 2, 1, 2}, {2, 2, 0, 1}, {1, 0, 2, 0}};
    const std::vector<TColor> colors = {kRed, kGreen, kBlue};
    for (int scale : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        gif::TGIFImage image;
        SetScreen(image, 4, 3);
        gif::TGIFSubImage& frame = AddFrame(image, 0, 0, rows, colors);
        MakeTransparent(frame, 2);
        auto target = Backdrop(20, 12);
        platform::TCanvas& canvas = target->Canvas();
        canvas.Pen.Color = kGreen;
        canvas.Pen.Mode = platform::TPenMode::pmXor;
        canvas.Brush.Color = kBack;
        canvas.Brush.Style = platform::TBrushStyle::bsClear;
        canvas.CopyMode = platform::cmSrcInvert;

        gif::PaintTo(frame, canvas, TRect{2, 1, 2 + 4 * scale, 1 + 3 * scale}, true, false);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const int fx = (x - 2) / scale, fy = (y - 1) / scale;
                const bool inside = x >= 2 && y >= 1 && fx < 4 && fy < 3;
                const int index = inside ? rows[static_cast<std::size_t>(fy)][static_cast<std::size_t>(fx)] : 2;
                const TColor want = index == 2 ? BackdropAt(x, y) : colors[static_cast<std::size_t>(index)];
                ASSERT_EQ(target->PixelColor(x, y), want) << x << "," << y;
            }
        EXPECT_EQ(canvas.Pen.Color, kGreen);
        EXPECT_EQ(canvas.Pen.Mode, platform::TPenMode::pmXor);
        EXPECT_EQ(canvas.Brush.Color, kBack);
        EXPECT_EQ(canvas.Brush.Style, platform::TBrushStyle::bsClear);
        EXPECT_EQ(canvas.CopyMode, platform::cmSrcInvert);
    }
}

// Opaque drawing shows the transparent entry's colour: with the flag off,
// and with the flag on when no pixel is transparent (no mask).
TEST(FrameDraw, TransparentFramesDrawOpaqueWithoutFlagOrMask) {
    struct Case {
        bool flag;
        int clearIndex;
        TColor atOrigin;
    };
    for (const Case& c : {Case{false, 1, kGreen}, Case{true, 2, kGreen}}) {
        gif::TGIFImage image;
        SetScreen(image, 2, 1);
        gif::TGIFSubImage& frame = AddFrame(image, 0, 0, {{1, 0}}, {kRed, kGreen, kBlue});
        MakeTransparent(frame, c.clearIndex);
        auto target = Backdrop(2, 1);
        gif::PaintTo(frame, target->Canvas(), TRect{0, 0, 2, 1}, c.flag, false);
        EXPECT_EQ(target->PixelColor(0, 0), c.atOrigin);
        EXPECT_EQ(target->PixelColor(1, 0), kRed);
    }
}

TEST(FrameDraw, MaskedStretchBltCopiesWhereTheMaskIsZero) {
    TBitmap source(2, 2, TPixelFormat::pf24bit);
    source.Canvas().SetPixel(0, 0, kRed);
    source.Canvas().SetPixel(1, 0, kGreen);
    source.Canvas().SetPixel(0, 1, kBlue);
    source.Canvas().SetPixel(1, 1, kRed);
    TBitmap mask(2, 2, TPixelFormat::pf1bit);
    mask.Canvas().SetPixel(0, 0, platform::clBlack);
    mask.Canvas().SetPixel(1, 0, platform::clWhite);
    mask.Canvas().SetPixel(0, 1, platform::clWhite);
    mask.Canvas().SetPixel(1, 1, platform::clBlack);
    auto target = Backdrop(4, 4);
    EXPECT_TRUE(gif::MaskedStretchBlt(target->Canvas(), 0, 0, 4, 4, source, 0, 0, 2, 2, mask, 0, 0));
    EXPECT_EQ(target->PixelColor(1, 1), kRed);
    EXPECT_EQ(target->PixelColor(2, 1), BackdropAt(2, 1));
    EXPECT_EQ(target->PixelColor(1, 3), BackdropAt(1, 3));
    EXPECT_EQ(target->PixelColor(3, 3), kRed);
}

// The canvas copies 8-bit pictures through a 1-bit mask onto true-colour
// destinations in a pass of its own; it must agree pixel for pixel with its
// general path (reached here through the same mask held at 8 bits, whose
// white pixels count as 1), stretched, mirrored, shifted and cut alike.
TEST(FrameDraw, MaskedCopyAgreesWithTheGeneralPath) {
    std::mt19937 random(11);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<platform::TPaletteEntry> entries;
    for (int i = 0; i < 256; ++i)
        entries.push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), 0});
    const platform::TLogicalPalette palette(entries);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int sw = pick(1, 19), sh = pick(1, 13);
        TBitmap source(sw, sh, TPixelFormat::pf8bit);
        source.SetPalette(&palette);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) source.ScanLine(y)[x] = static_cast<std::uint8_t>(random());
        const int mw = pick(1, 22), mh = pick(1, 15);
        TBitmap mask1(mw, mh, TPixelFormat::pf1bit), mask8(mw, mh, TPixelFormat::pf8bit);
        for (int y = 0; y < mh; ++y)
            for (int x = 0; x < mw; ++x) {
                const TColor c = random() % 3 == 0 ? platform::clWhite : platform::clBlack;
                mask1.Canvas().SetPixel(x, y, c);
                mask8.Canvas().SetPixel(x, y, c);
            }
        const TRect dst{pick(-8, 20), pick(-8, 20), pick(-8, 40), pick(-8, 30)};
        const TRect src{pick(-2, sw), pick(-2, sh), pick(-2, sw + 2), pick(-2, sh + 2)};
        const platform::TPoint origin{pick(-3, 3), pick(-3, 3)};
        for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pfDevice}) {
            auto fast = Backdrop(32, 24);
            auto general = Backdrop(32, 24);
            fast->SetPixelFormat(format);
            general->SetPixelFormat(format);
            fast->Canvas().MaskedStretchBlt(dst, source, src, mask1, origin);
            general->Canvas().MaskedStretchBlt(dst, source, src, mask8, origin);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(fast->PixelColor(x, y), general->PixelColor(x, y)) << x << "," << y;
        }
    }
}

// ---- trimming

TEST(FrameTrim, CutsTransparentRowsAndColumns) {
    gif::TGIFImage image;
    SetScreen(image, 40, 40);
    gif::TGIFSubImage& frame = AddFilledFrame(image, 7, 9, 5, 5, 3, {kRed, kGreen, kBlue, kBack});
    MakeTransparent(frame, 3);
    frame.RowPointer(3)[2] = 1;
    ASSERT_TRUE(gif::FrameBitmap(frame));
    gif::TrimTransparentBorder(frame);
    EXPECT_EQ(frame.BoundsRect(), (TRect{9, 12, 10, 13}));
    EXPECT_EQ(frame.PixelBytes(), 1);
    EXPECT_EQ(frame.PixelAt(0, 0), 1);
    EXPECT_FALSE(frame.HasCachedBitmap());
    EXPECT_TRUE(frame.MaskPending());
    EXPECT_EQ(image.Width(), 40);

    // Two opaque pixels keep the box between them with what lies inside.
    gif::TGIFSubImage& wide = AddFilledFrame(image, 0, 0, 6, 5, 3, {kRed, kGreen, kBlue, kBack});
    MakeTransparent(wide, 3);
    wide.RowPointer(1)[1] = 0;
    wide.RowPointer(3)[4] = 2;
    gif::TrimTransparentBorder(wide);
    EXPECT_EQ(wide.BoundsRect(), (TRect{1, 1, 5, 4}));
    const std::vector<std::vector<int>> want = {{0, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 2}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(wide.PixelAt(x, y), want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
}

TEST(FrameTrim, AllTransparentEmptiesAndOpaqueStays) {
    gif::TGIFImage image;
    gif::TGIFSubImage& clear = AddFilledFrame(image, 2, 2, 4, 3, 1, {kRed, kGreen});
    MakeTransparent(clear, 1);
    gif::TrimTransparentBorder(clear);
    EXPECT_TRUE(clear.IsEmpty());
    EXPECT_EQ(clear.ExtensionBlocks().ItemCount(), 0);
    EXPECT_FALSE(clear.IsTransparent());

    gif::TGIFSubImage& opaque = AddFilledFrame(image, 2, 2, 4, 3, 1, {kRed, kGreen});
    gif::TrimTransparentBorder(opaque);
    EXPECT_EQ(opaque.BoundsRect(), (TRect{2, 2, 6, 5}));
}

// The place is 16 bits: a frame reaching past 65535 is not cut on that
// side rather than having its place wrap round.
TEST(FrameTrim, PlaceNeverWrapsPast16Bits) {
    gif::TGIFImage image;
    gif::TGIFSubImage& frame = AddFilledFrame(image, 65530, 0, 10, 1, 1, {kRed, kGreen});
    MakeTransparent(frame, 1);
    frame.RowPointer(0)[8] = 0;
    gif::TrimTransparentBorder(frame);
    EXPECT_EQ(frame.ImageLeft(), 65535);
    EXPECT_EQ(frame.ImageWidth(), 4);
    EXPECT_EQ(frame.PixelAt(3, 0), 0);
}

// ---- merging

// Two opaque frames with a local table each: the later frame's pixels that
// repeat the earlier frame's colours take a black entry added to its table,
// and its control extension (its own or a new one) names that entry.
TEST(FrameMerge, RepeatedPixelsBecomeANewTransparentEntry) {
    for (bool hasControl : {false, true}) {
        SCOPED_TRACE(hasControl ? "own control extension" : "new control extension");
        gif::TGIFImage image;
        gif::TGIFSubImage& first = AddFrame(image, 0, 0, {{0, 1, 0, 1}}, {kRed, kGreen});
        // Red, green, red, red in a table of green, red.
        gif::TGIFSubImage& second = AddFrame(image, 0, 0, {{1, 0, 1, 1}}, {kGreen, kRed});
        gif::TGIFGraphicControlExtension* own = nullptr;
        if (hasControl) {
            auto ext = std::make_unique<gif::TGIFGraphicControlExtension>(&second);
            own = ext.get();
            own->SetDelayHundredths(7);
            second.ExtensionBlocks().Append(std::move(ext));
        }
        ASSERT_TRUE(gif::FrameBitmap(second));

        gif::MergeWithPrevious(second, &first);
        ASSERT_EQ(second.LocalColorMap().EntryCount(), 3);
        EXPECT_EQ(second.LocalColorMap().ColorAt(2), platform::clBlack);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(second.PixelAt(x, 0), x < 3 ? 2 : 1) << x;
        ASSERT_TRUE(second.ControlExtension());
        if (hasControl) {
            EXPECT_EQ(second.ControlExtension(), own);
        }
        EXPECT_EQ(second.ExtensionBlocks().ItemCount(), 1);
        EXPECT_TRUE(second.IsTransparent());
        EXPECT_TRUE(second.ControlExtension()->HasTransparency());
        EXPECT_EQ(second.ControlExtension()->TransparentIndex(), 2);
        EXPECT_FALSE(second.HasCachedBitmap());
        EXPECT_TRUE(second.MaskPending());
    }
}

// Only the overlap on the logical screen is compared, each frame's pixel
// at its own offset.
TEST(FrameMerge, FramesAtDifferentPlaces) {
    gif::TGIFImage image;
    // Screen row 0: red green blue; row 1: blue green red (x 0..2).
    gif::TGIFSubImage& first = AddFrame(image, 0, 0, {{0, 1, 2}, {2, 1, 0}}, {kRed, kGreen, kBlue});
    // At x 1..3, table green, red, blue: row 0 green red red, row 1 blue red green.
    gif::TGIFSubImage& second = AddFrame(image, 1, 0, {{0, 1, 1}, {2, 1, 0}}, {kGreen, kRed, kBlue});
    gif::MergeWithPrevious(second, &first);
    const std::vector<std::vector<int>> want = {{3, 1, 1}, {2, 3, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(second.PixelAt(x, y), want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    EXPECT_EQ(second.ControlExtension()->TransparentIndex(), 3);
}

TEST(FrameMerge, NothingChangesWhenItCannot) {
    struct Case {
        const char* name;
        int disposal;  // of the previous frame; -1: none
        bool fullTable;
        bool disjoint;
    };
    for (const Case& c : {Case{"restore to background", gif::fdToBackground, false, false},
                          Case{"restore to previous", gif::fdToPrevious, false, false},
                          Case{"full local table", -1, true, false}, Case{"no overlap", -1, false, true}}) {
        SCOPED_TRACE(c.name);
        gif::TGIFImage image;
        gif::TGIFSubImage& first = AddFilledFrame(image, 0, 0, 3, 2, 0, {kRed, kGreen});
        if (c.disposal >= 0) MakeTransparent(first, 1).SetDisposalMethod(static_cast<std::uint8_t>(c.disposal));
        std::vector<TColor> colors = {kRed, kGreen};
        if (c.fullTable)
            for (int i = 2; i < 256; ++i) colors.push_back(RGB(i, i, 0));
        gif::TGIFSubImage& second = AddFilledFrame(image, c.disjoint ? 3 : 0, 0, 3, 2, 0, colors);
        gif::MergeWithPrevious(second, &first);
        EXPECT_EQ(second.LocalColorMap().EntryCount(), static_cast<int>(colors.size()));
        EXPECT_EQ(second.PixelAt(1, 1), 0);
        EXPECT_FALSE(second.IsTransparent());
        EXPECT_EQ(second.ExtensionBlocks().ItemCount(), 0);
    }
}

// A transparent frame keeps its index; pixels over the previous frame's
// transparent ones stay, whatever their colour.
TEST(FrameMerge, TransparentFramesAndTransparentPrevious) {
    gif::TGIFImage image;
    gif::TGIFSubImage& first = AddFrame(image, 0, 0, {{0, 1, 2}}, {kRed, kGreen, kBlue});
    MakeTransparent(first, 2);
    gif::TGIFSubImage& second = AddFrame(image, 0, 0, {{0, 0, 2}}, {kRed, kGreen, kBlue});
    MakeTransparent(second, 1);
    gif::MergeWithPrevious(second, &first);
    EXPECT_EQ(second.LocalColorMap().EntryCount(), 3);
    EXPECT_EQ(second.PixelAt(0, 0), 1);  // red over red
    EXPECT_EQ(second.PixelAt(1, 0), 0);  // red over green
    EXPECT_EQ(second.PixelAt(2, 0), 2);  // over the previous frame's transparent pixel
    EXPECT_EQ(second.ControlExtension()->TransparentIndex(), 1);
}

// Frames on the global table: another frame's transparent entry serves
// unless this frame shows that entry itself; otherwise black is added.
TEST(FrameMerge, GlobalTableTransparentIndex) {
    for (bool showsIt : {false, true}) {
        SCOPED_TRACE(showsIt ? "entry in use" : "entry free");
        gif::TGIFImage image;
        for (TColor c : {kRed, kGreen, kBlue, kBack}) image.FileHeader().GlobalColorMap().AppendColor(c);
        gif::TGIFSubImage& other = AddFilledFrame(image, 10, 10, 1, 1, 0, {});
        MakeTransparent(other, 3);
        gif::TGIFSubImage& first = AddFrame(image, 0, 0, {{0, 1}}, {});
        gif::TGIFSubImage& second = AddFrame(image, 0, 0, {{0, showsIt ? 3 : 2}}, {});
        ASSERT_TRUE(gif::CanAddTransparentColor(second));
        gif::MergeWithPrevious(second, &first);
        const int index = showsIt ? 4 : 3;
        EXPECT_EQ(image.FileHeader().GlobalColorMap().EntryCount(), showsIt ? 5 : 4);
        EXPECT_EQ(second.PixelAt(0, 0), index);
        EXPECT_EQ(second.PixelAt(1, 0), showsIt ? 3 : 2);
        EXPECT_EQ(second.ControlExtension()->TransparentIndex(), index);
    }
}

TEST(FrameMerge, CanAddTransparentColor) {
    gif::TGIFImage image;
    gif::TGIFSubImage& none = AddFilledFrame(image, 0, 0, 1, 1, 0, {});
    EXPECT_FALSE(gif::CanAddTransparentColor(none));
    gif::TGIFSubImage& local = AddFilledFrame(image, 0, 0, 1, 1, 0, {kRed});
    EXPECT_TRUE(gif::CanAddTransparentColor(local));
    for (int i = 0; i < 255; ++i) local.LocalColorMap().AppendColor(RGB(i, 1, 1));
    EXPECT_FALSE(gif::CanAddTransparentColor(local));
    image.FileHeader().GlobalColorMap().AppendColor(kRed);
    EXPECT_TRUE(gif::CanAddTransparentColor(none));
}

}  // namespace
