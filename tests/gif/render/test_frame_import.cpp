// Frames filled from bitmaps, icons, metafiles, picture containers and other
// frames; frames copied into bitmaps; the bitmap colour-table import.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_import.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/metafile.h"
#include "platform/picture.h"
#include "platform/stream.h"

namespace {

using platform::RGB;
using platform::TBitmap;
using platform::TColor;
using platform::TPixelFormat;

constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
// Each component of all six colours is a multiple of 51, so they lie on the 6x6x6 web-safe grid.
// The reduction test relies on this: it expects the colours back unchanged.
constexpr TColor kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kTeal = RGB(51, 102, 153);

// Reads by position up to EntryCount, so a comparison covers the order of the table and its unused
// entries as well as the colours in use.
std::vector<TColor> TableColors(gif::TGIFColorMap& table) {
    std::vector<TColor> colors;
    for (int i = 0; i < table.EntryCount(); ++i) colors.push_back(table.ColorAt(i));
    return colors;
}

std::vector<int> Row(gif::TGIFSubImage& frame, int y) {
    std::vector<int> row;
    for (int x = 0; x < frame.ImageWidth(); ++x) row.push_back(frame.PixelAt(x, y));
    return row;
}

// Goes from pixel to index to local table entry. Two indexes can hold the same colour, so tests
// that care about the transparent entry compare PixelAt values instead.
TColor ColorOf(gif::TGIFSubImage& frame, int x, int y) { return frame.LocalColorMap().ColorAt(frame.PixelAt(x, y)); }

// A bitmap (24-bit unless said) painted row by row.
std::unique_ptr<TBitmap> Painted(const std::vector<std::vector<TColor>>& rows,
                                 TPixelFormat format = TPixelFormat::pf24bit) {
    // The width comes from the first row, so there must be at least one row. A shorter later row
    // leaves the rest of its pixels unpainted.
    auto bitmap = std::make_unique<TBitmap>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), format);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            bitmap->Canvas().SetPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
    return bitmap;
}

// Returns an owning handle. Calls of the form SetPalette(Palette(c).get()) keep it only until the
// end of that statement.
platform::UniquePalette Palette(const std::vector<TColor>& colors) {
    std::vector<platform::TPaletteEntry> entries;
    for (TColor c : colors)
        entries.push_back({static_cast<std::uint8_t>(platform::GetRValue(c)),
                           static_cast<std::uint8_t>(platform::GetGValue(c)),
                           static_cast<std::uint8_t>(platform::GetBValue(c)), 0});
    return platform::CreatePalette(entries);
}

// Copies whole rows, padding included, so a before-and-after comparison notices a change anywhere
// in the pixel store. The cast widens the product before it is multiplied out.
std::vector<std::uint8_t> Bytes(const TBitmap& bitmap) {
    return {bitmap.Bits(), bitmap.Bits() + static_cast<std::ptrdiff_t>(bitmap.RowBytes()) * bitmap.Height()};
}

// Records progress calls as short strings such as "run 46", so that a test can compare the entire
// sequence at once. The arguments that should be the same in every call are checked inside the
// handler.
struct ProgressLog {
    std::vector<std::string> calls;
    // The handler keeps the addresses of this log and of the frame, so both must be alive whenever
    // the image reports progress.
    void Attach(gif::TGIFImage& image, const gif::TGIFSubImage& frame) {
        image.OnProgress = [this, &frame](platform::TObject* sender, platform::TProgressStage stage,
                                          std::uint8_t percent, bool redraw, const platform::TRect& r,
                                          const std::string& message) {
            EXPECT_EQ(sender, &frame);
            EXPECT_EQ(r, (platform::TRect{0, 0, 0, 0}));
            EXPECT_EQ(message, "Converting...");
            // The redraw flag must be false for the start and running stages; its value at the end
            // is left open.
            if (stage != platform::TProgressStage::psEnding) {
                EXPECT_FALSE(redraw);
            }
            const char* s = stage == platform::TProgressStage::psStarting  ? "start"
                            : stage == platform::TProgressStage::psRunning ? "run"
                                                                           : "end";
            calls.push_back(std::string(s) + " " + std::to_string(percent));
        };
    }
};

// The frame is built with the address of the image, so the image has to be declared first. Members
// are destroyed in reverse order, which also lets the frame go before its owner.
struct FrameImport : ::testing::Test {
    gif::TGIFImage image;
    gif::TGIFSubImage frame{&image};
};

