// Blits: stretching, mirroring, raster operations, format conversion, masks
// and the graphic drawing calls built on them.
#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <vector>

#include "platform/palette.h"
#include "test_canvas_support.h"

namespace {

using namespace canvastest;

// A 2 x 2 source: red lime / blue yellow.
std::unique_ptr<TBitmap> Quad(TPixelFormat f = TPixelFormat::pf24bit) {
    auto q = std::make_unique<TBitmap>(2, 2, f);
    if (f == TPixelFormat::pf8bit) {
        // Entries 1 to 4 hold the four colours, so the writes below store red as 1, lime as 2,
        // blue as 3 and yellow as 4. The palette has to be selected before them, because an 8-bit
        // pixel keeps an index and not a colour.
        auto pal = CreatePalette(
            {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}});
        q->SetPalette(pal.get());
    }
    TCanvas& c = q->Canvas();
    c.SetPixel(0, 0, clRed);
    c.SetPixel(1, 0, clLime);
    c.SetPixel(0, 1, clBlue);
    c.SetPixel(1, 1, clYellow);
    return q;
}

// In the expected pictures o is red, g lime, b blue, y yellow, # black and a dot white. A
// rectangle with swapped edges covers the same pixels as the ordered one and flips the image: left
// 8 and right 4 fill columns 4 to 7.
TEST(CanvasStretchBlt, NearestPixelStretchShrinkAndMirror) {
    auto q = Quad();
    auto b = Board(12, 5);
    TCanvas& c = b->Canvas();
    c.StretchBlt(Rect(0, 0, 4, 4), *q, Rect(0, 0, 2, 2), cmSrcCopy);
    c.StretchBlt(Rect(8, 0, 4, 2), *q, Rect(0, 0, 2, 2), cmSrcCopy);    // mirrored left-right
    c.StretchBlt(Rect(9, 4, 11, 2), *q, Rect(0, 0, 2, 2), cmSrcCopy);   // mirrored top-bottom
    // Two source rows go into one. Its centre falls at 0.5 * 2 = 1.0 in the source, which selects
    // row 1, blue yellow, and the swapped source edges turn that into yellow blue.
    c.StretchBlt(Rect(10, 4, 12, 5), *q, Rect(2, 0, 0, 2), cmSrcCopy);  // mirrored source, squeezed
    EXPECT_EQ(Picture(*b), Pic({"ooggggoo....", "ooggyybb....", "bbyy.....by.", "bbyy.....og.", "..........yb"}));

    auto big = Board(4, 4), small = Board(2, 2);
    big->Canvas().StretchBlt(Rect(0, 0, 4, 4), *q, Rect(0, 0, 2, 2), cmSrcCopy);
    // The black pixel marks which pixel of the top left 2 x 2 block is sampled. Sampling the
    // block's corner instead of its centre would give red in the small picture.
    big->Canvas().SetPixel(1, 1, clBlack);
    small->Canvas().StretchBlt(Rect(0, 0, 2, 2), *big, Rect(0, 0, 4, 4), cmSrcCopy);
    EXPECT_EQ(Picture(*small), Pic({"#g", "by"}));  // centres of (1,1) (3,1) (1,3) (3,3)
}

TEST(CanvasStretchBlt, RasterOperationsCombineBitsOfPixelValues) {
    // The red bytes 0x3C, 0x55 and 0x99 alone contain all eight combinations of a source,
    // destination and brush bit, so two different bitwise operations cannot give the same result
    // here.
    const TColor s = RGB(0x3C, 0xA5, 0x0F), d = RGB(0x55, 0x0F, 0xF0), p = RGB(0x99, 0x33, 0xC6);
    // The last two names are postfix formulas. PSDPxax stacks P, S, D, P, then applies xor, and,
    // xor: where a source bit is 1 the destination stays, where it is 0 the brush shows. DSPDxax
    // does the opposite: brush on 1, destination on 0.
    const std::vector<std::tuple<const char*, TCopyMode, TColor>> cases = {
        {"SrcCopy", cmSrcCopy, s},
        {"SrcInvert", cmSrcInvert, s ^ d},
        {"SrcAnd", cmSrcAnd, s & d},
        {"SrcPaint", cmSrcPaint, s | d},
        {"NotSrcCopy", cmNotSrcCopy, ~s},
        {"Blackness", cmBlackness, clBlack},
        {"Whiteness", cmWhiteness, clWhite},
        {"DstInvert", cmDstInvert, ~d},
        {"SrcErase", cmSrcErase, s & ~d},
        {"NotSrcErase", cmNotSrcErase, ~(s | d)},
        {"MergeCopy", cmMergeCopy, p & s},
        {"MergePaint", cmMergePaint, ~s | d},
        {"PatCopy", cmPatCopy, p},
        {"PatInvert", cmPatInvert, p ^ d},
        {"PatPaint", cmPatPaint, p | ~s | d},
        {"PSDPxax", 0x00B8074A, p ^ (s & (d ^ p))},
        {"DSPDxax", 0x00E20746, d ^ (s & (p ^ d))},
    };
    TBitmap src(1, 1);
    src.Canvas().SetPixel(0, 0, s);
    for (auto [name, rop, want] : cases) {
        for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
            // The second pixel lies outside the target rectangle and must stay white.
            TBitmap dst(2, 1, f);
            TCanvas& c = dst.Canvas();
            c.SetPixel(0, 0, d);
            c.Brush.Color = p;
            c.StretchBlt(Rect(0, 0, 1, 1), src, Rect(0, 0, 1, 1), rop);
            // The ~ in some expected values also sets the bits above the 24 colour bits, so they
            // are cut off before comparing.
            EXPECT_EQ(c.Pixel(0, 0), want & 0xFFFFFF) << name << " bpp " << dst.BitsPerPixel();
            EXPECT_EQ(c.Pixel(1, 0), clWhite) << name;
        }
    }
}

