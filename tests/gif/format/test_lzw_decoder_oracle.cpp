// The decoder's string-copy path against its plain table walk on damaged
// and random data, and the stream kinds against each other: pixels,
// warnings, errors and the stream position must all agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "support/test_support.h"
#include "tests/gif/format/test_codec_support.h"

namespace {

using codectest::Bytes;
using codectest::Decode;
using codectest::Path;

// These are EXPECT checks, so a mismatch in pixels does not hide one in position. Nothing stops
// here on failure, so callers look at HasFailure() afterwards.
void ExpectSame(const codectest::Decoded& a, const codectest::Decoded& b, const std::string& what) {
    EXPECT_EQ(a.pixels, b.pixels) << what;
    EXPECT_EQ(a.warnings, b.warnings) << what;
    EXPECT_EQ(a.error, b.error) << what;
    EXPECT_EQ(a.position, b.position) << what;
}

// A valid frame of the given kind, then damaged in one of several ways.
Bytes DamagedFrame(std::mt19937& rng, int width, int height) {
    // One wide range serves every choice below through a modulo. Each draw advances the shared
    // generator, so adding or removing one changes the data of all later rounds.
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    const int bits = 1 + pick(rng) % 8;
    Bytes pixels(static_cast<std::size_t>(width * height));
    int value = 0;
    for (auto& p : pixels) {
        // The value carries over from pixel to pixel and is redrawn about one time in four, which
        // gives the short runs that let strings build up. It stays below 1 << bits.
        if (pick(rng) % 4 == 0) value = pick(rng) % (1 << bits);
        p = static_cast<std::uint8_t>(value);
    }
    auto kind = pick(rng) % 3 == 0 ? codectest::Kind::kRle : codectest::Kind::kLzw;
    Bytes data = codectest::Encode(kind, bits, width, height, pixels);
    switch (pick(rng) % 6) {
        case 0:  // flipped bits in the code stream
            // The index runs from 2 to size - 2, so the code size byte, the first length byte and
            // the last byte stay intact. The size test also keeps the modulo from dividing by
            // zero.
            for (int i = pick(rng) % 4 + 1; i > 0 && data.size() > 3; --i)
                data[2 + static_cast<std::size_t>(pick(rng)) % (data.size() - 3)] ^=
                    static_cast<std::uint8_t>(1 << (pick(rng) % 8));
            break;
        case 1:  // cut short anywhere
            // The new size can be anything from 0 to the full size, so an empty stream and an
            // uncut one both occur.
            data.resize(static_cast<std::size_t>(pick(rng)) % (data.size() + 1));
            break;
        case 2: {  // re-cut into small sub-blocks, maybe without terminator
            auto parsed = codectest::ParseData(data);
            data = codectest::Frame(parsed.minCodeSize, parsed.codeStream, 1 + static_cast<std::size_t>(pick(rng)) % 9,
                                    pick(rng) % 2 == 0);
            break;
        }
        case 3:  // random bytes overwritten
            // Unlike the bit flips, this can also hit the code size byte and the first sub-block
            // length.
            for (int i = pick(rng) % 8 + 1; i > 0 && data.size() > 1; --i)
                data[static_cast<std::size_t>(pick(rng)) % data.size()] = static_cast<std::uint8_t>(pick(rng));
            break;
        case 4:  // a sub-block length that overruns the data
            if (data.size() > 1) data[1] = 255;
            break;
        // One choice in six leaves the frame valid, so sound data is compared as well.
        default: break;
    }
    // Whatever follows the frame in a file.
    for (int i = pick(rng) % 3; i > 0; --i) data.push_back(static_cast<std::uint8_t>(pick(rng)));
    return data;
}

Bytes RandomBytes(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 255);
    // The length is 0 to 318 bytes, so empty input is possible.
    Bytes data(static_cast<std::size_t>(pick(rng) % 64 + pick(rng)));
    for (auto& b : data) b = static_cast<std::uint8_t>(pick(rng));
    // Code sizes above 11 are refused at once. The modulo keeps the first byte in 0 to 11 (200
    // becomes 8), so the random bytes after it really get decoded.
    if (!data.empty()) data[0] = static_cast<std::uint8_t>(data[0] % 12);
    return data;
}