// ---- Indexed bitmaps

TEST_F(FrameImport, IndexedBitmapsAreTakenIndexForIndex) {
    struct Case {
        const char* name;
        TPixelFormat format;
        int width;
        std::vector<std::uint8_t> rowBytes;
        std::vector<int> want;
    };
    // The leftmost pixel sits in the highest bits. 0x12 0x3F splits into the nibbles 1, 2, 3, 15;
    // 0xA0 is 10100000, which marks x = 0 and x = 2. With ten 1-bit pixels, x = 9 is the second
    // bit of the second byte, hence 0x40.
    const Case cases[] = {
        {"4-bit", TPixelFormat::pf4bit, 4, {0x12, 0x3F}, {1, 2, 3, 15}},
        {"1-bit", TPixelFormat::pf1bit, 8, {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"1-bit, second byte", TPixelFormat::pf1bit, 10, {0x00, 0x40}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"8-bit", TPixelFormat::pf8bit, 3, {7, 0, 255}, {7, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap(c.width, 2, c.format);
        std::memcpy(bitmap.ScanLine(0), c.rowBytes.data(), c.rowBytes.size());
        // Taken before the import, so that the same snapshot can prove both that the cached copy
        // is exact and that the source did not change.
        const std::vector<std::uint8_t> before = Bytes(bitmap);
        // The import sets the size from the bitmap but must leave the position alone; a value
        // other than zero makes a reset visible.
        frame.SetImageLeft(5);
        frame.Assign(&bitmap);

        EXPECT_EQ(frame.ImageWidth(), c.width);
        EXPECT_EQ(frame.ImageHeight(), 2);
        EXPECT_EQ(frame.ImageLeft(), 5) << "place is kept";
        EXPECT_EQ(Row(frame, 0), c.want);
        // The table is the bitmap's whole colour table, used or not.
        std::vector<TColor> want;
        for (int i = 0; i < bitmap.Palette()->Count(); ++i) want.push_back(bitmap.PixelValueToColor(i));
        EXPECT_EQ(TableColors(frame.LocalColorMap()), want);
        // The cache holds a copy of what was read; the source is untouched.
        gif::TGIFSubImage::BitmapRef cached = frame.CachedBitmap();
        ASSERT_NE(cached, nullptr);
        EXPECT_NE(cached.get(), &bitmap);
        EXPECT_EQ(cached->PixelFormat(), c.format);
        EXPECT_EQ(Bytes(*cached), before);
        EXPECT_EQ(Bytes(bitmap), before);
        EXPECT_TRUE(frame.MaskPending());
        EXPECT_FALSE(frame.IsTransparent());
    }
}

TEST_F(FrameImport, EmptyBitmapGivesEmptyFrame) {
    // Filling the frame first gives the empty bitmap something to clear; on a fresh frame the
    // checks below would prove nothing. The painted bitmap is a temporary that ends with this
    // statement, and the frame must not need it afterwards.
    frame.Assign(Painted({{kRed}}).get());
    TBitmap empty;
    frame.Assign(&empty);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.ImageWidth(), 0);
    EXPECT_EQ(frame.LocalColorMap().EntryCount(), 0);
    EXPECT_FALSE(frame.HasCachedBitmap());
}

// ---- True colour

TEST_F(FrameImport, TrueColorTableInOrderOfFirstAppearance) {
    // With rdNone the table is built from the pixel colours themselves, and the cached bitmap
    // stays 24-bit instead of becoming an 8-bit reduced one.
    image.ReductionMethod = gif::rdNone;
    // Row 1 cycles through more colours than the recent-colour cache holds,
    // then repeats them in another order.
    std::vector<TColor> row1;
    // Twelve distinct colours, from (0, 255, 1) for i = 0 to (110, 178, 34) for i = 11. None of
    // them occurs in row 0.
    for (int i = 0; i < 12; ++i) row1.push_back(RGB(10 * i, 255 - 7 * i, 3 * i + 1));
    // Repeats the colours 11, 9, 7, 5, 3 and 1, so that a lookup has to find entries made at
    // different distances back. With the red pixel that follows, the row is 12 + 6 + 1 = 19 pixels
    // wide.
    for (int i = 11; i >= 0; i -= 2) row1.push_back(row1[static_cast<std::size_t>(i)]);
    row1.push_back(kRed);
    std::vector<TColor> row0 = {kRed, kGreen, kRed, kBlue};
    // Both rows need the same width; the padding is blue, which row 0 already contains, so it adds
    // no table entry.
    row0.resize(row1.size(), kBlue);
    std::unique_ptr<TBitmap> owned = Painted({row0, row1});
    TBitmap& bitmap = *owned;
    frame.Assign(&bitmap);

    const std::vector<int> first = Row(frame, 0);
    EXPECT_EQ((std::vector<int>(first.begin(), first.begin() + 4)), (std::vector<int>{0, 1, 0, 2}));
    // Rebuilds the expected table independently of the import. emplace succeeds only for a colour
    // not met before, and the size of order at that moment is its index: red 0, green 1, blue 2,
    // then the twelve colours of row 1 as 3 to 14.
    std::map<TColor, int> firstSeen;
    std::vector<TColor> order;
    for (const auto* row : {&row0, &row1})
        for (TColor c : *row)
            if (firstSeen.emplace(c, static_cast<int>(order.size())).second) order.push_back(c);
    EXPECT_EQ(TableColors(frame.LocalColorMap()), order);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < frame.ImageWidth(); ++x)
            EXPECT_EQ(frame.PixelAt(x, y), firstSeen[bitmap.PixelColor(x, y)]) << "x " << x << " y " << y;
    EXPECT_EQ(frame.CachedBitmap()->PixelFormat(), TPixelFormat::pf24bit);
}

TEST_F(FrameImport, TrueColorOverflowEndsProgressAtZero) {
    image.ReductionMethod = gif::rdNone;
    ProgressLog log;
    log.Attach(image, frame);
    std::vector<TColor> row;
    // Makes 257 distinct colours: i = 0 to 255 give (i, 0, 200), and i = 256 gives (0, 1, 200).
    // The last one is the first that no longer fits in 256 entries.
    for (int i = 0; i < 257; ++i) row.push_back(RGB(i & 0xFF, i >> 8, 200));
    std::unique_ptr<TBitmap> owned = Painted({row});
    TBitmap& bitmap = *owned;
    try {
        frame.Assign(&bitmap);
        // FAIL returns from the test at once, so the checks after the try block run only when the
        // expected exception was thrown.
        FAIL() << "no overflow";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    // The single row fails after its own progress call. The ending call still has to come, with 0
    // instead of 100, so that a listener can tell a broken import from a finished one.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0", "run 0", "end 0"}));
    // What was imported before the failure keeps its true colours.
    ASSERT_EQ(frame.LocalColorMap().EntryCount(), 256);
    EXPECT_EQ(frame.LocalColorMap().ColorAt(0), RGB(0, 0, 200));
    EXPECT_EQ(frame.LocalColorMap().ColorAt(255), RGB(255, 0, 200));
}

TEST_F(FrameImport, ProgressEvery32RowsRoundedToNearest) {
    ProgressLog log;
    log.Attach(image, frame);
    TBitmap bitmap(3, 70, TPixelFormat::pf8bit);
    frame.Assign(&bitmap);
    // Rows 0, 32 and 64 of 70 report: 32 * 100 / 70 = 45.7 gives 46, and 64 * 100 / 70 = 91.4
    // gives 91. The end reports 100 although row 70 is no multiple of 32.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0", "run 0", "run 46", "run 91", "end 100"}));
}

// ---- Reduction

TEST_F(FrameImport, ReducedBitmapLeavesCallersBitmapAsItWas) {
    // The reduction method is not set here, so this test also fixes what a default image does with
    // true-colour input.
    const std::vector<TColor> colors = {kRed, kGreen, kBlue, kWhite, kTeal};
    for (TPixelFormat format : {TPixelFormat::pfDevice, TPixelFormat::pf15bit, TPixelFormat::pf16bit,
                                TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::unique_ptr<TBitmap> owned = Painted({colors}, format);
        TBitmap& bitmap = *owned;
        // Taken after painting, in the format under test, since formats with fewer bits store
        // rounded colours.
        const std::vector<std::uint8_t> before = Bytes(bitmap);
        frame.Assign(&bitmap);

        EXPECT_EQ(bitmap.PixelFormat(), format);
        EXPECT_EQ(Bytes(bitmap), before);
        gif::TGIFSubImage::BitmapRef cached = frame.CachedBitmap();
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->PixelFormat(), TPixelFormat::pf8bit);
        // The full web-safe table of the reduction, unused entries included.
        ASSERT_EQ(frame.LocalColorMap().EntryCount(), 256);
        // Red counts in steps of 36 on the six-level grid, so full red is entry 36 * 5 = 180, and
        // white is the last of the 216 grid colours, entry 215.
        EXPECT_EQ(frame.LocalColorMap().ColorAt(36 * 5), kRed);
        EXPECT_EQ(frame.LocalColorMap().ColorAt(215), kWhite);
        // The result must be the exact table colour even for formats that lose precision. Teal's
        // components do not fit exactly into 5 bits, for example, but the nearest grid colour is
        // still teal.
        for (int x = 0; x < 5; ++x) EXPECT_EQ(ColorOf(frame, x, 0), colors[static_cast<std::size_t>(x)]) << x;
    }
}

TEST_F(FrameImport, UnusableReductionFailsOnFirstRow) {
    // The cast produces a value that selects no usable reduction. The import does not reject it up
    // front; the error appears when the first scan line is read.
    image.ReductionMethod = static_cast<gif::TReductionMethod>(42);
    ProgressLog log;
    log.Attach(image, frame);
    std::unique_ptr<TBitmap> owned = Painted({{kRed, kGreen}});
    TBitmap& bitmap = *owned;
    try {
        frame.Assign(&bitmap);
        FAIL();
    } catch (const platform::EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
    // As with the table overflow, a failed import must close its progress at 0.
    EXPECT_EQ(log.calls.back(), "end 0");
}

TEST_F(FrameImport, OversizedBitmapRefusedBeforeTheFrameChanges) {
    // Gives the frame known contents, so that the checks at the end can show the refusal came
    // before anything was overwritten.
    frame.Assign(Painted({{kRed, kGreen}}).get());
    // GIF stores dimensions in 16 bits, so the limit is 65535 and 70000 is too wide. One bit per
    // pixel keeps the bitmap small.
    TBitmap wide(70000, 1, TPixelFormat::pf1bit);
    try {
        frame.Assign(&wide);
        FAIL();
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
    EXPECT_EQ(frame.ImageWidth(), 2);
    EXPECT_EQ(ColorOf(frame, 1, 0), kGreen);
}

// ---- Transparency

TEST_F(FrameImport, MaskedBitmapAddsBlackTransparentEntryAtTheEnd) {
    std::unique_ptr<TBitmap> owned = Painted({{kRed, kRed, kGreen, kBlue}, {kWhite, kRed, kGreen, kTeal}});
    TBitmap& bitmap = *owned;
    bitmap.SetTransparent(true);
    // Teal occurs once, at (3, 1), so exactly one pixel should turn transparent.
    bitmap.SetTransparentColor(kTeal);
    frame.Assign(&bitmap);

    // Sorted by use (red 3, green 2, then the singles), black appended.
    const std::vector<TColor> table = TableColors(frame.LocalColorMap());
    // Five painted colours plus the added black one. Unlike the opaque reduction, which keeps all
    // 256 entries, a masked import leaves only the used colours, which makes room for the extra
    // entry.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0], kRed);
    EXPECT_EQ(table[1], kGreen);
    EXPECT_EQ(table[5], kBlack);
    ASSERT_NE(frame.ControlExtension(), nullptr);
    // The import itself created the control extension; the frame had none before.
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 1);
    EXPECT_TRUE(frame.IsTransparent());
    EXPECT_TRUE(frame.ControlExtension()->HasTransparency());
    EXPECT_EQ(frame.ControlExtension()->TransparentIndex(), 5);
    // The pixel moves from the teal entry to the added one. Teal still counts among the six
    // entries, although no pixel uses it now.
    EXPECT_EQ(frame.PixelAt(3, 1), 5);
    EXPECT_EQ(ColorOf(frame, 0, 1), kWhite);
    EXPECT_EQ(ColorOf(frame, 3, 0), kBlue);
    // The import must not clear the caller's transparent flag or convert the caller's bitmap while
    // it works out the mask.
    EXPECT_TRUE(bitmap.Transparent());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
}

TEST_F(FrameImport, MaskWithoutRoomOrWithoutMarksLeavesFrameOpaque) {
    // A full table: 256 colours, every one used.
    std::vector<TColor> colors;
    for (int i = 0; i < 256; ++i) colors.push_back(RGB(i, 255 - i, i / 2));
    TBitmap full(16, 16, TPixelFormat::pf8bit);
    full.SetPalette(Palette(colors).get());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) full.ScanLine(y)[x] = static_cast<std::uint8_t>(16 * y + x);
    full.SetTransparent(true);
    // Pixel (0, 0) has this colour, so there is something to mark, but a 257th entry is
    // impossible. The import has to give up transparency without an error and without leaving a
    // control extension behind.
    full.SetTransparentColor(colors[0]);
    frame.Assign(&full);
    EXPECT_EQ(frame.LocalColorMap().EntryCount(), 256);
    EXPECT_FALSE(frame.IsTransparent());
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);

    // A transparent colour that no pixel has: the added entry goes again.
    std::unique_ptr<TBitmap> owned = Painted({{kRed, kGreen, kRed}});
    TBitmap& bitmap = *owned;
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(kTeal);
    frame.Assign(&bitmap);
    // Red precedes green both by use, two pixels against one, and by position. A leftover black
    // entry would show up here as a third colour.
    EXPECT_EQ(TableColors(frame.LocalColorMap()), (std::vector<TColor>{kRed, kGreen}));
    EXPECT_FALSE(frame.IsTransparent());
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
}

TEST_F(FrameImport, GivenMaskStaysIntact) {
    frame.Assign(Painted({{kRed, kGreen, kBlue}}).get());
    TBitmap mask(3, 1, TPixelFormat::pf1bit);
    // 0x20 is 00100000, the third bit from the left. Set bits mean transparent.
    mask.ScanLine(0)[0] = 0x20;  // x = 2
    const std::vector<std::uint8_t> before = Bytes(mask);
    // Applies a mask directly to a frame that is already filled, the step for which the other
    // tests go through Assign.
    gif::ApplyMaskHandle(frame, &mask);
    EXPECT_EQ(mask.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(Bytes(mask), before);
    ASSERT_TRUE(frame.IsTransparent());
    EXPECT_EQ(frame.PixelAt(2, 0), frame.ControlExtension()->TransparentIndex());
    EXPECT_NE(frame.PixelAt(1, 0), frame.ControlExtension()->TransparentIndex());

    // A mask smaller than the frame marks only what it covers.
    frame.Assign(Painted({{kRed, kGreen, kBlue}, {kRed, kGreen, kBlue}}).get());
    TBitmap small(1, 1, TPixelFormat::pf8bit);
    // In an 8-bit mask a nonzero pixel marks transparency, just as a set bit does in a 1-bit one.
    small.ScanLine(0)[0] = 1;
    gif::ApplyMaskHandle(frame, &small);
    ASSERT_TRUE(frame.IsTransparent());
    const int t = frame.ControlExtension()->TransparentIndex();
    EXPECT_EQ(frame.PixelAt(0, 0), t);
    // Row 1 lies outside the 1x1 mask. It must keep its index, and the import must not read mask
    // rows that do not exist.
    EXPECT_NE(frame.PixelAt(0, 1), t);
    // A null mask is accepted; the call only has to return without throwing.
    gif::ApplyMaskHandle(frame, nullptr);
}

// A 24-bit icon: colour rows and AND mask rows, both stored bottom-up.
std::unique_ptr<platform::TIcon> MakeIcon(const std::vector<std::vector<TColor>>& rows,
                                          const std::vector<std::uint8_t>& maskRows) {
    // Builds an icon file in memory: 6 bytes of header, a 16-byte directory entry, a 40-byte
    // bitmap header, then colour rows and mask rows. For 4x2 pixels the rows take 12 and 4 bytes,
    // so size is 40 + 16 * 2 = 72 and the file has 94 bytes.
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    const int xorRow = platform::DibRowBytes(w, 24), andRow = platform::DibRowBytes(w, 1);
    const int size = 40 + (xorRow + andRow) * h;
    std::vector<std::uint8_t> d(22 + static_cast<std::size_t>(size), 0);
    // Icon files are little-endian, so the lowest byte goes first.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    d[2] = 1;  // icon
    d[4] = 1;  // one image
    // Width and height have one byte each in the directory entry, so the helper is limited to
    // small icons.
    d[6] = static_cast<std::uint8_t>(w);
    d[7] = static_cast<std::uint8_t>(h);
    put32(6 + 8, static_cast<std::uint32_t>(size));
    // Offset of the image data: 6 bytes of header plus one 16-byte directory entry.
    put32(6 + 12, 22);
    put32(22, 40);
    put32(26, static_cast<std::uint32_t>(w));
    // The bitmap header of an icon counts the colour rows and the mask rows together, so its
    // height is twice that of the picture.
    put32(30, static_cast<std::uint32_t>(2 * h));
    d[34] = 1;   // planes
    d[36] = 24;  // bits
    // 22 + 40, the first byte after the bitmap header. Both loops below advance the same offset by
    // whole rows, so the mask starts right behind the colour rows and padding bytes stay zero.
    std::size_t at = 62;
    for (int y = h - 1; y >= 0; --y, at += static_cast<std::size_t>(xorRow))
        for (int x = 0; x < w; ++x) {
            const TColor c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // 24-bit pixels are stored blue, green, red.
            d[at + 3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(platform::GetBValue(c));
            d[at + 3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(platform::GetGValue(c));
            d[at + 3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(platform::GetRValue(c));
        }
    // Writes one mask byte per row, so the icon can be at most 8 pixels wide; the rest of each row
    // stays zero, meaning opaque.
    for (int y = h - 1; y >= 0; --y, at += static_cast<std::size_t>(andRow))
        d[at] = maskRows[static_cast<std::size_t>(y)];
    platform::TMemoryStream stream(d);
    auto icon = std::make_unique<platform::TIcon>();
    icon->LoadFromStream(stream);
    return icon;
}

TEST_F(FrameImport, IconIsTransparentWhereItsMaskSaysSo) {
    // Mask 0x10 marks x = 3 in row 0, and 0x80 marks x = 0 in row 1. Both pixels are blue, while
    // the blue pixel at (3, 1) is unmarked and must stay visible, so transparency cannot be
    // decided by colour.
    std::unique_ptr<platform::TIcon> icon =
        MakeIcon({{kRed, kRed, kGreen, kBlue}, {kBlue, kRed, kGreen, kBlue}}, {0x10, 0x80});
    frame.Assign(icon.get());
    ASSERT_EQ(frame.ImageWidth(), 4);
    ASSERT_TRUE(frame.IsTransparent());
    const int t = frame.ControlExtension()->TransparentIndex();
    EXPECT_EQ(frame.LocalColorMap().ColorAt(t), kBlack);
    EXPECT_EQ(frame.PixelAt(3, 0), t);
    EXPECT_EQ(frame.PixelAt(0, 1), t);
    EXPECT_EQ(ColorOf(frame, 0, 0), kRed);
    EXPECT_EQ(ColorOf(frame, 2, 1), kGreen);
    EXPECT_EQ(ColorOf(frame, 3, 1), kBlue);
}

TEST_F(FrameImport, MetafileIsTransparentWhereItDidNotPaint) {
    platform::TMetafile metafile(4, 2);
    metafile.Brush.Color = kRed;
    // The right and bottom edges are exclusive: this paints x = 0 and 1 in both rows. Together
    // with the black pixel at (3, 1), it leaves (2, 0), (3, 0) and (2, 1) unpainted.
    metafile.FillRect({0, 0, 2, 2});
    metafile.SetPixel(3, 1, kBlack);
    frame.Assign(&metafile);
    ASSERT_TRUE(frame.IsTransparent());
    const int t = frame.ControlExtension()->TransparentIndex();
    // The first two expected values come from the frame itself, so this line checks only that they
    // match each other; their colour is checked at (1, 1) below.
    EXPECT_EQ(Row(frame, 0), (std::vector<int>{frame.PixelAt(0, 0), frame.PixelAt(0, 0), t, t}));
    EXPECT_EQ(ColorOf(frame, 1, 1), kRed);
    EXPECT_EQ(frame.PixelAt(2, 1), t);
    // Compares indexes, because a black transparent entry, as the icon test has, would look the
    // same as painted black by colour.
    EXPECT_NE(frame.PixelAt(3, 1), t) << "painted black is not transparent";
    EXPECT_EQ(ColorOf(frame, 3, 1), kBlack);
}

// ---- Other sources

// A graphic that draws but cannot be converted: the import falls back to
// drawing it.
class TSolidGraphic : public platform::TGraphic {
public:
    // Fills the whole rectangle it is given, so a frame made by drawing this graphic has no
    // unpainted pixels and must come out opaque.
    void Draw(platform::TCanvas& canvas, const platform::TRect& rect) override {
        canvas.Brush.Color = kBlue;
        canvas.FillRect(rect);
    }
    bool Empty() const override { return false; }
    int Width() const override { return 3; }
    int Height() const override { return 2; }
    // The size is fixed at 3x2 and requests to change it are ignored, so the import has to take
    // the size as the graphic reports it.
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(platform::TStream&) override {}
    void SaveToStream(platform::TStream&) override {}
};

TEST_F(FrameImport, OtherSources) {
    TSolidGraphic solid;
    frame.Assign(&solid);
    EXPECT_EQ(frame.ImageWidth(), 3);
    EXPECT_EQ(ColorOf(frame, 2, 1), kBlue);
    EXPECT_FALSE(frame.IsTransparent());

    // A picture is imported through the graphic it holds, here a bitmap of two pixels.
    platform::TPicture picture;
    picture.Bitmap().Assign(Painted({{kGreen, kRed}}).get());
    frame.Assign(&picture);
    EXPECT_EQ(frame.ImageWidth(), 2);
    EXPECT_EQ(ColorOf(frame, 1, 0), kRed);
    platform::TPicture none;
    // The frame still holds the two-pixel picture at this point, so a picture without a graphic
    // has to clear it.
    frame.Assign(&none);
    EXPECT_TRUE(frame.IsEmpty());

    // Refills the frame, so that the failed assignment below has contents it could damage.
    frame.Assign(&picture);
    platform::TPersistent unsupported;
    try {
        frame.Assign(&unsupported);
        FAIL();
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TPersistent to a TGIFSubImage");
    }
    EXPECT_EQ(frame.ImageWidth(), 2) << "an unsupported source leaves the frame";

    // Without an owner image there are no settings to import with.
    gif::TGIFSubImage orphan(nullptr);
    EXPECT_THROW(orphan.Assign(&picture.Bitmap()), platform::EConvertError);
}

TEST_F(FrameImport, ColorTableOfBitmap) {
    gif::TGIFLocalColorMap table(nullptr);
    struct Case {
        const char* name;
        TPixelFormat format;
        std::vector<TColor> palette;  // empty: none
        std::vector<TColor> want;
    };
    // A 4-bit bitmap can address 16 colours, so a palette of twenty must be cut to sixteen
    // entries.
    std::vector<TColor> twenty(20, kRed), sixteen(16, kRed);
    const Case cases[] = {
        {"8-bit, 3 entries", TPixelFormat::pf8bit, {kRed, kGreen, kBlue}, {kRed, kGreen, kBlue}},
        {"8-bit, none", TPixelFormat::pf8bit, {}, std::vector<TColor>(256, kBlack)},
        {"1-bit, none", TPixelFormat::pf1bit, {}, {kBlack, kWhite}},
        {"4-bit, too many", TPixelFormat::pf4bit, twenty, sixteen},
        {"24-bit", TPixelFormat::pf24bit, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap(2, 1, c.format);
        bitmap.SetPalette(c.palette.empty() ? nullptr : Palette(c.palette).get());
        table.ResetTable();
        // A leftover colour that the import has to replace, not append to. The 24-bit case depends
        // on it: it expects an empty table, which an import that did nothing would not give.
        table.AppendColor(kTeal);
        table.ImportFromDIBSection(bitmap);
        EXPECT_EQ(TableColors(table), c.want);
    }
}

// ---- Frame copy and AssignTo

TEST_F(FrameImport, FrameCopyTakesExtensionsThroughTheirFileForm) {
    gif::TGIFSubImage source(&image);
    source.ApplyBounds(3, 4, 2, 2);
    source.SetInterlaced(true);
    source.LocalColorMap().AppendColor(kRed);
    source.LocalColorMap().AppendColor(kGreen);
    // Sets only (1, 1), so row 1 reads 0, 1. The bounds have to be applied first, since they give
    // the frame its rows.
    source.RowPointer(1)[1] = 1;
    auto control = std::make_unique<gif::TGIFGraphicControlExtension>(&source);
    control->SetDelayHundredths(7);
    control->SetDisposalMethod(gif::fdToBackground);
    control->SetHasTransparency(true);
    // Index 1 is the green entry, which is also the value of the pixel set above.
    control->SetTransparentIndex(1);
    source.ExtensionBlocks().Append(std::move(control));
    auto comment = std::make_unique<gif::TGIFCommentExtension>(&source);
    comment->CommentLines = {"hello"};
    source.ExtensionBlocks().Append(std::move(comment));
    source.SetCachedBitmap(std::make_shared<TBitmap>(2, 2, TPixelFormat::pf24bit));

    // The copy belongs to another, blank image. Its screen width must stay 0 although the frame
    // lies at an offset and has a size.
    gif::TGIFImage other;
    gif::TGIFSubImage copy(&other);
    copy.Assign(&source);
    EXPECT_EQ(copy.Descriptor(), source.Descriptor());
    EXPECT_EQ(other.Width(), 0) << "no screen growth";
    EXPECT_EQ(Row(copy, 1), (std::vector<int>{0, 1}));
    EXPECT_EQ(TableColors(copy.LocalColorMap()), (std::vector<TColor>{kRed, kGreen}));
    ASSERT_EQ(copy.ExtensionBlocks().ItemCount(), 2);
    gif::TGIFGraphicControlExtension* copied = copy.ControlExtension();
    ASSERT_NE(copied, nullptr);
    // The copy needs its own control extension: a separate object, the same one that stands in its
    // list, with the copy as owner frame. A shared pointer or a stale owner would tie the two
    // frames together.
    EXPECT_NE(copied, source.ControlExtension());
    EXPECT_EQ(copied, copy.ExtensionBlocks().ExtensionAt(0));
    EXPECT_EQ(copied->OwnerFrame(), &copy);
    EXPECT_EQ(copied->DelayHundredths(), 7);
    EXPECT_EQ(copied->DisposalMethod(), gif::fdToBackground);
    EXPECT_EQ(copied->TransparentIndex(), 1);
    EXPECT_TRUE(copy.IsTransparent());
    // The cast checks that the extension was rebuilt as a comment and not as some general block.
    auto* copiedComment = dynamic_cast<gif::TGIFCommentExtension*>(copy.ExtensionBlocks().ExtensionAt(1));
    ASSERT_NE(copiedComment, nullptr);
    EXPECT_EQ(copiedComment->CommentLines, std::vector<std::string>{"hello"});
    // Changing the copy's delay must not reach the source, which still has 7.
    copied->SetDelayHundredths(9);
    EXPECT_EQ(source.ControlExtension()->DelayHundredths(), 7);
    ASSERT_TRUE(copy.HasCachedBitmap());
    // Compares the pointers: the cached bitmap has to be duplicated, not shared.
    EXPECT_NE(copy.CachedBitmap(), source.CachedBitmap());
    EXPECT_EQ(copy.CachedBitmap()->Width(), 2);

    // An assignment that cleared the target before reading the source would lose everything here.
    copy.Assign(&copy);
    EXPECT_EQ(copy.ExtensionBlocks().ItemCount(), 2) << "self-assignment changes nothing";
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.ExtensionBlocks().ItemCount(), 0);
    EXPECT_EQ(copy.ControlExtension(), nullptr);
    EXPECT_EQ(copy.LocalColorMap().EntryCount(), 0);

    // An empty source copies nothing, not even its extensions.
    gif::TGIFSubImage empty(&image);
    // The empty frame carries an extension on purpose, to show that the missing pixels alone
    // decide that nothing is copied.
    empty.ExtensionBlocks().Append(std::make_unique<gif::TGIFCommentExtension>(&empty));
    // Fills the copy again, extensions included, so that the empty source has something to clear.
    copy.Assign(&source);
    copy.Assign(&empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.ExtensionBlocks().ItemCount(), 0);
}

TEST_F(FrameImport, AssignToBitmap) {
    TBitmap source(3, 1, TPixelFormat::pf8bit);
    source.SetPalette(Palette({kRed, kGreen, kBlue}).get());
    // The indexes 2, 0, 1 differ from the pixel positions, so the expected blue, red, green cannot
    // come from reading the palette in order.
    source.ScanLine(0)[0] = 2;
    source.ScanLine(0)[1] = 0;
    source.ScanLine(0)[2] = 1;
    frame.Assign(&source);
    TBitmap dest;
    dest.Assign(&frame);
    ASSERT_EQ(dest.Width(), 3);
    EXPECT_EQ(dest.PixelColor(0, 0), kBlue);
    EXPECT_EQ(dest.PixelColor(1, 0), kRed);
    EXPECT_EQ(dest.PixelColor(2, 0), kGreen);
    EXPECT_EQ(Bytes(source)[0], 2) << "the source stays as it was";

    gif::TGIFSubImage empty(&image);
    // The target still holds three pixels, so an empty frame has to empty it and not leave it as
    // it was.
    dest.Assign(&empty);
    EXPECT_TRUE(dest.Empty());

    platform::TIcon icon;
    try {
        // A frame can be copied into a bitmap but not into an icon. The error names both classes,
        // source first.
        frame.AssignTo(&icon);
        FAIL();
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFSubImage to a TIcon");
    }
}

}  // namespace
