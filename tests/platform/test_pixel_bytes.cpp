// The shared little-endian and 16-bit pixel helpers, and that the bitmap's
// pixel access, canvas and format conversion read 16-bit pixels alike.
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/little_endian.h"
#include "platform/rgb16.h"

using namespace platform;

TEST(PixelBytes, LittleEndianRoundTrip) {
    std::uint8_t bytes[4] = {};
    PutLE32(bytes, 0x12345678u);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[3], 0x12);
    EXPECT_EQ(ReadLE32(bytes), 0x12345678u);
    EXPECT_EQ(ReadLE24(bytes), 0x345678u);
    EXPECT_EQ(ReadLE16(bytes), 0x5678u);
    PutLE24(bytes, 0xFFABCDEFu);  // the top byte is not written
    EXPECT_EQ(ReadLE32(bytes), 0x12ABCDEFu);
    PutLE16(bytes + 2, 0xBEEF);
    EXPECT_EQ(ReadLE32(bytes), 0xBEEFCDEFu);
}

TEST(PixelBytes, Rgb16WidensEachChannelByItsTopBits) {
    struct Case {
        std::uint32_t value;
        bool is565;
        std::uint32_t r, g, b;
    } cases[] = {
        {0x7FFF, false, 255, 255, 255}, {0xFFFF, true, 255, 255, 255}, {0x0000, true, 0, 0, 0},
        {0x7C00, false, 255, 0, 0},     {0x03E0, false, 0, 255, 0},    {0x001F, false, 0, 0, 255},
        {0xF800, true, 255, 0, 0},      {0x07E0, true, 0, 255, 0},     {0x0020, true, 0, 4, 0},
        {0x0020, false, 0, 8, 0},       {0x8000, false, 0, 0, 0},  // the 5-5-5 top bit is no colour
    };
    for (const Case& c : cases) {
        const TRgb8 got = UnpackRgb16(c.value, c.is565);
        EXPECT_EQ(got.r, c.r) << std::hex << c.value << (c.is565 ? " 565" : " 555");
        EXPECT_EQ(got.g, c.g) << std::hex << c.value << (c.is565 ? " 565" : " 555");
        EXPECT_EQ(got.b, c.b) << std::hex << c.value << (c.is565 ? " 565" : " 555");
        const std::uint32_t colourBits = c.is565 ? 0xFFFF : 0x7FFF;
        EXPECT_EQ(PackRgb16(got.r, got.g, got.b, c.is565), c.value & colourBits);
    }
}

// A colour that each 16-bit format keeps exactly, drawn by the canvas and
// read back through the pixel, the conversion to 24 bits and the blit.
TEST(PixelBytes, SixteenBitPixelsReadTheSameEverywhere) {
    for (TPixelFormat format : {TPixelFormat::pf15bit, TPixelFormat::pf16bit}) {
        const bool is565 = format == TPixelFormat::pf16bit;
        const TRgb8 exact = UnpackRgb16(PackRgb16(200, 100, 50, is565), is565);
        const TColor colour = RGB(static_cast<int>(exact.r), static_cast<int>(exact.g), static_cast<int>(exact.b));
        TBitmap bitmap(2, 1, format);
        bitmap.Canvas().SetPixel(1, 0, colour);
        EXPECT_EQ(bitmap.PixelColor(1, 0), colour);

        TBitmap blitted(2, 1, TPixelFormat::pf24bit);
        blitted.Canvas().Draw(0, 0, bitmap);
        EXPECT_EQ(blitted.PixelColor(1, 0), colour);

        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(bitmap.PixelColor(1, 0), colour);
    }
}