// The table walk is the reference for the other two paths. No expected pixels are needed, so the
// data may be arbitrarily broken.
TEST(LzwDecoderOracle, CopyPathMatchesTableWalkOnDamagedData) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> size(1, 40);
    int errors = 0, warned = 0;
    for (int round = 0; round < 3000; ++round) {
        const int w = size(rng), h = size(rng);
        // The periods 3 and 4 share no factor, so within 12 rounds both data sources meet both row
        // orders. The frames are encoded without interlacing, which does not matter when only
        // decoders are compared.
        const bool interlaced = round % 3 == 0;
        const Bytes data = round % 4 == 3 ? RandomBytes(rng) : DamagedFrame(rng, w, h);
        // The fill changes with the round (round 256 is back at 0), so pixels left unwritten are
        // compared under many values.
        const auto fill = static_cast<std::uint8_t>(round);
        auto fast = Decode(data, w, h, interlaced, fill, Path::kFast);
        auto walk = Decode(data, w, h, interlaced, fill, Path::kTableWalk);
        ExpectSame(fast, walk, "round " + std::to_string(round));
        ExpectSame(Decode(data, w, h, interlaced, fill, Path::kFilling), walk,
                   "filling, round " + std::to_string(round));
        // Stops at the first bad round, whose number is in the message, instead of reporting
        // thousands.
        if (HasFailure()) return;
        errors += !fast.error.empty();
        warned += !fast.warnings.empty();
    }
    // The damage reaches the interesting paths.
    EXPECT_GT(errors, 0);
    // Guards against a generator change that would leave the comparison running on nearly
    // undamaged data.
    EXPECT_GT(warned, 100);
}

TEST(LzwDecoderOracle, StreamKindsLeaveTheSamePosition) {
    std::mt19937 rng(99);
    const auto dir = testsupport::TempDir();
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + round % 23, h = 1 + round % 17;
        Bytes data = round % 2 ? DamagedFrame(rng, w, h) : RandomBytes(rng);
        // Start part-way into the stream, as the file reader does.
        Bytes file(data.size() + 4, 0x3B);
        // Three bytes go in front, the data starts at index 3, and one 0x3B remains behind it.
        file[0] = 'G';
        file[1] = 'I';
        file[2] = 'F';
        std::copy(data.begin(), data.end(), file.begin() + 3);

        platform::TMemoryStream memory(file);
        // All three streams start at 3, so the positions they end on can be compared directly.
        memory.SetPosition(3);
        auto want = Decode(memory, w, h, false, 1);

        platform::TReadOnlyMemoryStream view(file.data(), file.size());
        view.SetPosition(3);
        ExpectSame(Decode(view, w, h, false, 1), want, "read-only view, round " + std::to_string(round));

        const auto path = dir / ("frame" + std::to_string(round) + ".bin");
        testsupport::WriteFile(path, file);
        platform::TFileStream disk(path.string(), platform::fmOpenRead);
        disk.SetPosition(3);
        ExpectSame(Decode(disk, w, h, false, 1), want, "file, round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// The frames of the shared corpus, many of them damaged on purpose.
TEST(LzwDecoderOracle, CorpusFramesMatchTableWalk) {
    const auto root = testsupport::SharedDir() / "corpus";
    // A missing corpus skips the test, but one that exists must yield at least one frame, as
    // checked at the end.
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "no shared corpus";
    int frames = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        const Bytes file = testsupport::ReadFile(entry.path());
        for (const auto& f : codectest::WalkFrames(file)) {
            // A damaged header can announce a huge frame. Exactly four million pixels, such as
            // 2000 x 2000, is still decoded.
            if (static_cast<long>(f.width) * f.height > 4'000'000) continue;
            // Decoding moves the stream, so each path gets its own view set to the same start.
            platform::TReadOnlyMemoryStream a(file.data(), file.size()), b(file.data(), file.size());
            a.SetPosition(static_cast<std::int64_t>(f.dataAt));
            b.SetPosition(static_cast<std::int64_t>(f.dataAt));
            ExpectSame(Decode(a, f.width, f.height, f.interlaced, 0, Path::kFast),
                       Decode(b, f.width, f.height, f.interlaced, 0, Path::kTableWalk),
                       entry.path().string() + " frame at " + std::to_string(f.dataAt));
            ++frames;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(frames, 0);
}

}  // namespace
