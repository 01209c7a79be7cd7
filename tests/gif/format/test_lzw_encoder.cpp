// The LZW encoder: exact bytes, code sizes, the string table and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>

#include "tests/gif/format/test_codec_support.h"

namespace {

using codectest::Bytes;
using codectest::Kind;

TEST(LzwEncoder, OnePixelFrameBytes) {
    // Codes 256, 0, 257 at 9 bits each.
    EXPECT_EQ(codectest::Encode(Kind::kLzw, 8, 1, 1, {0}), (Bytes{0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}));
    // Codes 4, 0, 5 at 3 bits each.
    EXPECT_EQ(codectest::Encode(Kind::kLzw, 2, 1, 1, {0}), (Bytes{0x02, 0x02, 0x44, 0x01, 0x00}));
}

TEST(LzwEncoder, FewBitsStillUseMinimumCodeSizeTwo) {
    for (int bits : {0, 1, 2}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const Bytes data = codectest::Encode(Kind::kLzw, bits, 3, 1, {1, 0, 1}, false, 2);
        EXPECT_EQ(data[0], 2);
        auto codes = codectest::CodesOf(data);
        EXPECT_EQ(codes.front(), 4);
        EXPECT_EQ(codes.back(), 5);
    }
}

TEST(LzwEncoder, EmptyFrameWritesOnlyTheEndCode) {
    EXPECT_EQ(codectest::Encode(Kind::kLzw, 2, 0, 5, {}), (Bytes{0x02, 0x01, 0x05, 0x00}));
    EXPECT_EQ(codectest::Encode(Kind::kRle, 8, 4, 0, {}), (Bytes{0x08, 0x02, 0x01, 0x01, 0x00}));
}

TEST(LzwEncoder, ColorsOutsideTheTableAreErrors) {
    struct Case {
        const char* name;
        int bits, colors;
        Bytes pixels;
    } cases[] = {
        {"value equal to the colour count", 2, 3, {0, 1, 2, 3}},
        // Without tables the colour count is 1: the first non-zero pixel fails.
        {"colour count 1", 2, 1, {0, 0, 1}},
        {"no colours at all", 2, 0, {0}},
        // A value at the clear code would be read back as one.
        {"value beyond the bits", 2, 256, {0, 4}},
        // Far enough into a row for the word-wide scans, after a run.
        {"late in a long row", 4, 10, {1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 1, 2, 10, 3, 4, 5, 6, 7, 8, 9}},
        // Past the first 16 KB, which the run-length encoder checks on its own.
        {"far into a wide frame", 4, 10,
         [] {
             Bytes wide(40000, 3);
             wide[30000] = 12;
             return wide;
         }()},
    };
    for (Kind kind : {Kind::kLzw, Kind::kRle}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            platform::TMemoryStream out;
            auto encoder = codectest::MakeEncoder(kind);
            try {
                encoder->EncodeFrame(out, c.bits, static_cast<int>(c.pixels.size()), 1, false, c.pixels.data(),
                                     c.colors);
                ADD_FAILURE() << "no error";
            } catch (const gif::GIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table");
            }
            // The minimum code size byte is already out; no terminator follows.
            auto parsed = codectest::ParseData(out.Bytes());
            EXPECT_EQ(parsed.minCodeSize, std::max(c.bits, 2));
            EXPECT_FALSE(parsed.terminated);
        }
    }
}

TEST(LzwEncoder, MoreThanEightBitsIsRefused) {
    platform::TMemoryStream out;
    gif::TLZWEncoder encoder;
    const Bytes pixels{0};
    EXPECT_THROW(encoder.EncodeFrame(out, 9, 1, 1, false, pixels.data(), 512), gif::GIFException);
}

TEST(LzwEncoder, InterlacedShortFramesCodeEveryRow) {
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE("height " + std::to_string(height));
        Bytes pixels;
        for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), 2, static_cast<std::uint8_t>(y * 16));
        for (Kind kind : {Kind::kLzw, Kind::kRle}) {
            const Bytes data = codectest::Encode(kind, 8, 2, height, pixels, true);
            // Read back without de-interlacing: rows in stored order.
            auto stored = codectest::Decode(data, 2, height, false, 0xFF);
            auto order = codectest::InterlacedRowOrder(height);
            for (int k = 0; k < height; ++k) EXPECT_EQ(stored.pixels[static_cast<std::size_t>(2 * k)], order[k] * 16);
            EXPECT_EQ(codectest::Decode(data, 2, height, true).pixels, pixels);
        }
    }
}

// The hash function and the doubling probe on known values.
TEST(LzwHashTable, SlotsAndProbes) {
    EXPECT_EQ(gif::THashTable::HashSlot(0), 0);
    EXPECT_EQ(gif::THashTable::HashSlot(0x12345), 6112);
    EXPECT_EQ(gif::THashTable::HashSlot(1000000), 4580);
    std::vector<int> from0, from5;
    for (int s = 0, i = 0; i < 4; ++i) from0.push_back(s = gif::THashTable::NextProbe(s));
    for (int s = 5, i = 0; i < 3; ++i) from5.push_back(s = gif::THashTable::NextProbe(s));
    EXPECT_EQ(from0, (std::vector<int>{8008, 8007, 8005, 8001}));
    EXPECT_EQ(from5, (std::vector<int>{10, 20, 40}));
}

