/*
 * Checks the error-diffusion engines against a slow reference that works from plain weight tables.
 * The reference and an engine walk the same picture, each with a lookup of its own, and their
 * palette indexes are compared in row order. Engines are driven either pixel by pixel or a row at
 * a time, and both ways need AdvanceRow after each row to turn the walk round. Further tests pin
 * the walk itself, columns outside the row, clamping, skipped pixels and pictures that need no
 * dithering.
 */
#include "gif/colour/dither.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour_fixtures.h"
#include "gif/colour/gif_error.h"
#include "gif/colour/palettes.h"

namespace gif {
namespace {

using colourtest::RGB;

// ---- kernels as the published tables give them, and a reference ditherer ----

struct Tap {
    // A negative offset lies behind the walk. Taps with row 0 need a positive one, because the
    // pixels behind are already decided.
    int row, offset, weight;  // offset: columns ahead in the direction of travel
};

// The weights of each kernel add up to its divisor, as in 7 + 3 + 5 + 1 = 16, so a pixel far from
// the edges passes on its whole error apart from rounding.
struct Kernel {
    const char* name;
    int divisor;
    std::vector<Tap> taps;
    // The lookup is taken by reference, so the tests declare it before the engine and it is
    // destroyed after it.
    std::function<std::unique_ptr<TDitherEngine>(int, TColorLookup&)> make;
};

const std::vector<Kernel>& Kernels() {
    // Built once and shared, so references to its entries stay valid for the whole run.
    static const std::vector<Kernel> kernels = {
        {"FloydSteinberg",
         16,
         {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}},
         [](int w, TColorLookup& l) { return std::make_unique<TFloydSteinbergDitherer>(w, l); }},
        {"Stucki",
         42,
         {{0, 1, 8},
          {0, 2, 4},
          {1, -2, 2},
          {1, -1, 4},
          {1, 0, 8},
          {1, 1, 4},
          {1, 2, 2},
          {2, -2, 1},
          {2, -1, 2},
          {2, 0, 4},
          {2, 1, 2},
          {2, 2, 1}},
         [](int w, TColorLookup& l) { return std::make_unique<TStuckiDitherer>(w, l); }},
        {"Sierra",
         32,
         {{0, 1, 5},
          {0, 2, 3},
          {1, -2, 2},
          {1, -1, 4},
          {1, 0, 5},
          {1, 1, 4},
          {1, 2, 2},
          {2, -1, 2},
          {2, 0, 3},
          {2, 1, 2}},
         [](int w, TColorLookup& l) { return std::make_unique<TSierraDitherer>(w, l); }},
        {"JarvisJudiceNinke",
         48,
         {{0, 1, 7},
          {0, 2, 5},
          {1, -2, 3},
          {1, -1, 5},
          {1, 0, 7},
          {1, 1, 5},
          {1, 2, 3},
          {2, -2, 1},
          {2, -1, 3},
          {2, 0, 5},
          {2, 1, 3},
          {2, 2, 1}},
         [](int w, TColorLookup& l) { return std::make_unique<TJaJuNiDitherer>(w, l); }},
        {"StevensonArce",
         200,
         {{0, 2, 32},
          {1, -3, 12},
          {1, -1, 26},
          {1, 1, 30},
          {1, 3, 16},
          {2, -2, 12},
          {2, 0, 26},
          {2, 2, 12},
          {3, -3, 5},
          {3, -1, 12},
          {3, 1, 12},
          {3, 3, 5}},
         [](int w, TColorLookup& l) { return std::make_unique<TSteveArcheDitherer>(w, l); }},
        {"Burkes",
         32,
         {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}},
         [](int w, TColorLookup& l) { return std::make_unique<TBurkesDitherer>(w, l); }},
    };
    return kernels;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<RGB> pixels;
    // Pixels lie row by row, so in a picture 4 wide (1, 2) is element 9. There is no range check;
    // x and y must lie inside the picture.
    const RGB& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture RandomPicture(int width, int height, std::uint32_t seed, int spread = 256) {
    std::mt19937 rng(seed);
    Picture p{width, height, {}};
    // Each channel falls in 0 to spread - 1, and a seed fixes the whole picture.
    for (int i = 0; i < width * height; ++i)
        p.pixels.push_back({std::uint8_t(rng() % spread), std::uint8_t(rng() % spread), std::uint8_t(rng() % spread)});
    return p;
}

// Full-precision error of every pixel; each pixel pulls its sum from the
// pixels that reach it, each with its own row's direction. Skipped pixels
// neither receive nor give.
std::vector<int> ReferenceDither(const Kernel& k, const Picture& pic, TColorLookup& lookup,
                                 const std::vector<bool>& skip = {}) {
    const int w = pic.width, h = pic.height;
    // Errors are kept undivided, so rounding happens once on the finished sum and not once for
    // each tap.
    std::vector<std::array<int, 3>> error(static_cast<std::size_t>(w * h), {0, 0, 0});
    // An output of -1 marks a skipped pixel, since no lookup can return it.
    std::vector<int> out(static_cast<std::size_t>(w * h), -1);
    auto dirOf = [](int row) { return row % 2 == 0 ? 1 : -1; };
    for (int y = 0; y < h; ++y) {
        const int dir = dirOf(y);
        for (int i = 0; i < w; ++i) {
            // Pixels are visited in walking order, since the taps of row 0 read errors that must
            // already be there.
            const int x = dir > 0 ? i : w - 1 - i;
            const std::size_t at = static_cast<std::size_t>(y * w + x);
            // The stored error stays 0, so later pixels that pull from this one get nothing.
            if (!skip.empty() && skip[at]) continue;
            int sum[3] = {0, 0, 0};
            for (const Tap& t : k.taps) {
                // Solves target = source + offset * direction for the source. The direction is
                // that of the source's row, not of the current one. For the tap {1, -1, 3} and
                // target (4, 1), the source row 0 runs right, so the error comes from (5, 0).
                const int sy = y - t.row, sx = x - t.offset * dirOf(sy);
                // Error that would come from outside the picture is dropped, and the divisor stays
                // the same.
                if (sy < 0 || sx < 0 || sx >= w) continue;
                for (int c = 0; c < 3; ++c) sum[c] += t.weight * error[static_cast<std::size_t>(sy * w + sx)][c];
            }
            const RGB& in = pic.at(x, y);
            const int input[3] = {in.r, in.g, in.b};
            int v[3];
            // Half the divisor is added and the division cuts toward zero, so with 16 a sum of 8
            // gives 1 but -8 gives 0. The engines must round in the same lopsided way for the
            // indexes to agree.
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(input[c] + (sum[c] + k.divisor / 2) / k.divisor, 0, 255);
            std::uint8_t o[3];
            out[at] = lookup.MatchColor(std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), o[0], o[1], o[2]);
            // The error is measured from the clamped value, which keeps it within -255 to 255.
            for (int c = 0; c < 3; ++c) error[at][c] = v[c] - o[c];
        }
    }
    return out;
}

