// Pixel-exact tests of the canvas's lines and shapes on small bitmaps.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/palette.h"
#include "test_canvas_support.h"

namespace {

using namespace canvastest;

// A thin line omits its end pixel but still moves the pen there, so joined lines paint a shared
// corner once. The last line is steep and steps by row: x is 0, 0.6, 1.2, 1.8 and 2.4 for rows 9
// to 5, which rounds to 0, 1, 1, 2 and 2.
TEST(CanvasLine, LeavesTheEndPixelAndMovesThePen) {
    auto b = Board();
    TCanvas& c = b->Canvas();
    c.MoveTo(1, 1);
    c.LineTo(6, 1);
    c.LineTo(6, 4);  // continues from (6, 1), which the first line left white
    c.MoveTo(0, 9);
    c.LineTo(3, 4);
    EXPECT_EQ(c.PenPos(), Point(3, 4));
    EXPECT_EQ(Picture(*b), Pic({"............", ".######.....", "......#.....", "......#.....", "............",
                                "..#.........", "..#.........", ".#..........", ".#..........", "#..........."}));
}

// This differs from Polygon with two equal vertices, which does paint a dot, so the two calls
// cannot replace each other for a pencil click.
TEST(CanvasLine, EqualPointsPaintNothingAtAnyWidth) {
    for (int width : {1, 5}) {
        auto b = Board();
        TCanvas& c = b->Canvas();
        int changes = 0;
        c.OnChange = [&](TObject*) { ++changes; };
        c.Pen.Width = width;
        c.MoveTo(4, 4);
        c.LineTo(4, 4);
        EXPECT_EQ(Picture(*b), Picture(*Board())) << "width " << width;
        EXPECT_EQ(changes, 0);
    }
}

// A line and its reverse cover the same pixels apart from the excluded end,
// because half-way ties always round towards the larger coordinate.
TEST(CanvasLine, ReverseCoversTheSamePixels) {
    auto pixels = [](TPoint a, TPoint b) {
        auto bmp = Board(40, 40);
        bmp->Canvas().MoveTo(a.X, a.Y);
        bmp->Canvas().LineTo(b.X, b.Y);
        // LineTo leaves out b, so it is added by hand. Without this the two directions would
        // differ in their end pixels even when the rest agrees.
        bmp->Canvas().SetPixel(b.X, b.Y, clBlack);
        return Picture(*bmp);
    };
    std::uint32_t seed = 7;
    auto next = [&] {
        // The unsigned arithmetic wraps without undefined behaviour and the seed is fixed, so each
        // run tests the same 200 pairs. The remainder keeps the coordinates on the 40 x 40 board.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 40);
    };
    for (int i = 0; i < 200; ++i) {
        TPoint a{next(), next()}, b{next(), next()};
        ASSERT_EQ(pixels(a, b), pixels(b, a)) << a.X << "," << a.Y << " - " << b.X << "," << b.Y;
    }
    // (0,0)-(4,1) has its tie at x = 2.
    auto tie = Board();
    // The pen of a new canvas starts at (0, 0). At x = 2 the exact height is 0.5, which rounds to
    // row 1; x = 1 gives 0.25 and stays in row 0.
    tie->Canvas().LineTo(4, 1);
    EXPECT_EQ(Picture(*tie, 0, 0, 5, 2), Pic({"##...", "..##."}));
}

// The right and bottom edges are exclusive: the box 2, 1, 7, 5 covers columns 2 to 6 and rows 1 to
// 4. The corners are put in order first, so the four ways of naming the box agree to the pixel.
TEST(CanvasRectangle, OutlineOnTheBoxEdgesInteriorWithBrushAnyCornerOrder) {
    const std::string want =
        Pic({"............", "..#####.....", "..#ooo#.....", "..#ooo#.....", "..#####.....", "............"});
    for (auto [x1, y1, x2, y2] : {std::tuple{2, 1, 7, 5}, {7, 5, 2, 1}, {7, 1, 2, 5}, {2, 5, 7, 1}}) {
        auto b = Board(12, 6);
        b->Canvas().Rectangle(x1, y1, x2, y2);
        EXPECT_EQ(Picture(*b), want) << x1 << "," << y1 << "," << x2 << "," << y2;
    }
}

TEST(CanvasRectangle, HollowThinAndEmptyBoxes) {
    auto b = Board(12, 6);
    TCanvas& c = b->Canvas();
    int changes = 0;
    c.OnChange = [&](TObject*) { ++changes; };
    // A box without width or height has no pixels, not even an outline, and must not report a
    // change.
    c.Rectangle(3, 3, 3, 5);  // no width
    c.Rectangle(4, 1, 8, 1);  // no height
    c.Ellipse(3, 3, 3, 5);
    EXPECT_EQ(changes, 0);
    c.Brush.Style = TBrushStyle::bsClear;
    c.Rectangle(0, 0, 4, 4);
    // With exclusive edges 6 to 7 is a single column, where the left and right outline fall
    // together. It is still painted, and counted as one change.
    c.Rectangle(6, 1, 7, 5);   // one column
    c.Rectangle(8, 2, 11, 3);  // one row
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(Picture(*b),
              Pic({"####........", "#..#..#.....", "#..#..#.###.", "####..#.....", "......#.....", "............"}));
}

// The ellipse fills the same half-open box as a rectangle would, columns 1 to 10 and rows 1 to 9,
// and touches all four sides.
TEST(CanvasEllipse, InscribedSymmetricAnyCornerOrder) {
    const std::string want = Pic({"............", "....####....", "...#oooo#...", "..#oooooo#..", ".#oooooooo#.",
                                  ".#oooooooo#.", ".#oooooooo#.", "..#oooooo#..", "...#oooo#...", "....####...."});
    for (auto [x1, y1, x2, y2] : {std::tuple{1, 1, 11, 10}, {11, 10, 1, 1}, {11, 1, 1, 10}, {1, 10, 11, 1}}) {
        auto b = Board();
        b->Canvas().Ellipse(x1, y1, x2, y2);
        EXPECT_EQ(Picture(*b), want) << x1 << "," << y1 << "," << x2 << "," << y2;
    }
}

// The boxes are 1, 2, 3 and 4 pixels wide. The first two have no room for an interior and come out
// solid. The third ends in column 7 and the fourth starts in column 8, so they touch without
// overlapping.
TEST(CanvasEllipse, SmallBoxes) {
    auto b = Board(12, 4);
    TCanvas& c = b->Canvas();
    c.Ellipse(0, 0, 1, 1);
    c.Ellipse(2, 0, 4, 2);
    c.Ellipse(5, 0, 8, 3);
    c.Ellipse(8, 0, 12, 4);
    EXPECT_EQ(Picture(*b), Pic({"#.##..#..##.", "..##.#o##oo#", "......#.#oo#", ".........##."}));
}

TEST(CanvasPolygon, DegenerateVerticesAndFill) {
    auto b = Board();
    TCanvas& c = b->Canvas();
    c.Polygon({{0, 0}, {0, 0}});  // pencil click: one pixel
    // The middle pixels sit on ties: x = 3 has height 0.5 and x = 5 has 1.5, which round to rows 1
    // and 2 as in LineTo. Unlike LineTo, the last vertex (6, 2) is painted too.
    c.Polygon({{2, 0}, {6, 2}});  // pencil segment: both ends
    c.Polygon({{1, 4}, {10, 5}, {4, 9}});
    EXPECT_EQ(Picture(*b), Pic({"#.#.........", "...##.......", ".....##.....", "............", ".#####......",
                                "..#ooo#####.", "..#ooooo##..", "...#ooo#....", "...#o##.....", "....#......."}));
}

TEST(CanvasPen, ModesOnTrueColourValues) {
    // The red bytes 0x5C and 0x35 already contain the four combinations of a pen bit and a
    // destination bit. The table lists the sixteen possible functions of two bits, so each mode
    // has a result of its own.
    const TColor d = RGB(0x35, 0xCA, 0x0F), p = RGB(0x5C, 0x93, 0xE1);
    const std::vector<std::pair<TPenMode, TColor>> cases = {
        {TPenMode::pmBlack, clBlack},
        {TPenMode::pmWhite, clWhite},
        {TPenMode::pmNop, d},
        {TPenMode::pmNot, ~d},
        {TPenMode::pmCopy, p},
        {TPenMode::pmNotCopy, ~p},
        {TPenMode::pmMergePenNot, p | ~d},
        {TPenMode::pmMaskPenNot, p & ~d},
        {TPenMode::pmMergeNotPen, ~p | d},
        {TPenMode::pmMaskNotPen, ~p & d},
        {TPenMode::pmMerge, p | d},
        {TPenMode::pmNotMerge, ~(p | d)},
        {TPenMode::pmMask, p & d},
        {TPenMode::pmNotMask, ~(p & d)},
        {TPenMode::pmXor, p ^ d},
        {TPenMode::pmNotXor, ~(p ^ d)},
    };
    for (auto [mode, want] : cases) {
        auto b = Board(3, 3);
        TCanvas& c = b->Canvas();
        c.SetPixel(1, 1, d);
        c.Pen.Color = p;
        c.Pen.Mode = mode;
        // Two equal vertices paint exactly one pixel, so the mode is applied once to d and the
        // surrounding pixels stay white.
        c.Polygon({{1, 1}, {1, 1}});
        EXPECT_EQ(c.Pixel(1, 1), want & 0xFFFFFF) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(c.Pixel(0, 0), clWhite);
    }
}

TEST(CanvasPen, ModesOnPaletteIndices) {
    TBitmap b(4, 1, TPixelFormat::pf8bit);
    auto halftone = CreateHalftonePalette();
    b.SetPalette(halftone.get());
    TCanvas& c = b.Canvas();
    // The pen colour is taken from entry 0x5A so that it maps back to that index when drawn. The
    // xor then works on index numbers: 0x5A ^ 0x0F is 0x55, and its inverse is 0xAA.
    c.Pen.Color = b.PixelValueToColor(0x5A);
    b.ScanLine(0)[0] = 0x0F;
    c.Pen.Mode = TPenMode::pmNotXor;
    c.Polygon({{0, 0}, {0, 0}});
    EXPECT_EQ(b.ScanLine(0)[0], static_cast<std::uint8_t>(~(0x5A ^ 0x0F)));
    c.Pen.Mode = TPenMode::pmWhite;  // the palette's white, not index 255
    c.Polygon({{1, 0}, {1, 0}});
    EXPECT_EQ(b.PixelColor(1, 0), clWhite);
    EXPECT_EQ(b.ScanLine(0)[1], b.ColorToPixelValue(clWhite));
}

// The dots alternate one pixel on and one off, starting with a painted pixel. The rectangle's
// outline is 22 pixels long, an even number, so the pattern also closes without two equal
// neighbours.
TEST(CanvasPen, DottedLinesAndRectangles) {
    auto b = Board(12, 10);
    TCanvas& c = b->Canvas();
    c.Pen.Style = TPenStyle::psDot;
    c.Brush.Style = TBrushStyle::bsClear;
    c.MoveTo(0, 0);
    c.LineTo(9, 0);
    // The pixels along the path are numbered from 0 and the even ones are painted: the corner (3,
    // 2) is number 3 and stays empty, (3, 3) is number 4 and is painted. The end (3, 6) is
    // excluded.
    c.Polyline({{0, 2}, {3, 2}, {3, 6}});  // the pattern runs on round the corner
    c.Rectangle(5, 2, 12, 8);
    c.Brush.Style = TBrushStyle::bsSolid;  // opaque: gaps take the brush
    c.MoveTo(0, 9);
    c.LineTo(9, 9);
    EXPECT_EQ(Picture(*b), Pic({"#.#.#.#.#...", "............", "#.#..#.#.#.#", "...#........", ".....#.....#",
                                "...#........", ".....#.....#", "......#.#.#.", "............", "#o#o#o#o#..."}));
}

// The dots run round the outline as one sequence, so the picture is not a mirror image of itself:
// the left side has dots in rows 5 and 7, the right side in rows 6 and 8. The clear brush leaves
// gaps and interior white.
TEST(CanvasPen, DottedEllipseAlternatesAlongTheOutline) {
    auto b = Board(20, 14);
    TCanvas& c = b->Canvas();
    c.Pen.Style = TPenStyle::psDot;
    c.Brush.Style = TBrushStyle::bsClear;
    c.Ellipse(0, 0, 20, 14);
    EXPECT_EQ(Picture(*b),
              Pic({"........#.#.#.......", "....#.#.......#.....", "................#...", "..#.................",
                   "..................#.", "#...................", "...................#", "#...................",
                   "...................#", ".#..................", ".................#..", "...#................",
                   ".....#.......#.#....", ".......#.#.#........"}));
}

// Thin lines leave out the end pixel, wide ones cover it: the width 3 line from 2 to 8 fills
// columns 1 to 9. Width 0 is accepted and behaves like width 1.
TEST(CanvasPen, Widths) {
    auto b = Board(14, 10);
    TCanvas& c = b->Canvas();
    c.Pen.Width = 0;  // one pixel
    c.MoveTo(1, 0);
    c.LineTo(5, 0);
    c.Pen.Width = 2;  // even widths centre on the pixel's top-left corner
    c.MoveTo(2, 2);
    c.LineTo(8, 2);
    c.Pen.Width = 3;  // round ends one pixel beyond both end points
    c.MoveTo(2, 6);
    c.LineTo(8, 6);
    // The centre is the top-left corner of pixel (12, 3), with two pixels to each side, so the
    // disc spans columns 10 to 13 and rows 1 to 4.
    c.Pen.Width = 4;  // a pencil click with a wide pen is a disc
    c.Polygon({{12, 3}, {12, 3}});
    EXPECT_EQ(Picture(*b),
              Pic({".####.........", ".########..##.", ".########.####", "..........####", "...........##.",
                   ".#########....", ".#########....", ".#########....", "..............", ".............."}));
}

TEST(CanvasPen, WideOutlinesAreCentredOnTheBoxEdge) {
    auto b = Board(12, 10);
    TCanvas& c = b->Canvas();
    // The box edge runs through columns 2 and 9 and rows 2 and 7. A width of 3 adds one pixel on
    // both sides of it, so the outline reaches columns 1 and 10 and leaves columns 4 to 7 to the
    // brush.
    c.Pen.Width = 3;
    c.Rectangle(2, 2, 10, 8);
    EXPECT_EQ(Picture(*b), Pic({"............", ".##########.", ".##########.", ".##########.", ".###oooo###.",
                                ".###oooo###.", ".##########.", ".##########.", ".##########.", "............"}));
    auto e = Board(14, 12);
    // An even width lies half inside and half outside the box: the edge at x = 1 covers columns 0
    // and 1, the edge at x = 13 covers columns 12 and 13.
    e->Canvas().Pen.Width = 2;
    e->Canvas().Ellipse(1, 1, 13, 11);
    EXPECT_EQ(Picture(*e), Pic({".....####.....", "...########...", "..###oooo###..", ".##oooooooo##.",
                                "###oooooooo###", "##oooooooooo##", "##oooooooooo##", "###oooooooo###",
                                ".##oooooooo##.", "..###oooo###..", "...########...", ".....####....."}));
}

// Shapes drawn in every way the board uses them, for the reversibility and
// clipping tests.
struct ShapeCase {
    const char* name;
    // Draws the shape shifted by (dx, dy). It sets the pen's width and style and the brush style
    // itself, but leaves the pen mode and the colours alone, so a test can choose those before the
    // call.
    std::function<void(TCanvas&, int dx, int dy)> draw;
};

// The coordinates are meant for a 12 x 10 board and partly lie outside it. A new shape has to
// cross an edge too and must pass dx and dy into each coordinate, or the clipping test compares
// different positions.
std::vector<ShapeCase> Shapes() {
    // The shapes hold this helper by value, because they are called after Shapes() has returned
    // and a reference to it would dangle.
    auto pen = [](TCanvas& c, int width, TPenStyle style, TBrushStyle brush) {
        c.Pen.Width = width;
        c.Pen.Style = style;
        c.Brush.Style = brush;
    };
    using S = TPenStyle;
    using B = TBrushStyle;
    return {
        {"line",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 1, S::psSolid, B::bsClear);
             c.MoveTo(-3 + dx, 2 + dy);
             c.LineTo(14 + dx, 8 + dy);
         }},
        {"dotted line, opaque gaps",
         [=](TCanvas& c, int dx, int dy) {
             // The solid brush makes the gaps opaque, so these pixels change as well and have to
             // be restored like the dots.
             pen(c, 1, S::psDot, B::bsSolid);
             c.MoveTo(5 + dx, -4 + dy);
             c.LineTo(2 + dx, 13 + dy);
         }},
        {"wide line",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 6, S::psSolid, B::bsSolid);
             c.MoveTo(-1 + dx, 11 + dy);
             c.LineTo(12 + dx, -1 + dy);
         }},
        {"pencil segment",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 0, S::psSolid, B::bsSolid);
             c.Polygon({{11 + dx, 0 + dy}, {-2 + dx, 7 + dy}});
         }},
        {"wide pencil click",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 16, S::psSolid, B::bsSolid);
             c.Polygon({{1 + dx, 1 + dy}, {1 + dx, 1 + dy}});
         }},
        {"dotted filled rectangle",
         [=](TCanvas& c, int dx, int dy) {
             // The corners are given bottom right first, so the shape also goes through the
             // reordering of the box.
             pen(c, 1, S::psDot, B::bsSolid);
             c.Rectangle(9 + dx, 8 + dy, -2 + dx, 1 + dy);
         }},
        {"wide hollow rectangle",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 5, S::psSolid, B::bsClear);
             c.Rectangle(-1 + dx, -2 + dy, 10 + dx, 12 + dy);
         }},
        {"dotted filled ellipse",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 1, S::psDot, B::bsSolid);
             c.Ellipse(-3 + dx, 2 + dy, 13 + dx, 13 + dy);
         }},
        {"dotted hollow ellipse",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 1, S::psDot, B::bsClear);
             c.Ellipse(2 + dx, -3 + dy, 15 + dx, 8 + dy);
         }},
        {"wide filled ellipse",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 16, S::psSolid, B::bsSolid);
             c.Ellipse(-4 + dx, -1 + dy, 9 + dx, 14 + dy);
         }},
        {"wide hollow ellipse",
         [=](TCanvas& c, int dx, int dy) {
             pen(c, 3, S::psDot, B::bsClear);
             c.Ellipse(1 + dx, 1 + dy, 11 + dx, 9 + dy);
         }},
        {"self-crossing polygon",
         [=](TCanvas& c, int dx, int dy) {
             // The edges cross one another, so outline pixels belong to two edges at once.
             // Inverting such a pixel per edge would cancel out.
             pen(c, 1, S::psDot, B::bsSolid);
             c.Polygon(
                 {{6 + dx, -2 + dy}, {10 + dx, 11 + dy}, {-1 + dx, 3 + dy}, {13 + dx, 3 + dy}, {1 + dx, 11 + dy}});
         }},
        {"wide polyline",
         [=](TCanvas& c, int dx, int dy) {
             // Wide segments overlap where they join. They have to be painted as one area, since a
             // second not-xor with the same colour undoes the first.
             pen(c, 4, S::psSolid, B::bsSolid);
             c.Polyline({{0 + dx, 0 + dy}, {6 + dx, 9 + dy}, {11 + dx, 2 + dy}, {5 + dx, 2 + dy}});
         }},
    };
}