std::vector<std::uint32_t> KeysWithSlot(int slot, int count) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t k = 0; k < (1u << 20) && static_cast<int>(keys.size()) < count; ++k)
        if (gif::THashTable::HashSlot(k) == slot) keys.push_back(k);
    return keys;
}

TEST(LzwHashTable, CollidingKeysFollowTheProbe) {
    gif::THashTable table;
    auto keys = KeysWithSlot(5, 3);
    ASSERT_EQ(keys.size(), 3u);
    for (int i = 0; i < 3; ++i) table.InsertCode(keys[static_cast<std::size_t>(i)], 300 + i);
    EXPECT_EQ(table.Slots[5] >> 12, keys[0]);
    EXPECT_EQ(table.Slots[10] >> 12, keys[1]);
    EXPECT_EQ(table.Slots[20] >> 12, keys[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.LookupCode(keys[static_cast<std::size_t>(i)]), 300 + i);
    EXPECT_EQ(table.LookupCode(KeysWithSlot(5, 4)[3]), -1);
    table.ResetSlots();
    EXPECT_EQ(table.LookupCode(keys[0]), -1);
}

// The doubling probe reaches only half the slots; when all of those are
// taken, the search goes on slot by slot and still ends.
TEST(LzwHashTable, FullProbeCycleFallsBackToNeighbours) {
    gif::THashTable table;
    const std::uint32_t filler = 0xABCDEu << 12;
    for (int s = 5, i = 0; i < 4004; ++i, s = gif::THashTable::NextProbe(s))
        table.Slots[static_cast<std::size_t>(s)] = filler;
    const std::uint32_t key = KeysWithSlot(5, 1)[0];
    EXPECT_EQ(table.LookupCode(key), -1);
    table.InsertCode(key, 77);
    EXPECT_EQ(table.LookupCode(key), 77);
    // Every slot taken: nothing can be found or stored, and neither call hangs.
    for (int s = 0; s < gif::THashTable::kSlotCount; ++s) table.Slots[static_cast<std::size_t>(s)] = filler;
    table.InsertCode(key, 78);
    EXPECT_EQ(table.LookupCode(key), -1);
}

// Keys whose home bucket is full go on to the next buckets, wrapping past
// the last; a search follows them there and stops at the first free entry.
// Checked against a plain map, with keys crowded into the last bucket and
// the first one (where the overflow wraps to) partly taken beforehand.
TEST(LzwStringTable, FullBucketsOverflowAndWrap) {
    using Table = gif::TLZWStringTable;
    Table table;
    constexpr std::uint32_t kLast = Table::kBuckets - 1;
    // Prefixes (below 4095) that put (prefix, pixel) into the given bucket.
    auto keysInto = [&](std::uint32_t bucket, int count) {
        std::vector<std::pair<int, int>> keys;
        for (int pixel = 0; pixel < 256 && static_cast<int>(keys.size()) < count; ++pixel) {
            const std::uint32_t prefix = bucket ^ table.Home(0, pixel);
            if (prefix < 4095) keys.emplace_back(static_cast<int>(prefix), pixel);
        }
        return keys;
    };
    auto intoFirst = keysInto(0, 1), intoLast = keysInto(kLast, 7);
    ASSERT_EQ(intoFirst.size(), 1u);
    ASSERT_EQ(intoLast.size(), 7u);
    std::map<std::pair<int, int>, int> reference;
    int code = 300;
    auto add = [&](std::pair<int, int> key) {
        const Table::TFound found = table.Find(key.first, key.second);
        ASSERT_EQ(found.Code, -1);
        ASSERT_NE(found.Room, nullptr);
        Table::Add(*found.Room, Table::EntryOf(key.first, key.second, code));
        reference[key] = code++;
    };
    add(intoFirst[0]);
    // The last six of the seven keys do not fit their home bucket.
    for (std::size_t i = 0; i + 1 < intoLast.size(); ++i) add(intoLast[i]);
    for (const auto& [key, expected] : reference) EXPECT_EQ(table.Find(key.first, key.second).Code, expected);
    // The seventh: absent, and its place is past the entries that wrapped.
    const Table::TFound absent = table.Find(intoLast.back().first, intoLast.back().second);
    EXPECT_EQ(absent.Code, -1);
    EXPECT_EQ(absent.Room, &table.Block->Buckets[2]);
    add(intoLast.back());
    for (const auto& [key, expected] : reference) EXPECT_EQ(table.Find(key.first, key.second).Code, expected);
    table.Reset();
    for (const auto& [key, expected] : reference) EXPECT_EQ(table.Find(key.first, key.second).Code, -1);
}

// The encoder's steps with a plain map for its string table: the codes
// (and the places where the table is reset) must come out the same.
Bytes ReferenceCodeStream(int bits, int width, int height, bool interlaced, const Bytes& pixels) {
    const int root = std::max(bits, 2), clear = 1 << root, init = root + 1;
    int size = init, ceiling = (1 << size) - 1, nextFree = 0;
    bool clearPending = false;
    std::unordered_map<std::uint32_t, int> strings;
    Bytes out;
    std::uint64_t acc = 0;
    int accBits = 0;
    auto emit = [&](int code) {
        acc |= static_cast<std::uint64_t>(code) << accBits;
        accBits += size;
        for (; accBits >= 8; accBits -= 8, acc >>= 8) out.push_back(static_cast<std::uint8_t>(acc));
        if (nextFree > ceiling || clearPending) {
            if (clearPending) {
                size = init;
                ceiling = (1 << size) - 1;
                clearPending = false;
            } else {
                ++size;
                ceiling = size == 12 ? 4096 : (1 << size) - 1;
            }
        }
    };
    auto reset = [&] {
        clearPending = true;
        emit(clear);
        strings.clear();
        nextFree = clear + 2;
    };
    Bytes order;
    if (interlaced) {
        for (int y : codectest::InterlacedRowOrder(height))
            order.insert(order.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    } else {
        order = pixels;
    }
    reset();
    int prefix = order[0];
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) * 256 + order[i];
        auto found = strings.find(key);
        if (found != strings.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        prefix = order[i];
        if (nextFree < 4095)
            strings[key] = nextFree++;
        else
            reset();
    }
    emit(prefix);
    emit(clear + 1);
    if (accBits > 0) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

TEST(LzwEncoder, CodesMatchThePlainMapEncoder) {
    std::mt19937 rng(5);
    for (int round = 0; round < 64; ++round) {
        const int bits = 1 + round % 8;
        // Rounds 40..: large frames, with long runs of values that share a
        // run slot (v, v + 32, v + 64).
        const bool large = round >= 40;
        const bool oneColour = round >= 60;
        const int w = oneColour ? 1100 : large ? 512 + static_cast<int>(rng() % 200) : 1 + static_cast<int>(rng() % 400);
        const int h = oneColour ? 1000 : large ? 512 + static_cast<int>(rng() % 100) : 1 + static_cast<int>(rng() % 150);
        const bool interlaced = round % 3 == 0;
        // Mostly short runs of random values: the table fills and is reset many times.
        Bytes pixels(static_cast<std::size_t>(w * h));
        // One colour: the highest index, whose run slot is the memo's last
        // (a write past its span is past the memo's end).
        std::uint8_t v = oneColour ? static_cast<std::uint8_t>((1u << bits) - 1) : 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (!large && rng() % 3 == 0) v = static_cast<std::uint8_t>(rng() % (1u << bits));
            // The last rounds are one colour: strings longer than any run
            // the encoder remembers.
            if (large && !oneColour && rng() % 150 == 0) {
                const unsigned base = rng() % 3, step = 32u * (rng() % 3);
                v = static_cast<std::uint8_t>((base + step) % (1u << bits));
            }
            // Stretches of noise between the runs fill the table many times.
            const bool noise = large && !oneColour && (i / 20000) % 2 == 1;
            pixels[i] = noise ? static_cast<std::uint8_t>(rng() % (1u << bits)) : v;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes ours = codectest::Encode(Kind::kLzw, bits, w, h, pixels, interlaced);
        EXPECT_EQ(codectest::ParseData(ours).codeStream, ReferenceCodeStream(bits, w, h, interlaced, pixels));
    }
}

// A pixel outside the colour table stops the frame, but the codes of the
// pixels before it are out in the target: those of the encoder without it,
// short of the last string's code, the end code and the last part byte.
TEST(LzwEncoder, CodesBeforeABadPixelReachTheTarget) {
    std::mt19937 rng(9);
    struct Case {
        const char* name;
        int bits, colors, width, bad;
        bool runs;
    } cases[] = {
        // Thousands of codes before the pixel, over several table resets.
        {"noise", 8, 200, 40000, 35000, false},
        // Long runs, crossed in steps, up to the pixel.
        {"runs", 4, 10, 60000, 50001, true},
        {"early", 8, 200, 500, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels(static_cast<std::size_t>(c.width));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = c.runs ? static_cast<std::uint8_t>(i / 3000 % 2 + (i % 997 == 0))
                               : static_cast<std::uint8_t>(rng() % static_cast<unsigned>(c.colors));
        pixels[static_cast<std::size_t>(c.bad)] = static_cast<std::uint8_t>(c.colors);
        platform::TMemoryStream out;
        gif::TLZWEncoder encoder;
        EXPECT_THROW(encoder.EncodeFrame(out, c.bits, c.width, 1, false, pixels.data(), c.colors), gif::GIFException);
        const Bytes written = codectest::ParseData(out.Bytes()).codeStream;
        const Bytes before(pixels.begin(), pixels.begin() + c.bad);
        const Bytes whole = ReferenceCodeStream(c.bits, c.bad, 1, false, before);
        ASSERT_LE(written.size(), whole.size());
        EXPECT_GE(written.size() + 4, whole.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));
    }
}

}  // namespace
