// The LZW decoder on hand-made code streams: pixels, warnings, errors and
// where the stream is left.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/gif/format/test_codec_support.h"

namespace {

using codectest::Bytes;
using codectest::Decode;
using codectest::Frame;
using codectest::PackCodes;
using codectest::Path;

const std::string kUnderrun = "Decoder bit buffer under-run";
const std::string kPremature = "Premature end of data";

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes with every path and checks they agree before answering.
codectest::Decoded DecodeBoth(const Bytes& data, int width, int height, bool interlaced = false,
                              std::uint8_t fill = 0) {
    auto fast = Decode(data, width, height, interlaced, fill, Path::kFast);
    auto walk = Decode(data, width, height, interlaced, fill, Path::kTableWalk);
    EXPECT_EQ(fast.pixels, walk.pixels);
    EXPECT_EQ(fast.warnings, walk.warnings);
    EXPECT_EQ(fast.error, walk.error);
    EXPECT_EQ(fast.position, walk.position);
    auto filling = Decode(data, width, height, interlaced, fill, Path::kFilling);
    EXPECT_EQ(filling.pixels, fast.pixels);
    EXPECT_EQ(filling.error, fast.error);
    return fast;
}

TEST(LzwDecoder, OnePixelFrameStopsAfterTerminator) {
    const Bytes data{0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    auto d = DecodeBoth(data, 1, 1, false, 9);
    EXPECT_EQ(d.pixels, Bytes{0});
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.position, 5);
}

TEST(LzwDecoder, NothingToReadKeepsFill) {
    auto d = DecodeBoth({}, 2, 2, false, 7);
    EXPECT_EQ(d.pixels, Bytes(4, 7));
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_EQ(d.position, 0);
}

TEST(LzwDecoder, DataEndingEarlyWarnsAndKeepsTransparentFill) {
    // Codes for 4 of 8 pixels, then the terminator. The last code ends
    // exactly at the last data bit, so it is still read from the carried bits.
    const Bytes data = Frame(2, PackCodes(2, {4, 1, 1, 1, 1}));
    ASSERT_EQ(data.size(), 5u);
    auto d = DecodeBoth(Concat(data, {0x3B}), 4, 2, false, 3);
    EXPECT_EQ(d.pixels, (Bytes{1, 1, 1, 1, 3, 3, 3, 3}));
    // Once when the pixels run dry, once more for the final read.
    EXPECT_EQ(d.warnings, (std::vector<std::string>{kUnderrun, kUnderrun}));
    EXPECT_EQ(d.position, 5);
}

TEST(LzwDecoder, CodeCutByTheTerminatorIsNotMadeUp) {
    // One byte of a two-byte stream: codes 4 and 1 and two bits of the
    // third. Those two bits must not become a pixel.
    Bytes stream = PackCodes(2, {4, 1, 2, 3});
    stream.pop_back();
    auto d = DecodeBoth(Frame(2, stream), 4, 1, false, 9);
    EXPECT_EQ(d.pixels, (Bytes{1, 9, 9, 9}));
    EXPECT_EQ(d.warnings, (std::vector<std::string>{kUnderrun, kUnderrun}));
}

TEST(LzwDecoder, InterlacedRowsArriveInPassOrder) {
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        // One pixel per row; the k-th stored row holds value k.
        std::vector<int> codes{16};
        for (int k = 0; k < height; ++k) codes.push_back(k);
        codes.push_back(17);
        auto d = DecodeBoth(Frame(4, PackCodes(4, codes)), 1, height, true, 0xEE);
        auto order = codectest::InterlacedRowOrder(height);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(height));
        for (int k = 0; k < height; ++k)
            EXPECT_EQ(d.pixels[static_cast<std::size_t>(order[k])], k) << "row " << order[k];
        EXPECT_TRUE(d.warnings.empty());
    }
    // Three rows are stored as 0, 2, 1.
    EXPECT_EQ(codectest::InterlacedRowOrder(3), (std::vector<int>{0, 2, 1}));
}