// Through DitherPixel/AdvanceColumn, following the engine's own position.
std::vector<int> RunPerPixel(TDitherEngine& e, const Picture& pic, const std::vector<bool>& skip = {}) {
    std::vector<int> out(pic.pixels.size(), -1);
    for (int y = 0; y < pic.height; ++y) {
        // The walk leaves the row at RowWidth() when going right and at -1 when going left, so
        // both ends are tested.
        while (e.CurrentColumn() >= 0 && e.CurrentColumn() < e.RowWidth()) {
            const int x = e.CurrentColumn();
            const std::size_t at = static_cast<std::size_t>(y * pic.width + x);
            if (!skip.empty() && skip[at]) {
                // A skipped pixel must be stepped over by hand. DitherPixel moves to the next
                // column itself, so the path below has no such call.
                e.AdvanceColumn();
                continue;
            }
            const RGB& p = pic.at(x, y);
            std::uint8_t r, g, b;
            out[at] = e.DitherPixel(p.r, p.g, p.b, r, g, b);
        }
        // Turns the direction and puts the engine on the first column of the next walk.
        e.AdvanceRow();
    }
    return out;
}

// Through DitherRow on blue, green, red rows.
std::vector<int> RunRows(TDitherEngine& e, const Picture& pic) {
    std::vector<int> out;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(pic.width) * 3),
        indexes(static_cast<std::size_t>(pic.width));
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const RGB& p = pic.at(x, y);
            bgr[static_cast<std::size_t>(x) * 3] = p.b;
            bgr[static_cast<std::size_t>(x) * 3 + 1] = p.g;
            bgr[static_cast<std::size_t>(x) * 3 + 2] = p.r;
        }
        // Indexes come back by column even when the row is walked from the right, so they can be
        // appended unchanged.
        e.DitherRow(bgr.data(), indexes.data());
        // A row call must leave the engine where single pixel calls would, one step past the last
        // column visited.
        EXPECT_EQ(e.CurrentColumn(), e.StepDirection() > 0 ? pic.width : -1);
        out.insert(out.end(), indexes.begin(), indexes.end());
        e.AdvanceRow();
    }
    return out;
}