// Not-xor twice restores every pixel, and once on white looks exactly like a
// copy: each pixel of a shape is changed exactly once.
TEST(CanvasNotXor, DrawingTwiceRestoresTheBoard) {
    for (const ShapeCase& shape : Shapes()) {
        for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit, TPixelFormat::pf16bit}) {
            SCOPED_TRACE(std::string(shape.name) + " format " + std::to_string(static_cast<int>(format)));
            auto halftone = CreateHalftonePalette();
            auto noisy = Board(12, 10, format);
            if (format == TPixelFormat::pf8bit) noisy->SetPalette(halftone.get());
            FillNoise(*noisy, 99);
            const std::string before = Bytes(*noisy);
            TCanvas& c = noisy->Canvas();
            c.Pen.Color = RGB(0x20, 0x90, 0xD0);
            c.Brush.Color = RGB(0xF0, 0x40, 0x10);
            // Not-xor is its own inverse: with pen 0x5A a value 0x0F becomes 0xAA, and 0xAA
            // becomes 0x0F again. Random content shows a pixel that is touched an uneven number of
            // times over the two drawings.
            c.Pen.Mode = TPenMode::pmNotXor;
            shape.draw(c, 0, 0);
            // Without this check a shape that drew nothing would pass the restore test.
            EXPECT_NE(Bytes(*noisy), before);
            shape.draw(c, 0, 0);
            EXPECT_EQ(Bytes(*noisy), before);
        }
        auto copied = Board(), xored = Board();
        shape.draw(copied->Canvas(), 0, 0);
        // White has all bits set, so ~(pen ^ white) is the pen colour itself. A second pass over
        // the same pixel with that colour would turn it white again and show as a hole against the
        // copy.
        xored->Canvas().Pen.Mode = TPenMode::pmNotXor;
        shape.draw(xored->Canvas(), 0, 0);
        EXPECT_EQ(Picture(*xored), Picture(*copied)) << shape.name;
    }
}