TEST(LzwDecoder, InterlacedFrameWiderThanOnePixel) {
    // 3 x 5, stored rows carry 10*k + x.
    std::vector<int> codes{256};
    for (int k = 0; k < 5; ++k)
        for (int x = 0; x < 3; ++x) codes.push_back(10 * k + x);
    codes.push_back(257);
    auto d = DecodeBoth(Frame(8, PackCodes(8, codes)), 3, 5, true);
    const int stored[5] = {0, 4, 2, 1, 3};
    for (int k = 0; k < 5; ++k)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.pixels[static_cast<std::size_t>(stored[k] * 3 + x)], 10 * k + x);
}

TEST(LzwDecoder, CodesEqualToNextFreeEntry) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        Bytes want;
    } cases[] = {
        {"single value", {4, 1, 6, 5}, {1, 1, 1}},
        {"twice in a row", {4, 1, 6, 7, 5}, {1, 1, 1, 1, 1, 1}},
        {"after other strings", {4, 0, 1, 6, 8, 5}, {0, 1, 0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = DecodeBoth(Frame(2, PackCodes(2, c.codes)), static_cast<int>(c.want.size()), 1);
        EXPECT_EQ(d.pixels, c.want);
        EXPECT_TRUE(d.warnings.empty());
    }
}

// A frame long enough for 12-bit codes, cut into sub-blocks of every size
// from 1 byte: codes split across blocks are joined from the carried bytes.
TEST(LzwDecoder, CodesSplitAcrossSubBlocksOfAnySize) {
    const int w = 97, h = 61;
    Bytes pixels(static_cast<std::size_t>(w * h));
    std::uint32_t seed = 7;
    for (auto& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>((seed >> 16) % 5 == 0 ? (seed >> 8) & 0xFF : (p - 1) & 0x0F);
    }
    const Bytes encoded = codectest::Encode(codectest::Kind::kLzw, 8, w, h, pixels);
    const Bytes stream = codectest::ParseData(encoded).codeStream;
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 254u, 255u}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        const Bytes data = Frame(8, stream, chunk);
        auto d = DecodeBoth(Concat(data, {0x3B}), w, h);
        EXPECT_EQ(d.pixels, pixels);
        EXPECT_TRUE(d.warnings.empty());
        EXPECT_EQ(d.position, static_cast<std::int64_t>(data.size()));
    }
}

