/*
 * Tests metafiles from both sources: drawing calls recorded on a TMetafile and replayed onto
 * bitmaps, and EMF or WMF bytes loaded from a stream, a file or the clipboard. Small builders
 * produce the bytes, and Outcome turns a load into text with either the size or the error message.
 * The built files hold no drawing records, so the loading tests look at sizes, errors and whether
 * the bytes survive saving.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/metafile.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Takes 64 bits so that constants above the int range, such as 0x9AC6CDD7, pass unchanged. A
// negative int is sign-extended: -10 is stored as F6 FF FF FF.
void Put32(Bytes& b, std::int64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The header record and the end record of an enhanced metafile with the
// given inclusive bounds.
Bytes Emf(int left, int top, int right, int bottom) {
    Bytes b;
    Put32(b, 1);   // EMR_HEADER
    Put32(b, 88);  // record size
    for (int v : {left, top, right, bottom}) Put32(b, v);
    for (int i = 0; i < 4; ++i) Put32(b, 0);  // frame
    Put32(b, 0x464D4520);
    Put32(b, 0x10000);
    // 108 bytes in all; this must agree with the header padded to 88 bytes and the 20-byte end
    // record below.
    Put32(b, 88 + 20);  // file size
    Put32(b, 2);        // records
    while (b.size() < 88) b.push_back(0);
    Put32(b, 14);  // EMR_EOF
    Put32(b, 20);
    Put32(b, 0);
    Put32(b, 16);
    // The end record repeats its own size as its last value.
    Put32(b, 20);
    return b;
}

// A placeable metafile header with a minimal metafile header after it.
Bytes PlaceableWmf(int left, int top, int right, int bottom, int inch, bool goodChecksum = true) {
    Bytes b;
    Put32(b, 0x9AC6CDD7);
    Put16(b, 0);
    for (int v : {left, top, right, bottom}) Put16(b, v);
    Put16(b, inch);
    Put32(b, 0);
    int sum = 0;
    // XOR of the ten 16-bit words in bytes 0 to 19, low byte first. It has to run after all those
    // fields are written and before the checksum itself is appended.
    for (std::size_t i = 0; i < 20; i += 2) sum ^= b[i] | (b[i + 1] << 8);
    // Flipping one bit is enough to make the stored checksum differ from the computed one.
    Put16(b, goodChecksum ? sum : sum ^ 1);
    // The plain header starts at byte 22 and is padded to 18 bytes, for a total of 40.
    for (int v : {1, 9, 0x300}) Put16(b, v);
    while (b.size() < 22 + 18) b.push_back(0);
    return b;
}

// Works on its own copy. The callers pass an n below the full size, so resize cuts the data and
// never pads it.
Bytes Prefix(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

std::unique_ptr<TBitmap> Filled(int w, int h, TColor colour) {
    auto b = std::make_unique<TBitmap>(w, h, TPixelFormat::pf24bit);
    b->Canvas().Brush.Color = colour;
    b->Canvas().FillRect(TRect{0, 0, w, h});
    return b;
}

// Only EInvalidGraphic becomes text, so a load that fails with another exception type fails the
// test instead of matching a row.
std::string Outcome(const Bytes& data) {
    try {
        TMetafile m;
        TReadOnlyMemoryStream s(data.data(), data.size());
        m.LoadFromStream(s);
        return "ok " + std::to_string(m.Width()) + "x" + std::to_string(m.Height());
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
}

}  // namespace

// Drawn on white and on black, painted pixels agree and untouched ones keep
// the background: what frame import uses to find the transparent part.
TEST(Metafile, ReplaysRecordingAndLeavesTheRestUntouched) {
    TMetafile m(10, 8);
    m.Brush.Color = clRed;
    m.Pen.Color = clBlue;
    m.Rectangle(2, 2, 6, 5);
    m.SetPixel(9, 7, clYellow);
    // Rectangle and SetPixel count as one command each; setting the brush and pen colours adds
    // none.
    EXPECT_EQ(m.CommandCount(), 2);
    EXPECT_TRUE(m.Transparent());

    auto white = Filled(10, 8, clWhite);
    auto black = Filled(10, 8, clBlack);
    TCanvas& canvas = white->Canvas();
    // Green differs from the recorded blue pen, so a replay that left its own pen behind would
    // show up below.
    canvas.Pen.Color = clGreen;
    canvas.MoveTo(1, 1);
    canvas.Draw(0, 0, m);
    black->Canvas().Draw(0, 0, m);
    EXPECT_EQ(canvas.Pen.Color, clGreen) << "the canvas's pen comes back";
    EXPECT_EQ(canvas.PenPos(), Point(1, 1));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // Right and bottom edges are exclusive: Rectangle(2, 2, 6, 5) paints x 2 to 5 and y 2
            // to 4.
            bool painted = (x >= 2 && x < 6 && y >= 2 && y < 5) || (x == 9 && y == 7);
            if (painted)
                EXPECT_EQ(white->PixelColor(x, y), black->PixelColor(x, y)) << x << "," << y;
            else
                EXPECT_TRUE(white->PixelColor(x, y) == clWhite && black->PixelColor(x, y) == clBlack) << x << "," << y;
        }
    EXPECT_EQ(white->PixelColor(2, 2), clBlue) << "outline";
    EXPECT_EQ(white->PixelColor(3, 3), clRed) << "interior";
    EXPECT_EQ(white->PixelColor(9, 7), clYellow);
}

TEST(Metafile, DrawMapsItsSizeOntoTheTargetRectangle) {
    TMetafile m(10, 10);
    m.Brush.Color = clRed;
    m.FillRect(TRect{0, 0, 5, 5});
    auto target = Filled(40, 40, clWhite);
    // A 10x10 metafile on a 20x20 target scales by 2, so the red 5x5 square covers x 10 to 19 and
    // y 20 to 29. The checks sit on both sides of those edges.
    target->Canvas().StretchDraw(TRect{10, 20, 30, 40}, m);  // twice the size, moved
    EXPECT_EQ(target->PixelColor(10, 20), clRed);
    EXPECT_EQ(target->PixelColor(19, 29), clRed);
    EXPECT_EQ(target->PixelColor(20, 29), clWhite);
    EXPECT_EQ(target->PixelColor(9, 20), clWhite);

    TMetafile empty;  // no size: draws nothing
    empty.FillRect(TRect{0, 0, 5, 5});
    EXPECT_TRUE(empty.Empty());
    target->Canvas().StretchDraw(TRect{0, 0, 40, 40}, empty);
    EXPECT_EQ(target->PixelColor(0, 0), clWhite);
}

// EMF bounds are inclusive, so 0 to 99 is 100 wide, -10 to 9 is 20, and 0 to -1 is 0. A placeable
// WMF is converted from its units per inch to 96 pixels per inch: 720 / 1440 * 96 = 48. The cut
// rows end inside a header.
TEST(Metafile, FilesAreReadForTheirSizeOnly) {
    struct Case {
        const char* name;
        Bytes data;
        std::string want;
    } cases[] = {
        {"emf", Emf(0, 0, 99, 49), "ok 100x50"},
        {"emf with offset bounds", Emf(-10, 5, 9, 5), "ok 20x1"},
        {"emf with empty bounds", Emf(0, 0, -1, -1), "ok 0x0"},
        {"placeable wmf", PlaceableWmf(0, 0, 1440, 720, 1440), "ok 96x48"},
        {"emf above the cap", Emf(0, 0, 40000, 10), "Metafile is not valid"},
        {"placeable wmf, bad checksum", PlaceableWmf(0, 0, 100, 100, 96, false), "Metafile is not valid"},
        {"placeable wmf, zero inch", PlaceableWmf(0, 0, 100, 100, 0), "Metafile is not valid"},
        {"emf header cut", Prefix(Emf(0, 0, 9, 9), 60), "Metafile is not valid"},
        {"placeable header cut", Prefix(PlaceableWmf(0, 0, 9, 9, 96), 30), "Metafile is not valid"},
        {"plain wmf without size", Bytes{1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "Metafile is not valid"},
        {"empty", {}, "Metafile is not valid"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(c.data), c.want) << c.name;

    Bytes record_size_too_big = Emf(0, 0, 9, 9);
    // Byte 4 is the low byte of the header's record size. It goes from 88 to 255, more than the
    // 108 bytes present.
    record_size_too_big[4] = 0xFF;
    EXPECT_EQ(Outcome(record_size_too_big), "Metafile is not valid");
}

TEST(Metafile, SavesLoadedBytesButNotRecordings) {
    Bytes emf = Emf(0, 0, 31, 15);
    // The upper-case extension also checks that the file kind is found without regard to case.
    auto file = testsupport::TempDir() / "drawing.EMF";
    testsupport::WriteFile(file, emf);
    TPicture picture;
    picture.LoadFromFile(file.string());
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TMetafile");
    EXPECT_EQ(picture.Width(), 32);
    TMemoryStream saved;
    picture.Graphic()->SaveToStream(saved);
    // Saving gives back the loaded bytes unchanged, not a newly built file.
    EXPECT_EQ(saved.Bytes(), emf);

    TMetafile recorded(4, 4);
    recorded.LineTo(3, 3);
    TMemoryStream out;
    // A recording has no file bytes to write, so saving throws.
    EXPECT_THROW(recorded.SaveToStream(out), EInvalidGraphicOperation);

    TMetafile copy;
    // Assign carries over the recorded commands as well as the size.
    copy.Assign(&recorded);
    EXPECT_EQ(copy.CommandCount(), 1);
    EXPECT_EQ(copy.Width(), 4);
}

TEST(Metafile, TravelsOverTheClipboardAsEnhancedMetafile) {
    // The clipboard object holds a pointer to the backend, so the backend is declared first and
    // destroyed last.
    TMemoryClipboard backend;
    TClipboard clip(&backend);
    TMetafile m;
    Bytes emf = Emf(0, 0, 7, 3);
    TReadOnlyMemoryStream in(emf.data(), emf.size());
    m.LoadFromStream(in);
    clip.Assign(m);
    EXPECT_EQ(clip.Formats(), std::vector<TClipboardFormat>{CF_ENHMETAFILE});
    TPicture picture;
    picture.LoadFromClipboard(clip);
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TMetafile");
    // Inclusive bounds 0 to 7 and 0 to 3 give 8 x 4.
    EXPECT_EQ(picture.Width(), 8);
    EXPECT_EQ(picture.Height(), 4);

    TMetafile recorded(2, 2);
    recorded.SetPixel(0, 0, clRed);
    EXPECT_THROW(clip.Assign(recorded), EInvalidGraphic) << "a recording has no clipboard form";
}