// Every shape crosses at least one edge of the 12 x 10 board; drawn on a
// larger board it must show the same pixels inside the small board's area.
TEST(CanvasClipping, ClippedShapesMatchTheirUnclippedPixels) {
    for (const ShapeCase& shape : Shapes()) {
        // The large board leaves 20 pixels free around the compared area. The widest shape reaches
        // 12 pixels out, 4 by its box and 8 by half its pen, so nothing is clipped there. Dotted
        // shapes match only if the pattern is counted from the true start and not from the first
        // visible pixel.
        auto small = Board(), large = Board(52, 50);
        shape.draw(small->Canvas(), 0, 0);
        shape.draw(large->Canvas(), 20, 20);
        EXPECT_EQ(Picture(*small), Picture(*large, 20, 20, 12, 10)) << shape.name;
        EXPECT_NE(Picture(*small), Picture(*Board())) << shape.name;
    }
}

TEST(CanvasClipping, HugeCoordinatesCostOnlyTheVisiblePart) {
    const std::string red = Picture(*[] {
        auto b = Board();
        b->Canvas().FillRect(Rect(0, 0, 12, 10));
        return b;
    }());
    auto b = Board();
    TCanvas& c = b->Canvas();
    // The box is 2^32 - 1 pixels wide, more than an int can hold. The board lies deep inside this
    // shape and the next two, so only the brush may show and no outline.
    c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Picture(*b), red);
    c.Ellipse(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    EXPECT_EQ(Picture(*b), red);
    // The apex is at (INT_MAX, 0) and the opposite side at INT_MIN. At the board's columns the
    // triangle still extends about 2^30 rows up and down, so the board is well within it.
    c.Polygon({{INT_MIN, INT_MIN}, {INT_MAX, 0}, {INT_MIN, INT_MAX}});
    EXPECT_EQ(Picture(*b), red);

    auto line = Board(), reference = Board();
    line->Canvas().MoveTo(INT_MIN, INT_MIN);
    line->Canvas().LineTo(INT_MAX, INT_MAX);
    line->Canvas().MoveTo(INT_MIN, 7);
    line->Canvas().LineTo(INT_MAX, 7);
    line->Canvas().Pen.Width = 5;
    // Along this line x + y is INT_MAX + INT_MIN + 8 = 7, so it crosses the board diagonally.
    line->Canvas().MoveTo(INT_MAX, INT_MIN + 8);
    line->Canvas().LineTo(INT_MIN + 8, INT_MAX);
    // The reference lines have the same slopes and pass through the same points with small
    // coordinates. They are drawn in the same order and with the same widths.
    reference->Canvas().MoveTo(-100, -100);
    reference->Canvas().LineTo(100, 100);
    reference->Canvas().MoveTo(-100, 7);
    reference->Canvas().LineTo(100, 7);
    reference->Canvas().Pen.Width = 5;
    reference->Canvas().MoveTo(100, -93);  // x + y = 7 like the huge one
    reference->Canvas().LineTo(-93, 100);
    EXPECT_EQ(Picture(*line), Picture(*reference));

    auto wide = Board();
    // Half of this width is about 2^30, so the line along row 0 covers the whole board. The corner
    // (11, 9) is the board pixel farthest from its start row and column.
    wide->Canvas().Pen.Width = INT_MAX;
    wide->Canvas().MoveTo(INT_MIN, 0);
    wide->Canvas().LineTo(INT_MAX, 0);
    EXPECT_EQ(wide->PixelColor(11, 9), clBlack);
}

