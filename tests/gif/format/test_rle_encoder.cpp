// The run-length encoder: its code sequences and its arithmetic helpers.
#include <gtest/gtest.h>

#include <random>

#include "tests/gif/format/test_codec_support.h"

namespace {

using codectest::Bytes;
using codectest::Kind;

// Checks the run-length encoder against code lists written out by hand, against ReferenceRle, and
// by decoding its output back to the same pixels. ReferenceRle gathers equal pixels into runs;
// Flush then weighs reusing runs the table already holds against a clear code and a fresh table
// built by AfterClear. Every code passes through Pack, which fills bytes from the low bit up.
// Plain can clear the table in the middle of a run, so the run steps look at codesOut or
// clearPending afterwards.
Bytes Alternating(int count) {
    Bytes pixels(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 2);
    return pixels;
}

// Clear codes, each followed by a group of single-pixel codes 0, 1, 0, ...
// that carries on across the groups.
std::vector<int> Alternating(int clear, std::initializer_list<int> groups) {
    std::vector<int> codes;
    int pixel = 0;
    for (int n : groups) {
        codes.push_back(clear);
        for (int i = 0; i < n; ++i, ++pixel) codes.push_back(pixel % 2);
    }
    return codes;
}

TEST(RleEncoder, CodeSequences) {
    struct Case {
        const char* name;
        int bits;
        Bytes pixels;
        std::vector<int> codes;  // without the end code
    } cases[] = {
        // Runs of 1, 2, 3 and 4 pixels: the value, then the next free codes.
        {"ten pixels of one value", 8, Bytes(10, 7), {256, 7, 258, 259, 260}},
        {"ten pixels, two bits", 2, Bytes(10, 3), {4, 3, 6, 7, 8}},
        // A clear code after every 9 codes with 2 or 3 bits per pixel.
        {"24 alternating pixels, two bits", 2, Alternating(24), Alternating(4, {9, 9, 6})},
        {"24 alternating pixels, three bits", 3, Alternating(24), Alternating(8, {9, 9, 6})},
        // The last run reaches the clear limit: a clear code right before the end code.
        {"18 alternating pixels", 2, Alternating(18), Alternating(4, {9, 9, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = codectest::Encode(Kind::kRle, c.bits, static_cast<int>(c.pixels.size()), 1, c.pixels);
        auto want = c.codes;
        // GIF has no code size below 2, so one bit per pixel counts as two; the end code is 5 for
        // 2 bits and 257 for 8.
        want.push_back((1 << std::max(c.bits, 2)) + 1);
        EXPECT_EQ(codectest::CodesOf(data), want);
        EXPECT_EQ(codectest::Decode(data, static_cast<int>(c.pixels.size()), 1).pixels, c.pixels);
    }
}

// The run-length encoder's steps written out plainly, one pixel at a time:
// the encoder's code stream must come out the same.
struct ReferenceRle {
    int rootBits, clear, end, firstFree, initSize, size;
    // With 2 root bits firstFree is 6 and maxRunCodes 4089. A clear there comes before the
    // widening after 4091 codes, so codes stay within 12 bits.
    int maxRunCodes, bumpInit, clearInit, runPixel = -1, tableMax = 0, tablePixel = 0, codesOut = 0, clearLimit = 0,
                                          bumpLimit = 0;
    bool clearPending = false;
    Bytes out;
    std::uint64_t acc = 0;
    int accBits = 0;

    explicit ReferenceRle(int bits)
        : rootBits(std::max(bits, 2)),
          clear(1 << rootBits),
          end(clear + 1),
          firstFree(clear + 2),
          initSize(rootBits + 1),
          size(initSize),
          maxRunCodes(4095 - firstFree),
          bumpInit(clear - 1),
          clearInit(rootBits <= 3 ? 9 : clear - 2) {}

    void Pack(int code) {
        acc |= static_cast<std::uint64_t>(code) << accBits;
        for (accBits += size; accBits >= 8; accBits -= 8, acc >>= 8) out.push_back(static_cast<std::uint8_t>(acc));
    }
    void Clear() {
        bumpLimit = bumpInit;
        // With 8 root bits single pixels are cleared after 254 codes, one before the first
        // widening at 255.
        clearLimit = clearInit;
        codesOut = 0;
        tableMax = 0;
        clearPending = true;
        Pack(clear);
        size = initSize;
    }
    void Plain(int code) {
        clearPending = false;
        Pack(code);
        // The width must grow where a decoder grows it. With 2 root bits, 3 codes after a clear
        // take 3 bits, the next 8 take 4 and the next 16 take 5.
        if (++codesOut >= bumpLimit) bumpLimit += 1 << (++size - 1);
        if (codesOut >= clearLimit) Clear();
    }
    // Codes needed when the codes after a clear cover 1, 2, 3 and so on up to n pixels. For 11
    // pixels, four codes cover only 10, so the answer is 5.
    static std::int64_t Triangle(std::int64_t count, std::int64_t n) {
        std::int64_t cost = 0, per = n * (n + 1) / 2;
        for (; count >= per; count -= per) cost += n;
        std::int64_t k = 0;
        while (count > 0 && k * (k + 1) < 2 * count) ++k;
        return cost + k;
    }
    void Restore() {
        clearLimit = clearInit;
        if (codesOut >= clearLimit) Clear();
    }
    void AfterClear(std::int64_t count) {
        clearLimit = maxRunCodes;
        tablePixel = runPixel;
        // k is the length the next code stands for; a clear inside Plain leaves codesOut at 0 and
        // the lengths start again at 1.
        for (std::int64_t k = 1; count > 0; k = codesOut == 0 ? 1 : k + 1) {
            if (k == 1) {
                tableMax = 1;
                Plain(runPixel);
                count -= 1;
            } else if (count >= k) {
                // Set before Plain, since a clear in there must leave tableMax at 0. The run of k
                // pixels has code firstFree + k - 2, so 3 pixels are 259 at 8 bits.
                tableMax = static_cast<int>(k);
                Plain(static_cast<int>(firstFree + k - 2));
                count -= k;
            } else if (count == 1) {
                ++tableMax;
                Plain(runPixel);
                count = 0;
            } else {
                // The rest is a run the table already has, but the code still adds one longer run.
                // Twelve pixels at 8 bits end with 258 for the last two, and tableMax goes from 4
                // to 5.
                ++tableMax;
                Plain(static_cast<int>(firstFree + count - 2));
                count = 0;
            }
        }
        Restore();
    }
    void Flush(std::int64_t count) {
        if (count == 1) {
            Plain(runPixel);
        } else if (clearPending) {
            AfterClear(count);
        } else if (tableMax < 2 || tablePixel != runPixel) {
            // Clearing must save codes. Four pixels cost 1 + 3 codes that way, no fewer than four
            // single ones; five cost 1 + 3 as well and are worth it.
            if (1 + Triangle(count, maxRunCodes) < count) {
                Clear();
                AfterClear(count);
            } else {
                for (std::int64_t i = 0; i < count; ++i) Plain(runPixel);
            }
        } else {
            // With tableMax 4, a run of 10 is two codes for 4 pixels and one for 2, which beats 1
            // + 4 codes after a clear.
            std::int64_t reps = count / tableMax, left = count % tableMax, leftCodes = left > 0;
            // If the limit falls inside the run, codes are repeated only up to it; Plain then
            // clears, and the rest is costed as a fresh build.
            if (codesOut + reps + leftCodes > maxRunCodes) {
                reps = maxRunCodes - codesOut;
                left = count - reps * tableMax;
                leftCodes = 1 + Triangle(left, maxRunCodes);
            }
            if (1 + Triangle(count, maxRunCodes) < reps + leftCodes) {
                Clear();
                AfterClear(count);
                return;
            }
            clearLimit = maxRunCodes;
            for (std::int64_t i = 0; i < reps; ++i) Plain(firstFree + tableMax - 2);
            if (left > 0) {
                if (clearPending)
                    AfterClear(left);
                else if (left == 1)
                    Plain(runPixel);
                else
                    Plain(static_cast<int>(firstFree + left - 2));
            }
            Restore();
        }
    }
    Bytes Encode(const Bytes& pixels) {
        Clear();
        std::int64_t run = 0;
        for (std::uint8_t p : pixels) {
            if (run > 0 && p != runPixel) {
                Flush(run);
                run = 0;
            }
            if (p == runPixel) {
                ++run;
            } else {
                runPixel = p;
                run = 1;
            }
        }
        // No later pixel ends the last run. Without pixels run is 0, and only the clear and end
        // codes come out.
        Flush(run);
        Pack(end);
        if (accBits > 0) out.push_back(static_cast<std::uint8_t>(acc));
        return out;
    }
};

TEST(RleEncoder, CodesMatchThePlainSteps) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int bits = 1 + round % 8;
        const int w = 1 + static_cast<int>(rng() % 300), h = 1 + static_cast<int>(rng() % 60);
        const bool interlaced = round % 4 == 0;
        // Runs of every length, few values, so the table's runs get reused.
        const unsigned values = 1 + rng() % std::min(8u, 1u << bits);
        const unsigned longest = 1 + rng() % (round % 3 == 0 ? 3000 : 12);
        Bytes pixels(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < pixels.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % longest, pixels.size() - i);
            std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(i), n, static_cast<std::uint8_t>(rng() % values));
            i += n;
        }
        Bytes order;
        // The reference takes pixels in coding order, so interlaced rows are reordered for it; the
        // encoder gets them top to bottom.
        if (interlaced) {
            for (int y : codectest::InterlacedRowOrder(h))
                order.insert(order.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
        } else {
            order = pixels;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes ours = codectest::Encode(Kind::kRle, bits, w, h, pixels, interlaced);
        ASSERT_EQ(codectest::ParseData(ours).codeStream, ReferenceRle(bits).Encode(order));
    }
}

// Long runs go through the table's runs; a frame of one value needs far
// fewer codes than pixels and still decodes exactly.
TEST(RleEncoder, LongRunsUseRunCodes) {
    Bytes pixels(200000, 5);
    // A hundred single pixels split the long run. By the plain steps the 70000 before them need
    // 374 codes, as 374 * 375 / 2 is 70125, and the 129900 after them 510.
    for (std::size_t i = 70000; i < 70100; ++i) pixels[i] = static_cast<std::uint8_t>(i % 3);
    const Bytes data = codectest::Encode(Kind::kRle, 4, 1000, 200, pixels);
    EXPECT_LT(codectest::CodesOf(data).size(), 4000u);
    auto d = codectest::Decode(data, 1000, 200);
    EXPECT_EQ(d.pixels, pixels);
    EXPECT_TRUE(d.warnings.empty());
}

TEST(RleEncoder, IntegerSqrtAndTriangleCount) {
    const std::pair<std::int64_t, std::int64_t> roots[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4}, {4'294'836'225, 65535}};
    for (auto [x, r] : roots) EXPECT_EQ(gif::TRLEEncoder::IntegerSqrt(x), r) << x;
    EXPECT_EQ(gif::TRLEEncoder::TriangleCount(10, 4095), 4);
    EXPECT_EQ(gif::TRLEEncoder::TriangleCount(11, 4095), 5);
    // 3837 and 4089 are 4095 - firstFree for 8 and 2 bits.
    EXPECT_EQ(gif::TRLEEncoder::TriangleCount(1, 3837), 1);
    EXPECT_EQ(gif::TRLEEncoder::TriangleCount(1, 4089), 1);
    // Beyond one full triangle of n codes the count starts again.
    EXPECT_EQ(gif::TRLEEncoder::TriangleCount(3 * 4 / 2 + 1, 3), 4);
}

}  // namespace
