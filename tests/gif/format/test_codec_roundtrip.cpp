// Encoders to decoder on random frames, and both directions against giflib
// as an independent reference.
#include <gtest/gtest.h>

#include <random>

#include "tests/gif/format/test_codec_support.h"

#ifdef SCRIBBET_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using codectest::Bytes;
using codectest::Kind;

// Samples casts rng() % 4 to this type, so the values must stay 0 to 3 without gaps, and a fifth
// pattern needs that 4 changed too.
enum class Pattern { kNoise, kShortRuns, kLongRuns, kStripes };

// Fills a frame in which each value is below colors, drawing from the caller's generator. The
// frame is one run of pixels from top left to bottom right, so a run of equal values may cross row
// ends.
Bytes MakePixels(std::mt19937& rng, Pattern pattern, int width, int height, int colors) {
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    auto value = [&] { return static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colors)); };
    std::uint8_t v = value();
    std::size_t runLeft = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        switch (pattern) {
            case Pattern::kNoise: v = value(); break;
            case Pattern::kShortRuns:
                // A new value is drawn for one pixel in four on average, so runs are about four
                // pixels long, or more when the same value is drawn again.
                if (rng() % 4 == 0) v = value();
                break;
            case Pattern::kLongRuns:
                if (runLeft == 0) {
                    v = value();
                    // Lengths are 1 to 20,000. Starting at 1 matters: a length of 0 would wrap the
                    // unsigned counter at the decrement below.
                    runLeft = 1 + rng() % 20000;
                }
                --runLeft;
                break;
            case Pattern::kStripes:
                // Columns of three pixels whose values move on by one every five rows. At width
                // 999, i = 1005 is row 1, column 6, giving 6 / 3 + 1 / 5 = 2; five rows further
                // down the same column gives 3.
                v = static_cast<std::uint8_t>(
                    (i % static_cast<std::size_t>(width) / 3 + i / static_cast<std::size_t>(width) / 5) %
                    static_cast<std::size_t>(colors));
                break;
        }
        pixels[i] = v;
    }
    return pixels;
}

// One test frame. colors lies between 2 and 1 << bits, the pixel values are below it, and the rows
// run top to bottom even when interlaced is set.
struct Sample {
    int bits, width, height, colors;
    bool interlaced;
    Pattern pattern;
    Bytes pixels;
};

// Builds 44 frames: eight bit depths by five sizes, plus four large ones. The generator has a
// fixed seed and is created anew on each call, so every test gets the same list and a failing
// sample can be repeated. Adding a draw or a sample in the middle changes the samples after it.
std::vector<Sample> Samples() {
    std::mt19937 rng(1234);
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {7, 5}, {64, 48}, {300, 200}};
    std::vector<Sample> out;
    for (int bits = 1; bits <= 8; ++bits) {
        for (auto [w, h] : sizes) {
            // The remainder is 0 to (1 << bits) - 2, so the count is 2 to 1 << bits: always 2 for
            // 1 bit, and 2 to 8 for 3 bits. Counts that are no power of two leave some palette
            // indexes unused.
            const int colors = 2 + static_cast<int>(rng() % static_cast<unsigned>((1 << bits) - 1));
            const auto pattern = static_cast<Pattern>(rng() % 4);
            const bool interlaced = rng() % 2;
            out.push_back({bits, w, h, colors, interlaced, pattern, MakePixels(rng, pattern, w, h, colors)});
        }
    }
    // Large enough for many table resets and 12-bit codes.
    out.push_back({8, 1000, 700, 256, false, Pattern::kNoise, MakePixels(rng, Pattern::kNoise, 1000, 700, 256)});
    out.push_back({8, 1000, 700, 256, true, Pattern::kShortRuns, MakePixels(rng, Pattern::kShortRuns, 1000, 700, 256)});
    // A run of 20,000 pixels covers more than 13 rows of 1500, so single runs pass over many row
    // ends.
    out.push_back({2, 1500, 900, 4, false, Pattern::kLongRuns, MakePixels(rng, Pattern::kLongRuns, 1500, 900, 4)});
    // 31 of the 32 possible values are used, in an interlaced frame whose height is no multiple of
    // 8.
    out.push_back({5, 999, 333, 31, true, Pattern::kStripes, MakePixels(rng, Pattern::kStripes, 999, 333, 31)});
    return out;
}