TEST(LzwDecoder, WhereTheStreamIsLeft) {
    struct Case {
        const char* name;
        int width;
        std::vector<int> codes;
        Bytes want;
        bool skipsToTerminator;
    } cases[] = {
        // The final read meets the end code and skips the rest.
        {"end code right after the pixels", 2, {4, 1, 1, 5}, {1, 1}, true},
        // The final read takes one more ordinary code; nothing is skipped.
        {"more codes than pixels", 2, {4, 1, 1, 1, 1, 5}, {1, 1}, false},
        // The last string runs past the pixels; the final read only takes
        // its next value.
        {"string longer than the pixels left", 2, {4, 1, 6, 5}, {1, 1}, false},
        // The final read resets the table and takes the end code as a value.
        {"clear code then end code", 2, {4, 1, 1, 4, 5}, {1, 1}, false},
        // Decoding ends early; the remaining pixels keep their fill.
        {"end code before the last pixel", 4, {4, 1, 5}, {1, 9, 9, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = PackCodes(2, c.codes);
        // The code stream in one sub-block, a second sub-block of junk, the terminator.
        Bytes data = Frame(2, stream, 255, false);
        const std::int64_t afterFirstBlock = static_cast<std::int64_t>(data.size());
        data = Concat(data, {3, 0xAA, 0xBB, 0xCC, 0x00});
        const std::int64_t afterTerminator = static_cast<std::int64_t>(data.size());
        auto d = DecodeBoth(Concat(data, {0x3B}), c.width, 1, false, 9);
        EXPECT_EQ(d.pixels, c.want);
        EXPECT_TRUE(d.warnings.empty());
        EXPECT_EQ(d.position, c.skipsToTerminator ? afterTerminator : afterFirstBlock);
    }
}

TEST(LzwDecoder, ShortStreamUsesTheBytesThatAreThere) {
    Bytes pixels(300);
    std::iota(pixels.begin(), pixels.end(), 0);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(p * 37);
    const Bytes stream = codectest::ParseData(codectest::Encode(codectest::Kind::kLzw, 8, 300, 1, pixels)).codeStream;
    ASSERT_GT(stream.size(), 200u);
    // A sub-block announcing 200 bytes of which only 50 are there.
    Bytes data{8, 200};
    data.insert(data.end(), stream.begin(), stream.begin() + 50);
    auto d = DecodeBoth(data, 300, 1, false, 0xEE);
    EXPECT_EQ(d.warnings, std::vector<std::string>{kPremature});
    EXPECT_EQ(d.position, static_cast<std::int64_t>(data.size()));
    // The same 50 bytes framed honestly decode to the same leading pixels.
    auto honest = Decode(Frame(8, Bytes(stream.begin(), stream.begin() + 50), 255, false), 300, 1, false, 0xEE);
    EXPECT_EQ(d.pixels, honest.pixels);
    EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 40), Bytes(pixels.begin(), pixels.begin() + 40));
    EXPECT_EQ(d.pixels.back(), 0xEE);
}

TEST(LzwDecoder, UnusualStreamsMatchTheTableWalk) {
    struct Case {
        const char* name;
        int width;
        std::vector<int> codes;
        Bytes want;
    } cases[] = {
        // After a clear code the next code is answered as it is, even the end code.
        {"end code as a value mid-frame", 3, {4, 1, 4, 5, 1, 5}, {1, 5, 1}},
        // A code beyond the next free entry repeats the previous string.
        {"code beyond the next free entry", 4, {4, 2, 7, 5}, {2, 2, 2, 9}},
        {"non-root first code", 3, {4, 7, 3, 5}, {7, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = DecodeBoth(Frame(2, PackCodes(2, c.codes)), c.width, 1, false, 9);
        EXPECT_EQ(d.pixels, c.want);
        EXPECT_EQ(d.error, "");
    }
}

TEST(LzwDecoder, CyclicPrefixChainsAreErrors) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        Bytes want;
    } cases[] = {
        // Entry 6 gets itself as prefix.
        {"entry referring to itself", {4, 6, 1, 6, 5}, {6, 1, 9, 9, 9, 9, 9, 9}},
        // Entries 6 and 7 refer to each other.
        {"two entries referring to each other", {4, 7, 6, 1, 7, 5}, {7, 0, 0, 7, 1, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = DecodeBoth(Frame(2, PackCodes(2, c.codes)), 8, 1, false, 9);
        EXPECT_EQ(d.error, "Circular decoder table entry");
        EXPECT_EQ(d.pixels, c.want);
    }
}

TEST(LzwDecoder, MinimumCodeSizes) {
    // Above 11 the clear code would lie outside the table.
    for (int size : {12, 13, 255}) {
        auto d = DecodeBoth({static_cast<std::uint8_t>(size), 1, 0xFF, 0}, 2, 2, false, 4);
        EXPECT_EQ(d.error, "Invalid minimum code size") << size;
        EXPECT_EQ(d.pixels, Bytes(4, 4));
    }
    // Sizes a writer would not use still decode by the usual rules.
    for (int size : {0, 1, 9, 10, 11}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const int clear = 1 << size;
        auto d = DecodeBoth(Frame(size, PackCodes(size, {clear, 0, 0, clear + 2, clear + 1})), 4, 1, false, 9);
        EXPECT_EQ(d.pixels, (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(d.error, "");
    }
}

}  // namespace