// Makes a new lookup on each call, so that no run sees what an earlier one left in a cache.
struct LookupMaker {
    const char* name;
    std::function<std::unique_ptr<TColorLookup>()> make;
};

std::vector<LookupMaker> Lookups() {
    // The lookup gets only the raw handle, so the palette is static and remains valid after this
    // function returns.
    static const platform::UniquePalette random16 = [] {
        std::mt19937 rng(7);
        std::vector<platform::TPaletteEntry> e;
        for (int i = 0; i < 16; ++i) e.push_back({std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 0});
        return platform::CreatePalette(e);
    }();
    return {
        {"mono", [] { return std::make_unique<TMonochromeLookup>(nullptr); }},
        {"web", [] { return std::make_unique<TNetscapeColorLookup>(nullptr); }},
        {"grey", [] { return std::make_unique<TGrayScaleLookup>(nullptr); }},
        {"fast16", [] { return std::make_unique<TFastColorLookup>(random16.get()); }},
    };
}

std::string Where(const std::vector<int>& got, const std::vector<int>& want, int width) {
    // Reads want at each index of got, so want must be at least as long. An index i is turned back
    // into column i % width and row i / width.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "first difference at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    return "sizes differ";
}

TEST(DitherEngineTest, SerpentineWalkPosition) {
    TMonochromeLookup mono(nullptr);
    std::vector<std::unique_ptr<TDitherEngine>> engines;
    // The plain engine spreads no error but has to follow the same walk as the kernels.
    engines.push_back(std::make_unique<TDitherEngine>(10, mono));
    for (const Kernel& k : Kernels()) engines.push_back(k.make(10, mono));
    for (auto& e : engines) {
        EXPECT_EQ(e->CurrentColumn(), 0) << e->ClassName();
        EXPECT_EQ(e->StepDirection(), 1);
        // AdvanceRow sets the column by itself; the row need not have been walked to its end.
        e->AdvanceRow();
        EXPECT_EQ(e->CurrentColumn(), 9) << e->ClassName();
        EXPECT_EQ(e->StepDirection(), -1);
        e->AdvanceRow();
        EXPECT_EQ(e->CurrentColumn(), 0) << e->ClassName();
        EXPECT_EQ(e->StepDirection(), 1);
    }
}