std::string Name(const Sample& s, Kind kind) {
    return std::string(kind == Kind::kLzw ? "lzw" : "rle") + " bits " + std::to_string(s.bits) + " " +
           std::to_string(s.width) + "x" + std::to_string(s.height) + " colours " + std::to_string(s.colors) +
           (s.interlaced ? " interlaced" : "") + " pattern " + std::to_string(static_cast<int>(s.pattern));
}

// Encodes each sample both ways, checks the sub-block layout, then decodes and compares the pixels
// and the place where the stream was left. The position matters because a GIF reader goes on from
// there to the next block.
TEST(CodecRoundTrip, EncodedFramesDecodeToTheirPixels) {
    for (const Sample& s : Samples()) {
        for (Kind kind : {Kind::kLzw, Kind::kRle}) {
            SCOPED_TRACE(Name(s, kind));
            Bytes data = codectest::Encode(kind, s.bits, s.width, s.height, s.pixels, s.interlaced, s.colors);
            auto parsed = codectest::ParseData(data);
            // GIF allows no minimum code size below 2, so 1-bit frames are written with 2.
            EXPECT_EQ(parsed.minCodeSize, std::max(s.bits, 2));
            EXPECT_TRUE(parsed.terminated);
            EXPECT_EQ(parsed.length, data.size());
            // Blocks other than the last must be full. Writing i + 1 < size() and not i < size() -
            // 1 keeps an empty list from wrapping around.
            for (std::size_t i = 0; i + 1 < parsed.blockSizes.size(); ++i) ASSERT_EQ(parsed.blockSizes[i], 255u);
            // A GIF trailer after the data gives the decoder a byte it must not consume, so
            // reading too far shows in the position.
            data.push_back(0x3B);
            auto d = codectest::Decode(data, s.width, s.height, s.interlaced, 0xEE);
            EXPECT_EQ(d.pixels, s.pixels);
            EXPECT_TRUE(d.warnings.empty());
            // Left after the terminator. When the data ends in a clear code and
            // the end code, the final read takes the end code as a value and
            // skips nothing, so the terminator stays unless it was already read.
            const auto codes = codectest::CodesOf(data);
            // << binds tighter than ==, so the last code but one is compared with the clear code:
            // 256 for a minimum code size of 8.
            const bool clearThenEnd = codes.size() >= 2 && codes[codes.size() - 2] == 1 << parsed.minCodeSize;
            // data now ends in the trailer, so this is the trailer's offset: 10 encoded bytes make
            // 11 with it, and the offset after the terminator is 10.
            const auto afterTerminator = static_cast<std::int64_t>(data.size()) - 1;
            EXPECT_TRUE(d.position == afterTerminator || (clearThenEnd && d.position == afterTerminator - 1))
                << "position " << d.position << ", data ends at " << afterTerminator;
            // Ends the whole test at the first bad sample, as the EXPECTs above don't stop by
            // themselves.
            if (HasFailure()) return;
        }
    }
}

#ifdef SCRIBBET_HAVE_GIFLIB

// A one-frame GIF around our frame data, with a grey global table.
Bytes WrapInGif(const Sample& s, const Bytes& frameData) {
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        // Low byte first, as GIF stores its 16-bit numbers: 300 becomes 0x2C, 0x01. The cast drops
        // the higher bits.
        gif.push_back(static_cast<std::uint8_t>(v));
        gif.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    word(s.width);
    word(s.height);
    // Global table flag, colour resolution and table size, the last two stored as bits - 1. For 8
    // bits the byte is 0xF7, which announces 256 entries.
    gif.push_back(static_cast<std::uint8_t>(0x80 | (s.bits - 1) << 4 | (s.bits - 1)));
    gif.push_back(0);
    gif.push_back(0);
    // Must write exactly 1 << bits entries of three bytes, the number announced above; otherwise
    // giflib would look for the image descriptor in the wrong place.
    for (int i = 0; i < 1 << s.bits; ++i) gif.insert(gif.end(), 3, static_cast<std::uint8_t>(i));
    gif.push_back(0x2C);
    word(0);
    word(0);
    word(s.width);
    word(s.height);
    // Just the interlace flag: with no local table, the image uses the global one.
    gif.push_back(s.interlaced ? 0x40 : 0x00);
    // frameData already starts with the minimum code size byte and ends with the terminator, so
    // the trailer can follow directly.
    gif.insert(gif.end(), frameData.begin(), frameData.end());
    gif.push_back(0x3B);
    return gif;
}