TEST(CanvasFill, FillRectFrameRectAndPixels) {
    auto b = Board(8, 5);
    TCanvas& c = b->Canvas();
    // Only columns 0 to 2 of rows 3 and 4 are on the board; the rest is cut off.
    c.FillRect(Rect(-3, 3, 3, 9));
    c.FillRect(Rect(6, 0, 4, 2));  // swapped corners fill nothing
    c.Brush.Color = clBlack;
    // The frame is one pixel wide and takes the brush colour, not the pen's. Its interior stays as
    // it was.
    c.FrameRect(Rect(4, 0, 8, 3));
    c.SetPixel(5, 1, clLime);
    c.SetPixel(-1, 0, clBlack);
    c.SetPixel(8, 0, clBlack);
    // A clear brush turns both calls below into no-ops, although they span the entire board.
    c.Brush.Style = TBrushStyle::bsClear;
    c.FillRect(Rect(0, 0, 8, 5));
    c.FrameRect(Rect(0, 0, 8, 5));
    EXPECT_EQ(Picture(*b), Pic({"....####", "....#g.#", "....####", "ooo.....", "ooo....."}));
    // Reading outside the bitmap returns clNone. Row 5 is the first one below the board, so the
    // limit itself is covered.
    EXPECT_EQ(c.Pixel(-1, 0), clNone);
    EXPECT_EQ(c.Pixel(0, 5), clNone);
}