TEST(DitherEngineTest, ColumnOutsideTheRowRaisesInsteadOfWriting) {
    TMonochromeLookup mono(nullptr);
    std::uint8_t r, g, b;
    auto plain = std::make_unique<TDitherEngine>(1, mono);
    // This call uses up the only column, so the next one starts outside the row.
    plain->DitherPixel(1, 2, 3, r, g, b);
    EXPECT_THROW(plain->DitherPixel(1, 2, 3, r, g, b), GIFException);
    for (const Kernel& k : Kernels()) {
        auto e = k.make(2, mono);
        e->AdvanceColumn();
        e->AdvanceColumn();
        e->AdvanceColumn();
        EXPECT_THROW(e->DitherPixel(1, 2, 3, r, g, b), GIFException) << k.name;
        e->AdvanceRow();  // must stay within its rows after wandering off
        // A width of zero can be constructed and fails only on use, while a negative width is
        // refused by the constructor.
        auto empty = k.make(0, mono);
        EXPECT_THROW(empty->DitherPixel(1, 2, 3, r, g, b), GIFException) << k.name;
        EXPECT_THROW(k.make(-1, mono), GIFException) << k.name;
    }
}

TEST(FloydSteinbergTest, BlackAndWhiteRowExample) {
    TMonochromeLookup mono(nullptr);
    TFloydSteinbergDitherer fs(2, mono);
    std::uint8_t r, g, b;
    EXPECT_EQ(fs.DitherPixel(128, 128, 128, r, g, b), 1);  // white, error -127
    EXPECT_EQ(r, 255);
    // 128 + (7 * -127 + 8) div 16 = 128 - 55 = 73: black.
    EXPECT_EQ(fs.DitherPixel(128, 128, 128, r, g, b), 0);
    EXPECT_EQ(r, 0);
}

// Passes to the monochrome lookup and records what it was asked.
class RecordingLookup final : public TColorLookup {
public:
    // The base class gets no palette, so the count is set here to match the two colours of the
    // inner lookup.
    RecordingLookup() : TColorLookup(nullptr) { colorCount_ = 2; }
    std::uint8_t MatchColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t& oR, std::uint8_t& oG,
                            std::uint8_t& oB) override {
        // Recording red is enough, because the tests pass equal channels.
        seen.push_back(r);
        return mono.MatchColor(r, g, b, oR, oG, oB);
    }
    TMonochromeLookup mono{nullptr};
    std::vector<int> seen;
};

TEST(FloydSteinbergTest, ClampsBeforeLookupAndTakesTheErrorFromTheClampedValue) {
    RecordingLookup rec;
    TFloydSteinbergDitherer fs(5, rec);
    std::uint8_t r, g, b;
    // 120 -> black (error +120); 250 + 53 is looked up as 255 -> white with
    // error 0, so 100 gets nothing (an error of 48 from 303 would make it 121).
    for (int v : {120, 250, 100}) fs.DitherPixel(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), r, g, b);
    EXPECT_EQ(rec.seen, (std::vector<int>{120, 255, 100}));
    // 130 -> white (error -125); 30 - 54 is looked up as 0 -> black with error 0.
    TFloydSteinbergDitherer low(3, rec);
    // Both engines share the recorder, so the first run's values have to go.
    rec.seen.clear();
    for (int v : {130, 30, 100}) low.DitherPixel(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), r, g, b);
    // With the error taken from the unclamped -24, the last value would be 100 - 10 = 90.
    EXPECT_EQ(rec.seen, (std::vector<int>{130, 0, 100}));
}