struct MemoryIn {
    const Bytes* bytes;
    std::size_t at;
};

// Hands over at most what is left, and 0 at the end. at advances by the bytes copied, so it stays
// within the size and the subtraction can't wrap.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int n) {
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    const std::size_t k = std::min(static_cast<std::size_t>(n), in->bytes->size() - in->at);
    std::copy_n(in->bytes->data() + in->at, k, buffer);
    in->at += k;
    return static_cast<int>(k);
}

int WriteMemory(GifFileType* gif, const GifByteType* buffer, int n) {
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), buffer, buffer + n);
    return n;
}

// giflib's reading of the first frame, rows top to bottom.
Bytes DecodeWithGiflib(const Bytes& file) {
    MemoryIn in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadMemory, &error);
    if (!gif) return {};
    Bytes pixels;
    // If giflib can't read the file, the result stays empty, which never equals a sample's pixels
    // because the smallest frame has one pixel.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        // Copied before DGifCloseFile, which frees the raster.
        pixels.assign(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

// giflib's encoding of the sample, rows handed over in stored order.
Bytes EncodeWithGiflib(const Sample& s) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteMemory, &error);
    if (!gif) return {};
    // Sized by bits and not by s.colors: GifMakeMapObject returns null for a count that is no
    // power of two, such as 31.
    std::vector<GifColorType> greys(static_cast<std::size_t>(1 << s.bits));
    for (std::size_t i = 0; i < greys.size(); ++i)
        greys[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(greys.size()), greys.data());
    bool ok = EGifPutScreenDesc(gif, s.width, s.height, s.bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, s.width, s.height, s.interlaced, nullptr) == GIF_OK;
    std::vector<int> rows;
    for (int y = 0; y < s.height; ++y) rows.push_back(y);
    // giflib writes lines in the order it gets them, so an interlaced frame has to be reordered
    // here; the descriptor's flag alone moves no rows.
    if (s.interlaced) rows = codectest::InterlacedRowOrder(s.height);
    Bytes row(static_cast<std::size_t>(s.width));
    for (int y : rows) {
        if (!ok) break;
        // giflib masks the line it is given, so hand it a copy.
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * s.width, s.width, row.begin());
        ok = EGifPutLine(gif, row.data(), s.width) == GIF_OK;
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    // out is complete only after EGifCloseFile has added the trailer. A failed step gives an empty
    // result, which the calling test asserts against.
    return ok ? out : Bytes{};
}

// Needs both encoders to produce streams that an independent decoder accepts, which a round trip
// through our own decoder can't show: an error made alike on both sides would cancel out there.
TEST(CodecInterop, GiflibReadsWhatWeWrite) {
    for (const Sample& s : Samples()) {
        for (Kind kind : {Kind::kLzw, Kind::kRle}) {
            SCOPED_TRACE(Name(s, kind));
            const Bytes file =
                WrapInGif(s, codectest::Encode(kind, s.bits, s.width, s.height, s.pixels, s.interlaced, s.colors));
            EXPECT_EQ(DecodeWithGiflib(file), s.pixels);
            if (HasFailure()) return;
        }
    }
}

TEST(CodecInterop, WeReadWhatGiflibWrites) {
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(Name(s, Kind::kLzw));
        const Bytes file = EncodeWithGiflib(s);
        ASSERT_FALSE(file.empty());
        auto frames = codectest::WalkFrames(file);
        ASSERT_EQ(frames.size(), 1u);
        platform::TMemoryStream stream(file);
        // Decode starts at the frame's data and not at the file header, so the stream is first
        // moved to the offset WalkFrames found.
        stream.SetPosition(static_cast<std::int64_t>(frames[0].dataAt));
        auto d = codectest::Decode(stream, s.width, s.height, s.interlaced, 0xEE);
        EXPECT_EQ(d.pixels, s.pixels);
        EXPECT_TRUE(d.warnings.empty());
        // Left at the trailer.
        EXPECT_EQ(d.position, static_cast<std::int64_t>(file.size() - 1));
        if (HasFailure()) return;
    }
}

#endif

}  // namespace
