// Colours, rectangles, MulDiv and the exception texts.
#include <gtest/gtest.h>

#include <climits>

#include "platform/exceptions.h"
#include "platform/types.h"

using namespace platform;

TEST(Types, MulDivRoundsHalfAwayFromZero) {
    // Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Division by zero
    // and results outside 32 bits return -1, which a caller cannot tell from a true result of -1.
    // Only the result has to fit, not the product.
    struct Case {
        std::int32_t a, b, c, want;
    } cases[] = {
        {10, 3, 4, 8},    // 7.5
        {10, 1, 4, 3},    // 2.5
        {-10, 1, 4, -3},  // -2.5
        {10, -1, 4, -3},
        {-10, -1, 4, 3},
        {10, 1, -4, -3},
        {9, 1, 4, 2},  // 2.25
        {-9, 1, 4, -2},
        {1, 1, 0, -1},        // division by zero
        {INT_MAX, 2, 1, -1},  // overflow
        {INT_MIN, 2, 1, -1},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {100000, 100000, 1000000, 10000},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

TEST(Types, IntersectRect) {
    struct Case {
        TRect a, b, want;
        bool overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {}, false},  // right edge is exclusive
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {}, false},
        {{0, 0, 0, 10}, {0, 0, 10, 10}, {}, false},  // empty input
    };
    for (const auto& c : cases) {
        // Filled with sevens so that a missing overlap must actively clear the result to an empty
        // rectangle.
        TRect out{7, 7, 7, 7};
        EXPECT_EQ(IntersectRect(out, c.a, c.b), c.overlap);
        EXPECT_EQ(out, c.want);
    }
}

TEST(Types, ColorToRgb) {
    // Red sits in the lowest byte and blue in the third, the reverse of the usual 0xRRGGBB
    // notation.
    EXPECT_EQ(RGB(1, 2, 3), 0x030201);
    EXPECT_EQ(GetBValue(clBlue), 255);
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(192, 192, 192));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);  // unknown system colour
    EXPECT_EQ(ColorToRGB(clNone), clBlack);
    EXPECT_EQ(ColorToRGB(clDefault), clBlack);
    EXPECT_EQ(ColorToRGB(0x01FF0000), clBlue);  // flag byte dropped
}

TEST(Types, ExceptionTexts) {
    EXPECT_EQ(Format(msg::FOpenError, std::string("a.bmp")), "Cannot open file a.bmp");
    // Two percent signs print as one and take no argument.
    EXPECT_EQ(Format("100%% of %s", std::string("x")), "100% of x");
    try {
        ListIndexError(-1);
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
    try {
        // A null source is named as nil in the text.
        AssignError(nullptr, "TBitmap");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TBitmap");
    }
    EXPECT_THROW(AbstractError(), EAbstractError);
    EXPECT_THROW(InvalidCastError(), EInvalidCast);
    // The kinds callers catch by their base.
    EXPECT_THROW(throw EReadError("x"), EStreamError);
    // EXPECT_THROW also accepts types derived from the one named, so this checks the inheritance
    // that callers rely on.
    EXPECT_THROW(throw EJPEG("x"), EInvalidGraphic);
    // Has a default text, so it can be raised without a message.
    EXPECT_STREQ(EAbort().what(), "Operation aborted");
}