TEST(CanvasChange, NotifiesOncePerDrawingThatReachesAPixel) {
    auto b = Board();
    TCanvas& c = b->Canvas();
    int canvasChanges = 0, bitmapChanges = 0;
    // The canvas passes itself as the sender, and its own handler does not replace the bitmap's:
    // both counters must rise together.
    c.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &c);
        ++canvasChanges;
    };
    b->OnChange = [&](TObject*) { ++bitmapChanges; };
    c.Ellipse(1, 1, 8, 8);
    // The line and the rectangle lie entirely off the board on opposite sides, so the ellipse
    // alone accounts for the single notification.
    c.MoveTo(20, 20);
    c.LineTo(30, 30);  // entirely outside
    c.Rectangle(-9, -9, -2, -2);
    EXPECT_EQ(canvasChanges, 1);
    EXPECT_EQ(bitmapChanges, 1);
    EXPECT_TRUE(b->Modified());
}

TEST(CanvasChange, EmptyBitmapIgnoresEverything) {
    TBitmap empty;
    // The source has real pixels, so the blits can fail to paint only because the destination is
    // empty.
    TBitmap source(2, 2);
    TCanvas& c = empty.Canvas();
    int changes = 0;
    c.OnChange = [&](TObject*) { ++changes; };
    c.Pen.Width = 9;
    c.MoveTo(0, 0);
    c.LineTo(5, 5);
    c.Rectangle(0, 0, 5, 5);
    c.Ellipse(0, 0, 5, 5);
    c.Polygon({{0, 0}, {3, 3}, {0, 3}});
    c.FillRect(Rect(0, 0, 5, 5));
    c.SetPixel(0, 0, clBlack);
    c.StretchBlt(Rect(0, 0, 5, 5), source, Rect(0, 0, 2, 2), cmSrcCopy);
    c.Draw(0, 0, source);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(c.Pixel(0, 0), clNone);
}

}  // namespace