TEST(CanvasStretchBlt, ConvertsBetweenFormats) {
    auto indexed = Quad(TPixelFormat::pf8bit);
    auto b = Board(4, 2);
    b->Canvas().StretchBlt(Rect(0, 0, 2, 2), *indexed, Rect(0, 0, 2, 2), cmSrcCopy);
    TBitmap mono(2, 1, TPixelFormat::pf1bit);  // no palette: 0 black, 1 white
    // The highest bit is the leftmost pixel: 0x40 is 01 in its top two bits, so pixel 0 is black
    // and pixel 1 white.
    mono.ScanLine(0)[0] = 0x40;
    b->Canvas().StretchBlt(Rect(2, 0, 4, 1), mono, Rect(0, 0, 2, 1), cmSrcCopy);
    EXPECT_EQ(Picture(*b), Pic({"og#.", "by.."}));

    // True colour into palette indices by the nearest entry.
    TBitmap target(2, 2, TPixelFormat::pf8bit);
    // No entry equals a source colour, so an exact match would find nothing. Red (255, 0, 0), for
    // example, has to settle on entry 1, (250, 10, 10).
    auto pal = CreatePalette({{0, 0, 0, 0}, {250, 10, 10, 0}, {10, 240, 10, 0}, {0, 0, 200, 0}, {220, 220, 30, 0}});
    target.SetPalette(pal.get());
    target.Canvas().StretchBlt(Rect(0, 0, 2, 2), *Quad(), Rect(0, 0, 2, 2), cmSrcCopy);
    EXPECT_EQ(target.ScanLine(0)[0], 1);
    EXPECT_EQ(target.ScanLine(0)[1], 2);
    EXPECT_EQ(target.ScanLine(1)[0], 3);
    EXPECT_EQ(target.ScanLine(1)[1], 4);

    // Palette indices xor as indices.
    TBitmap same(2, 2, TPixelFormat::pf8bit);
    // With the same palette on both sides no colour translation is needed. Index 6 lies past the
    // six entries, so only the raw number can take part: 6 ^ 1 = 7 for the red pixel.
    same.SetPalette(indexed->Palette());
    same.ScanLine(0)[0] = 0x06;
    same.Canvas().StretchBlt(Rect(0, 0, 1, 1), *indexed, Rect(0, 0, 1, 1), cmSrcInvert);
    EXPECT_EQ(same.ScanLine(0)[0], 0x06 ^ indexed->ScanLine(0)[0]);
}

TEST(CanvasStretchBlt, SourceOutsideItsBitmapLeavesTheDestination) {
    auto q = Quad();
    for (TCopyMode rop : {cmSrcCopy, cmSrcInvert}) {  // the plain row copy and the general path
        auto b = Board(4, 3);
        // Both rectangles are 4 x 3, so nothing is stretched and source pixel (0, 0) lands on (1,
        // 1). The border around the 2 x 2 picture has no source pixel and must stay white.
        b->Canvas().StretchBlt(Rect(0, 0, 4, 3), *q, Rect(-1, -1, 3, 2), rop);
        const std::string want = rop == cmSrcCopy ? Pic({"....", ".og.", ".by."}) : Picture(*[&] {
            auto x = Board(4, 3);
            x->Canvas().StretchBlt(Rect(1, 1, 3, 3), *q, Rect(0, 0, 2, 2), cmSrcInvert);
            return x;
        }());
        EXPECT_EQ(Picture(*b), want) << rop;
    }
    // A huge destination shows the source pixel under each pixel's centre.
    auto b = Board(3, 3);
    // The width, 2^32 - 1, does not fit an int. Pixel 0 has its centre at (2^31 + 0.5) * 2 / (2^32
    // - 1), just over 1, so both axes select source pixel 1, the yellow one.
    b->Canvas().StretchBlt(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), *q, Rect(0, 0, 2, 2), cmSrcCopy);
    EXPECT_EQ(Picture(*b), Pic({"yyy", "yyy", "yyy"}));
}