TEST(DitherEngineTest, MatchesTheReferenceOnRandomPictures) {
    // The narrow widths are smaller than the reach of the wide kernels, up to 3 columns each way,
    // so many taps fall outside. Odd and even heights are both covered.
    const struct { int w, h; } sizes[] = {{1, 9}, {2, 7}, {3, 5}, {4, 4}, {23, 11}, {64, 37}};
    std::uint32_t seed = 1;
    for (const Kernel& k : Kernels())
        for (const LookupMaker& lm : Lookups())
            for (const auto& s : sizes) {
                const Picture pic = RandomPicture(s.w, s.h, seed++);
                // Three separate lookups are needed because the fast one remembers its first
                // answer for a cell, and a shared one would carry answers from run to run. The
                // engines ask in the same order as the reference, so new lookups agree.
                auto refLookup = lm.make();
                const std::vector<int> want = ReferenceDither(k, pic, *refLookup);
                auto rowLookup = lm.make();
                auto rowEngine = k.make(s.w, *rowLookup);
                const std::vector<int> byRow = RunRows(*rowEngine, pic);
                ASSERT_EQ(byRow, want) << k.name << " " << lm.name << " " << s.w << "x" << s.h
                                       << " DitherRow: " << Where(byRow, want, s.w);
                auto pixelLookup = lm.make();
                auto pixelEngine = k.make(s.w, *pixelLookup);
                const std::vector<int> byPixel = RunPerPixel(*pixelEngine, pic);
                ASSERT_EQ(byPixel, want) << k.name << " " << lm.name << " " << s.w << "x" << s.h
                                         << " DitherPixel: " << Where(byPixel, want, s.w);
            }
}

TEST(DitherEngineTest, SkippedPixelsNeitherTakeNorGiveError) {
    std::uint32_t seed = 100;
    for (const Kernel& k : Kernels())
        for (const auto& s : {std::pair{1, 8}, std::pair{5, 6}, std::pair{31, 17}}) {
            const Picture pic = RandomPicture(s.first, s.second, seed++);
            // The seed has already moved on, so the mask is drawn from other numbers than the
            // picture. About one pixel in four is skipped.
            std::mt19937 rng(seed);
            std::vector<bool> skip;
            for (std::size_t i = 0; i < pic.pixels.size(); ++i) skip.push_back(rng() % 4 == 0);
            TMonochromeLookup refLookup(nullptr), lookup(nullptr);
            const std::vector<int> want = ReferenceDither(k, pic, refLookup, skip);
            auto engine = k.make(s.first, lookup);
            const std::vector<int> got = RunPerPixel(*engine, pic, skip);
            ASSERT_EQ(got, want) << k.name << " " << s.first << "x" << s.second << ": " << Where(got, want, s.first);
        }
}

TEST(DitherEngineTest, ColoursOfThePaletteGiveThePlainResult) {
    std::mt19937 rng(3);
    Picture pic{19, 13, {}};
    // The channels are multiples of 51, so each pixel is a web-safe colour. The lookup returns it
    // exactly, no error arises, and a ditherer must agree with the plain engine.
    for (int i = 0; i < pic.width * pic.height; ++i)
        pic.pixels.push_back(
            {std::uint8_t(rng() % 6 * 51), std::uint8_t(rng() % 6 * 51), std::uint8_t(rng() % 6 * 51)});
    auto webPalette = MakeWebSafePalette();
    for (bool fast : {false, true}) {
        auto make = [&]() -> std::unique_ptr<TColorLookup> {
            if (fast) return std::make_unique<TFastColorLookup>(webPalette.get());
            return std::make_unique<TNetscapeColorLookup>(nullptr);
        };
        auto plainLookup = make();
        TDitherEngine plain(pic.width, *plainLookup);
        const std::vector<int> want = RunRows(plain, pic);
        for (int i = 0; i < pic.width * pic.height; ++i) {
            const RGB& p = pic.pixels[static_cast<std::size_t>(i)];
            // Ties the plain result to the palette order, so that two equal but wrong results
            // cannot pass: (255, 102, 51) gives 5 * 36 + 2 * 6 + 1 = 193.
            ASSERT_EQ(want[static_cast<std::size_t>(i)], p.r / 51 * 36 + p.g / 51 * 6 + p.b / 51);
        }
        for (const Kernel& k : Kernels()) {
            auto lookup = make();
            auto engine = k.make(pic.width, *lookup);
            EXPECT_EQ(RunRows(*engine, pic), want) << k.name << (fast ? " fast" : " web");
        }
    }
}

}  // namespace
}  // namespace gif