// Copying within one canvas reads the picture as it was before the copy.
TEST(CanvasStretchBlt, OverlappingCopyOnTheSameCanvas) {
    for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf4bit}) {
        auto b = Board(6, 1, f);
        auto blackWhite = CreatePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
        if (f == TPixelFormat::pf4bit) b->SetPalette(blackWhite.get());
        TCanvas& c = b->Canvas();
        // The 4-bit palette is set after the board was made, so the background is painted again in
        // terms of that palette.
        c.Brush.Color = clWhite;
        c.FillRect(c.ClipRect());
        c.SetPixel(0, 0, clBlack);
        c.SetPixel(2, 0, clBlack);
        // An in-place copy from left to right would read pixels it had already written and smear
        // the first black pixel over the row.
        c.CopyRect(Rect(1, 0, 6, 1), c, Rect(0, 0, 5, 1));
        EXPECT_EQ(Picture(*b), Pic({"##.#.."})) << b->BitsPerPixel();
        // Moving the other way, a copy from right to left would be the one that reads its own
        // output.
        c.CopyRect(Rect(0, 0, 5, 1), c, Rect(1, 0, 6, 1));
        EXPECT_EQ(Picture(*b), Pic({"#.#..."})) << b->BitsPerPixel();
    }
}

TEST(CanvasMaskedStretchBlt, MaskOnesKeepTheDestination) {
    auto q = Quad();
    TBitmap mask(2, 2, TPixelFormat::pf1bit);
    mask.ScanLine(0)[0] = 0x40;  // (1, 0)
    mask.ScanLine(1)[0] = 0x80;  // (0, 1)
    auto b = Board(8, 4);
    TCanvas& c = b->Canvas();
    c.MaskedStretchBlt(Rect(0, 0, 4, 4), *q, Rect(0, 0, 2, 2), mask, Point(0, 0));
    // Source pixel (0, 0) now uses mask bit (1, 0), a one, and is held back. The right source
    // column uses mask column 2, past the edge of the mask, and is drawn.
    c.MaskedStretchBlt(Rect(5, 0, 7, 2), *q, Rect(0, 0, 2, 2), mask, Point(1, 0));  // mask shifted
    EXPECT_EQ(Picture(*b), Pic({"oo....g.", "oo...by.", "..yy....", "..yy...."}));

    // A mask of ones only: nothing reached, no change reported.
    mask.ScanLine(0)[0] = mask.ScanLine(1)[0] = 0xC0;
    int changes = 0;
    c.OnChange = [&](TObject*) { ++changes; };
    c.MaskedStretchBlt(Rect(0, 0, 8, 4), *q, Rect(0, 0, 2, 2), mask, Point(0, 0));
    EXPECT_EQ(changes, 0);
}

// Unstretched 8-bit pictures onto true colour take a row loop of their own:
// the same pixels as the general path (a 24-bit copy of the source), with
// a mask whose origin is not on a byte boundary and without one.
TEST(CanvasMaskedStretchBlt, UnstretchedIndexedCopyMatchesTheGeneralPath) {
    auto indexed = Quad(TPixelFormat::pf8bit);
    auto rgb = Quad();
    TBitmap mask(12, 2, TPixelFormat::pf1bit);  // starts white: all ones
    for (int y = 0; y < 2; ++y) mask.ScanLine(y)[0] = mask.ScanLine(y)[1] = 0;
    // From origin (7, 0) the two mask columns in use are 7 and 8, the last bit of one byte and the
    // first of the next. Red and yellow are held back, lime and blue get through.
    mask.ScanLine(0)[0] = 0x01;  // (7, 0)
    mask.ScanLine(1)[1] = 0x80;  // (8, 1)
    for (TPixelFormat f : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        auto a = Board(6, 3, f), b = Board(6, 3, f);
        for (auto [board, source] : {std::pair{a.get(), indexed.get()}, std::pair{b.get(), rgb.get()}}) {
            board->Canvas().MaskedStretchBlt(Rect(1, 1, 3, 3), *source, Rect(0, 0, 2, 2), mask, Point(7, 0));
            board->Canvas().StretchDraw(Rect(4, 0, 6, 2), *source);
        }
        EXPECT_EQ(Picture(*a), Picture(*b)) << BitsPerPixelOf(f);
        EXPECT_EQ(Picture(*a), Pic({"....og", "..g.by", ".b...."})) << BitsPerPixelOf(f);
    }
}

TEST(CanvasDraw, GraphicsAtAPointStretchedAndThroughCopyMode) {
    auto q = Quad();
    auto b = Board(8, 4);
    TCanvas& c = b->Canvas();
    c.Draw(1, 1, *q);
    c.StretchDraw(Rect(4, 0, 8, 2), *q);
    c.CopyMode = cmNotSrcCopy;
    c.Draw(6, 2, *q);
    EXPECT_EQ(Picture(*b), Pic({"....oogg", ".og.bbyy", ".by...??", "......yb"}));
    // The picture prints a question mark for a colour without a letter, so the inverse of red is
    // checked by value.
    EXPECT_EQ(c.Pixel(6, 2), RGB(0, 255, 255));
    // Far edges saturate instead of wrapping round.
    c.CopyMode = cmSrcCopy;
    // With a wrapped right edge the rectangle would run from INT_MAX back to INT_MIN + 1 and cover
    // the whole board as a mirrored picture.
    c.Draw(INT_MAX, INT_MAX, *q);
    EXPECT_EQ(c.Pixel(0, 0), clWhite);
}

}  // namespace
