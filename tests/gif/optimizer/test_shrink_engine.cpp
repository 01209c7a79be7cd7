// The optimiser on small animations made here and on the shared corpus: every
// output is read back and composed (ComposeFrames), and the picture shown at
// each input frame's start time must be the input's; the fixtures then check
// the choice that each one is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_builder.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_changes.h"
#include "gif/render/frame_compose.h"
#include "gif/render/frame_fixtures.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace {

using Picture = std::vector<std::uint32_t>;

struct Played {
    std::vector<Picture> Pictures;
    std::vector<int> Delays;
    std::vector<int> Disposals;
    std::vector<bool> Transparent;
};

Played Play(const std::vector<std::uint8_t>& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    gif::TGIFImage image;
    image.LoadFromStream(stream);
    Played out;
    gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
        out.Pictures.emplace_back(p.Pixels, p.Pixels + static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
        const gif::TGIFSubImage* frame = image.Frames().FrameAt(p.Index);
        const gif::TGIFGraphicControlExtension* control = frame->ControlExtension();
        out.Delays.push_back(control ? control->DelayHundredths() : 0);
        out.Disposals.push_back(control ? control->DisposalMethod() : 0);
        out.Transparent.push_back(control && control->HasTransparency());
        return true;
    });
    return out;
}

// The output picture shown when input frame k starts, for every k.
std::vector<Picture> ShownAtInputStarts(const Played& output, const std::vector<int>& inputDelays) {
    std::vector<long> starts;
    long t = 0;
    for (int d : output.Delays) {
        starts.push_back(t);
        t += d;
    }
    std::vector<Picture> shown;
    t = 0;
    std::size_t j = 0;
    for (std::size_t k = 0; k < inputDelays.size(); ++k) {
        // The frames of equal start follow the input's order.
        if (k > 0 && j + 1 < starts.size() && starts[j + 1] <= t) ++j;
        while (j + 1 < starts.size() && starts[j + 1] < t) ++j;
        shown.push_back(output.Pictures[j]);
        t += inputDelays[k];
    }
    return shown;
}

void ExpectShowsTheSame(const gif::TShrinkAnimation& input, const gif::TShrinkResult& result, int lossy = 0) {
    const Played out = Play(result.Bytes);
    std::vector<int> delays;
    for (const auto& p : input.Pictures) delays.push_back(p.Delay);
    const std::vector<Picture> shown = ShownAtInputStarts(out, delays);
    ASSERT_EQ(shown.size(), input.Pictures.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const Picture& want = input.Pictures[k].Pixels;
        ASSERT_EQ(shown[k].size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (lossy == 0) {
                ASSERT_EQ(shown[k][i], want[i]) << "frame " << k << " pixel " << i;
            } else {
                ASSERT_EQ(shown[k][i] == 0, want[i] == 0) << "frame " << k << " pixel " << i;
                if (want[i]) {
                    ASSERT_LE(gif::ColourDistance(shown[k][i], want[i]), lossy) << "frame " << k << " pixel " << i;
                }
            }
        }
    }
}

// What a GIF file shows, as the optimiser's input: each composed picture
// with its frame's delay.
gif::TShrinkAnimation ShownBy(const std::vector<std::uint8_t>& bytes, int width, int height) {
    const Played played = Play(bytes);
    gif::TShrinkAnimation shown;
    shown.Width = width;
    shown.Height = height;
    for (std::size_t k = 0; k < played.Pictures.size(); ++k)
        shown.Pictures.push_back({played.Pictures[k], static_cast<std::uint16_t>(played.Delays[k])});
    return shown;
}

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

Picture Fill(int w, int h, std::uint32_t c) { return Picture(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), c); }

Picture Noise(int w, int h, unsigned seed, int colours = 64) {
    std::mt19937 random(seed);
    Picture p(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (auto& c : p) c = 0xFF000000u | (static_cast<std::uint32_t>(random() % static_cast<unsigned>(colours)) * 0x030507u);
    return p;
}

void Rect(Picture& p, int w, int x0, int y0, int rw, int rh, std::uint32_t c) {
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) p[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = c;
}

gif::TShrinkAnimation Animation(int w, int h, std::vector<std::pair<Picture, int>> pictures) {
    gif::TShrinkAnimation a;
    a.Width = w;
    a.Height = h;
    a.Loops = true;
    for (auto& [p, d] : pictures) a.Pictures.push_back({std::move(p), static_cast<std::uint16_t>(d)});
    return a;
}

struct Fixture {
    const char* name;
    std::function<gif::TShrinkAnimation()> make;
    // What the output must show of the choice the fixture is about.
    std::function<void(const Played&, const gif::TShrinkResult&)> check;
};

const int W = 40, H = 30;

std::vector<Fixture> Fixtures() {
    return {
        {"identical_frame_dropped_with_its_delay",
         [] {
             Picture b = Fill(W, H, kWhite);
             Rect(b, W, 5, 5, 4, 4, kRed);
             return Animation(W, H, {{Fill(W, H, kWhite), 10}, {Fill(W, H, kWhite), 20}, {b, 30}, {b, 5}});
         },
         [](const Played& out, const gif::TShrinkResult& r) {
             EXPECT_EQ(r.FramesIn, 4);
             ASSERT_EQ(out.Delays, (std::vector<int>{30, 35}));
         }},
        {"changed_rectangle_only",
         [] {
             Picture b = Noise(W, H, 1);
             Rect(b, W, 30, 20, 3, 2, kRed);
             return Animation(W, H, {{Noise(W, H, 1), 10}, {b, 10}});
         },
         [](const Played&, const gif::TShrinkResult& r) {
             ASSERT_EQ(r.FramesOut, 2);
             // The second frame costs a few bytes, not another screen of noise.
             const auto first = gif::ShrinkAnimation(Animation(W, H, {{Noise(W, H, 1), 10}}), {});
             EXPECT_LT(r.Bytes.size(), first.Bytes.size() + 60);
         }},
        {"transparency_where_it_pays",
         [] {
             // Two far corners change over noise: the rectangle is the whole
             // screen and the noise between is better left transparent.
             Picture b = Noise(W, H, 2);
             Rect(b, W, 0, 0, 2, 2, kRed);
             Rect(b, W, W - 2, H - 2, 2, 2, kRed);
             return Animation(W, H, {{Noise(W, H, 2), 10}, {b, 10}});
         },
         [](const Played& out, const gif::TShrinkResult&) {
             ASSERT_EQ(out.Transparent.size(), 2u);
             EXPECT_TRUE(out.Transparent[1]);
         }},
        {"no_transparency_where_it_does_not",
         [] {
             // A new uniform picture keeping one pixel: one run is cheaper
             // than a run broken by a transparent pixel.
             Picture a = Fill(W, H, kBlue);
             Picture b = Fill(W, H, kRed);
             b[17] = kBlue;
             return Animation(W, H, {{a, 10}, {b, 10}});
         },
         [](const Played& out, const gif::TShrinkResult&) {
             ASSERT_EQ(out.Transparent.size(), 2u);
             EXPECT_FALSE(out.Transparent[1]);
         }},
        {"moving_sprite_on_nothing_needs_a_clearing_disposal",
         [] {
             Picture a = Fill(W, H, 0), b = Fill(W, H, 0);
             Rect(a, W, 2, 2, 6, 6, kRed);
             Rect(b, W, 30, 20, 6, 6, kRed);
             return Animation(W, H, {{a, 10}, {b, 10}, {a, 10}});
         },
         [](const Played& out, const gif::TShrinkResult&) {
             ASSERT_EQ(out.Disposals.size(), 3u);
             EXPECT_TRUE(out.Disposals[0] == 2 || out.Disposals[0] == 3);
             EXPECT_TRUE(out.Disposals[1] == 2 || out.Disposals[1] == 3);
         }},
        {"sprite_over_a_background_restores_what_was_under_it",
         [] {
             Picture bg = Noise(W, H, 3, 8);
             Picture a = bg, b = bg;
             Rect(a, W, 2, 2, 8, 8, kRed);
             Rect(b, W, 28, 18, 8, 8, kRed);
             return Animation(W, H, {{bg, 10}, {a, 10}, {b, 10}});
         },
         [](const Played& out, const gif::TShrinkResult&) {
             ASSERT_EQ(out.Disposals.size(), 3u);
             // Restoring the noise under the first sprite costs nothing;
             // keeping it means painting the noise back.
             EXPECT_EQ(out.Disposals[1], 3);
         }},
        {"empty_first_picture_and_a_picture_that_empties",
         [] {
             Picture a = Fill(W, H, 0), b = Fill(W, H, kBlack);
             Rect(b, W, 0, 0, W, 3, 0);
             return Animation(W, H, {{a, 7}, {b, 7}, {a, 7}});
         },
         [](const Played&, const gif::TShrinkResult& r) { EXPECT_EQ(r.FramesOut, 3); }},
        {"transparency_merging_unchanged_colours",
         [] {
             // A block standing still on the sky, left of a hill and a sun
             // that move: on the rows of the block, the sky and the block
             // both unchanged are best written alike, transparent, while
             // the hill's rows keep their colours.
             auto picture = [](int blockTop, int apex, int sunX) {
                 const int w = 320, h = 240;
                 Picture p(static_cast<std::size_t>(w) * h);
                 for (int y = 0; y < h; ++y)
                     for (int x = 0; x < w; ++x) {
                         std::uint32_t c = y < 180 ? 0xFF87CEEBu : 0xFF228B22u;
                         if ((x - sunX) * (x - sunX) + (y - 85) * (y - 85) <= 25 * 25) c = 0xFFFFD700u;
                         if (y >= 120 && y <= 180 && std::abs(x - apex) * 60 <= (y - 120) * 40) c = 0xFF8B4513u;
                         if (x >= 100 && x <= 130 && y >= blockTop && y <= 180) c = kRed;
                         p[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = c;
                     }
                 return p;
             };
             return Animation(320, 240, {{picture(150, 184, 185), 6}, {picture(148, 182, 190), 6}});
         },
         [](const Played&, const gif::TShrinkResult& r) {
             platform::TReadOnlyMemoryStream stream(r.Bytes.data(), static_cast<std::int64_t>(r.Bytes.size()));
             gif::TGIFImage image;
             image.LoadFromStream(stream);
             ASSERT_EQ(image.Frames().ItemCount(), 2);
             const gif::TGIFSubImage& frame = *image.Frames().FrameAt(1);
             const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
             ASSERT_TRUE(control && control->HasTransparency());
             // Row 165: the block at x = 110, the sky at x = 135.
             const int y = 165 - frame.ImageTop();
             ASSERT_TRUE(y >= 0 && y < frame.ImageHeight() && frame.ImageLeft() <= 110 &&
                         frame.ImageLeft() + frame.ImageWidth() > 135);
             const std::uint8_t* row =
                 frame.Data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.ImageWidth());
             EXPECT_EQ(row[110 - frame.ImageLeft()], control->TransparentIndex());
             EXPECT_EQ(row[135 - frame.ImageLeft()], control->TransparentIndex());
         }},
        {"more_than_256_colours_in_all_fit_frame_by_frame",
         [] {
             std::vector<std::pair<Picture, int>> pictures;
             for (unsigned k = 0; k < 3; ++k) {
                 Picture p(static_cast<std::size_t>(W) * H);
                 for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | (k << 16) | static_cast<std::uint32_t>(i % 200);
                 pictures.push_back({p, 10});
             }
             return Animation(W, H, pictures);
         },
         [](const Played&, const gif::TShrinkResult& r) { EXPECT_EQ(r.FramesOut, 3); }},
        {"global_table_holds_the_pictures_that_fit_in_it",
         [] {
             // The most painted colours (200 shared by the odd pictures) leave
             // every picture a colour short; the even pictures' 250 colours
             // fit one table together, sparing both their local tables.
             auto odd = [](unsigned k) {
                 Picture p(static_cast<std::size_t>(W) * H);
                 for (std::size_t i = 0; i < p.size(); ++i)
                     p[i] = 0xFF000000u | static_cast<std::uint32_t>((i * 7 + k) % 200);
                 for (std::uint32_t u = 0; u < 55; ++u) p[u * 20 + k] = 0xFF100000u | (k << 8) | u;
                 return p;
             };
             auto even = [](std::uint32_t from) {
                 Picture p(static_cast<std::size_t>(W) * H);
                 for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0xFF200000u | (from + static_cast<std::uint32_t>(i * 5 % 128));
                 return p;
             };
             return Animation(W, H, {{odd(0), 10}, {even(0), 10}, {odd(1), 10}, {even(122), 10}, {odd(2), 10}});
         },
         [](const Played&, const gif::TShrinkResult& r) {
             platform::TReadOnlyMemoryStream stream(r.Bytes.data(), static_cast<std::int64_t>(r.Bytes.size()));
             gif::TGIFImage image;
             image.LoadFromStream(stream);
             ASSERT_EQ(image.Frames().ItemCount(), 5);
             for (int k : {1, 3}) EXPECT_EQ(image.Frames().FrameAt(k)->LocalColorMap().EntryCount(), 0) << "frame " << k;
         }},
        {"global_table_grown_for_the_many_frames_that_share_it",
         [] {
             // Pixel after pixel in a new colour each, 200 in all: each frame
             // alone does better with a local table of its one colour than
             // by growing the global table, but all together they pay for
             // it twice over.
             std::vector<std::pair<Picture, int>> pictures;
             Picture p = Fill(W, H, kWhite);
             pictures.push_back({p, 5});
             for (std::uint32_t k = 0; k < 200; ++k) {
                 p[k * 5] = 0xFF000000u | k << 16;
                 pictures.push_back({p, 5});
             }
             return Animation(W, H, pictures);
         },
         [](const Played&, const gif::TShrinkResult& r) {
             platform::TReadOnlyMemoryStream stream(r.Bytes.data(), static_cast<std::int64_t>(r.Bytes.size()));
             gif::TGIFImage image;
             image.LoadFromStream(stream);
             ASSERT_EQ(image.Frames().ItemCount(), 201);
             int local = 0;
             for (int k = 0; k < 201; ++k) local += image.Frames().FrameAt(k)->LocalColorMap().EntryCount() > 0;
             EXPECT_EQ(local, 0);
         }},
    };
}

TEST(ShrinkAnimation, EachFixtureShowsTheSamePicturesAndMakesItsChoice) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        const gif::TShrinkAnimation input = f.make();
        const gif::TShrinkResult result = gif::ShrinkAnimation(input, {});
        ExpectShowsTheSame(input, result);
        f.check(Play(result.Bytes), result);
    }
}

// A lower effort tries fewer ways of writing each frame, never other
// pictures: every fixture, and photographic frames whose string tables fill
// (where the kept-table and fresh-table trials would run), at each level and
// beyond the range, which counts as its nearest level.
TEST(ShrinkAnimation, EveryEffortShowsTheSamePictures) {
    std::vector<std::pair<std::string, gif::TShrinkAnimation>> inputs;
    for (const Fixture& f : Fixtures()) inputs.emplace_back(f.name, f.make());
    constexpr int w = 160, h = 120;
    Picture photo = Noise(w, h, 31, 64);
    Picture moved = photo;
    Rect(moved, w, 20, 10, 90, 70, 0xFF3080A0u);
    inputs.emplace_back("photographic", Animation(w, h, {{photo, 10}, {moved, 10}, {photo, 10}}));
    // A picture of more than 2^16 pixels that empties: the kept screen
    // cannot show it, a disposal of the frame before has to clear it,
    // whatever the effort.
    constexpr int bw = 300, bh = 240;
    Picture emptied(static_cast<std::size_t>(bw * bh), 0u);
    Rect(emptied, bw, 5, 5, 8, 8, kRed);
    inputs.emplace_back("large_picture_that_empties",
                        Animation(bw, bh, {{Fill(bw, bh, kWhite), 10}, {emptied, 10}}));
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> levels[5];
        for (int effort = 0; effort <= 4; ++effort) {
            gif::TShrinkSettings settings;
            settings.Effort = effort;
            const gif::TShrinkResult result = gif::ShrinkAnimation(input, settings);
            if (effort >= 1 && effort <= 3) ExpectShowsTheSame(input, result);
            levels[effort] = result.Bytes;
        }
        EXPECT_EQ(levels[0], levels[1]);
        EXPECT_EQ(levels[4], levels[3]);
        EXPECT_EQ(levels[3], gif::ShrinkAnimation(input, {}).Bytes) << "3 is the default";
    }
}

// A still is planned before any screen exists (and checked without one):
// exact and lossy, it shows its picture.
TEST(ShrinkAnimation, AStillShowsItsPictureExactAndLossy) {
    Picture still = Noise(W, H, 7, 64);
    Rect(still, W, 3, 4, 10, 6, kRed);
    const gif::TShrinkAnimation input = Animation(W, H, {{still, 10}});
    const gif::TShrinkResult exact = gif::ShrinkAnimation(input, {});
    ExpectShowsTheSame(input, exact);
    gif::TShrinkSettings settings;
    settings.Lossy = 20;
    settings.ComputePsnr = true;
    const gif::TShrinkResult lossy = gif::ShrinkAnimation(input, settings);
    ExpectShowsTheSame(input, lossy, settings.Lossy);
    EXPECT_GT(lossy.Psnr, 20.0);
    // The same picture again past what one delay holds: a frame planned
    // after the first one's trials were let go.
    const gif::TShrinkAnimation held = Animation(W, H, {{still, 60000}, {still, 60000}});
    const gif::TShrinkResult twice = gif::ShrinkAnimation(held, {});
    ExpectShowsTheSame(held, twice);
    EXPECT_EQ(twice.FramesOut, 2);
    // Without the error counted, a still's frame is checked without a
    // screen; the bytes are those of the run that paints one.
    gif::TShrinkSettings counted;
    counted.ComputePsnr = true;
    EXPECT_EQ(exact.Bytes, gif::ShrinkAnimation(input, counted).Bytes);
    EXPECT_EQ(twice.Bytes, gif::ShrinkAnimation(held, counted).Bytes);
}

// The global table holds the colours most painted where the pictures
// change, most painted first: every pixel of each changed rectangle counts
// its colour once. On high-colour pictures (about a run a pixel) the
// pixels are counted in another way than runs; the ranking is the same.
TEST(ShrinkAnimation, GlobalTableRanksTheColoursThePicturesPaint) {
    constexpr int w = 96, h = 64;
    std::vector<Picture> pictures{Noise(w, h, 41, 48)};
    pictures.push_back(pictures.back());
    Rect(pictures.back(), w, 10, 5, 30, 20, kRed);
    pictures.push_back(Noise(w, h, 42, 48));
    Rect(pictures.back(), w, 50, 30, 20, 20, kBlue);
    pictures.push_back(pictures.back());
    Rect(pictures.back(), w, 0, 0, 8, 8, kRed);
    std::vector<std::pair<Picture, int>> frames;
    for (const Picture& p : pictures) frames.push_back({p, 10});
    const gif::TShrinkAnimation input = Animation(w, h, frames);
    const gif::TShrinkResult result = gif::ShrinkAnimation(input, {});
    ExpectShowsTheSame(input, result);

    // Counted by hand: each picture's rectangle of pixels that differ from
    // the one before (the first from the empty screen).
    std::map<std::uint32_t, std::int64_t> painted;
    Picture before(static_cast<std::size_t>(w * h), 0u);
    for (const Picture& p : pictures) {
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (p[static_cast<std::size_t>(y * w + x)] != before[static_cast<std::size_t>(y * w + x)]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) ++painted[p[static_cast<std::size_t>(y * w + x)]];
        before = p;
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> ranked;
    for (const auto& [colour, n] : painted) ranked.emplace_back(-n, colour);
    std::sort(ranked.begin(), ranked.end());

    platform::TReadOnlyMemoryStream stream(result.Bytes.data(), static_cast<std::int64_t>(result.Bytes.size()));
    gif::TGIFImage image;
    image.LoadFromStream(stream);
    const gif::TGIFGlobalColorMap& table = image.GlobalColorTable();
    ASSERT_GE(table.EntryCount(), 8);
    for (int i = 0; i < table.EntryCount() && i < static_cast<int>(ranked.size()); ++i) {
        const std::uint8_t* e = table.ColorEntries() + 3 * i;
        const std::uint32_t colour = 0xFF000000u | std::uint32_t{e[0]} << 16 | std::uint32_t{e[1]} << 8 | e[2];
        EXPECT_EQ(colour, ranked[static_cast<std::size_t>(i)].second) << "entry " << i;
    }
}

TEST(ShrinkAnimation, LossyErrorStaysBoundedAcrossFrames) {
    // Each picture drifts by less than the bound from the one before, so an
    // encoder comparing with what it showed last would never move.
    std::vector<std::pair<Picture, int>> pictures;
    const Picture base = Noise(W, H, 5, 16);
    for (int k = 0; k < 10; ++k) {
        Picture p = base;
        for (auto& c : p) c += static_cast<std::uint32_t>(k * 4) * 0x010101u;
        pictures.push_back({p, 10});
    }
    const gif::TShrinkAnimation input = Animation(W, H, pictures);
    gif::TShrinkSettings settings;
    settings.Lossy = 10;
    settings.ComputePsnr = true;
    const gif::TShrinkResult lossy = gif::ShrinkAnimation(input, settings);
    ExpectShowsTheSame(input, lossy, settings.Lossy);
    EXPECT_GT(lossy.Psnr, 25.0);
    EXPECT_LT(lossy.Psnr, 1e9);
    const gif::TShrinkResult exact = gif::ShrinkAnimation(input, {});
    EXPECT_LT(lossy.Bytes.size(), exact.Bytes.size());
}

// Photographic frames, whose fresh string tables are costed on several
// threads: the same bytes as on one.
TEST(ShrinkAnimation, SameBytesOnOneThreadOrSeveral) {
    constexpr int w = 240, h = 160;
    Picture first = Noise(w, h, 21, 64);
    const Picture other = Noise(w, h / 2, 22, 48);
    for (std::size_t i = 0; i < other.size(); ++i) first[first.size() - other.size() + i] = other[i] | 0x800000u;
    Picture second = first;
    Rect(second, w, 30, 20, 120, 90, 0xFF2040C0u);
    const gif::TShrinkAnimation input = Animation(w, h, {{first, 10}, {second, 10}});
    gif::TShrinkSettings one;
    one.Threads = 1;
    const gif::TShrinkResult alone = gif::ShrinkAnimation(input, one);
    ExpectShowsTheSame(input, alone);
    gif::TShrinkSettings several;
    several.Threads = 3;
    EXPECT_EQ(gif::ShrinkAnimation(input, several).Bytes, alone.Bytes);
}

TEST(ShrinkAnimation, LosslessPsnrIsInfinite) {
    gif::TShrinkSettings settings;
    settings.ComputePsnr = true;
    const gif::TShrinkResult r = gif::ShrinkAnimation(Animation(W, H, {{Noise(W, H, 9), 10}}), settings);
    EXPECT_TRUE(std::isinf(r.Psnr));
}

TEST(ShrinkAnimation, InputsItCannotWriteRaise) {
    EXPECT_THROW(gif::ShrinkAnimation(Animation(0, 5, {}), {}), gif::GIFException);
    EXPECT_THROW(gif::ShrinkAnimation(Animation(W, H, {}), {}), gif::GIFException);
    EXPECT_THROW(gif::ShrinkAnimation(Animation(W, H, {{Picture(5, kRed), 10}}), {}), gif::GIFException);
    // 300 colours in one frame: no table holds them.
    Picture many(static_cast<std::size_t>(W) * H);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = 0xFF000000u | static_cast<std::uint32_t>(i % 300);
    EXPECT_THROW(gif::ShrinkAnimation(Animation(W, H, {{many, 10}}), {}), gif::GIFException);
}

TEST(ShrinkAnimation, ColourDistanceIsTheRootMeanSquareOfTheChannels) {
    EXPECT_EQ(gif::ColourDistance(kRed, kRed), 0);
    EXPECT_EQ(gif::ColourDistance(0xFF000000, 0xFF0C0C0C), 12);
    EXPECT_EQ(gif::ColourDistance(0xFF000000, 0xFF1E0000), 17);  // sqrt(900 / 3)
    EXPECT_EQ(gif::ColourDistance(kBlack, kWhite), 255);
}

// Every animation of the shared corpus that giflib and Pillow read alike (up
// to 100 KB; bench/optimize_vs_gifsicle.sh checks them all with Pillow):
// ShrinkImage's output composes to the pictures of its input.
TEST(ShrinkImage, CorpusAnimationsShowTheSamePictures) {
    const auto corpus = testsupport::SharedDir() / "corpus";
    std::ifstream list(corpus / "expected.tsv");
    if (!list) GTEST_SKIP() << "no shared corpus";
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        std::stringstream cells(line);
        std::string file, giflib, pillow, agree;
        std::getline(cells, file, '\t');
        std::getline(cells, giflib, '\t');
        std::getline(cells, pillow, '\t');
        std::getline(cells, agree, '\t');
        if (agree != "yes" || giflib.find(" ; ") == std::string::npos) continue;
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(corpus / file);
        if (bytes.size() > 100000) continue;
        gif::TGIFImage image;
        platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        image.LoadFromStream(stream);
        gif::TShrinkResult result;
        try {
            result = gif::ShrinkImage(image, {});
        } catch (const gif::GIFException&) {
            continue;  // the caller keeps the input: nothing to compare
        }
        const gif::TShrinkAnimation input = ShownBy(bytes, image.Width(), image.Height());
        ExpectShowsTheSame(input, result);
        EXPECT_EQ(result.FramesIn, static_cast<int>(input.Pictures.size()));
        ++checked;
    }
    EXPECT_GT(checked, 35);
}

// A screen past the image's limit of one frame is refused before any
// whole screen is made; no limit (0) is no limit.
TEST(ShrinkImage, ScreenIsHeldToTheFrameLimit) {
    gif::TGIFImage image;
    framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {platform::RGB(255, 0, 0)});
    ASSERT_EQ(image.Width() * image.Height(), 12);
    for (const std::int64_t limit : {11, 12, 0}) {
        SCOPED_TRACE(limit);
        image.MaxFramePixels = limit;
        if (limit == 11)
            EXPECT_THROW(gif::ShrinkImage(image, {}), gif::GIFException);
        else
            EXPECT_FALSE(gif::ShrinkImage(image, {}).Bytes.empty());
    }
}

// Pixels an image leaves to the reader show nothing in the painter and a
// colour in other readers; of several graphic controls before one image the
// painter takes the first, other readers the last. With SameForEveryReader
// the rewrite turns down an image that shows such pixels at some frame, or
// has a frame whose controls disagree, and only such an image; without it
// every one is rewritten, showing what the painter shows.
TEST(ShrinkImage, PixelsLeftToTheReaderTurnTheRewriteDownWhenAsked) {
    using giftest::Append;
    using giftest::GraphicControl;
    // A frame of one index.
    auto frame = [](giftest::Bytes& gif, int disposal, int transparent, int x, int y, int w, int h, int index) {
        Append(gif, GraphicControl(10, disposal, transparent >= 0, std::max(transparent, 0)));
        Append(gif, giftest::Image(x, y, w, h, giftest::Bytes(static_cast<std::size_t>(w * h),
                                                               static_cast<std::uint8_t>(index)), 2));
    };
    struct Case {
        const char* name;
        bool turnedDown;
        std::function<void(giftest::Bytes&)> frames;
        const char* message = gif::ReadersDifferMessage;
    };
    const Case cases[] = {
        {"an opaque first frame short of the screen", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 2, 2, 0);
             frame(g, 1, -1, 0, 0, 4, 4, 1);
         }},
        {"a transparent first frame short of the screen", false,
         [&](giftest::Bytes& g) {
             frame(g, 1, 3, 0, 0, 2, 2, 0);
             frame(g, 1, -1, 2, 2, 2, 2, 1);
         }},
        {"an opaque frame restored to the background, shown", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             frame(g, 2, -1, 1, 1, 2, 2, 1);
             frame(g, 1, -1, 0, 0, 1, 1, 2);
         }},
        {"an opaque frame restored to the background, covered at once", false,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             frame(g, 2, -1, 1, 1, 2, 2, 1);
             frame(g, 1, -1, 0, 0, 4, 4, 2);
             frame(g, 1, -1, 0, 0, 1, 1, 1);
         }},
        {"a transparent frame restored to the background, shown", false,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             frame(g, 2, 3, 1, 1, 2, 2, 1);
             frame(g, 1, -1, 0, 0, 1, 1, 2);
         }},
        {"such pixels covered, then restored to before the cover", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             frame(g, 2, -1, 1, 1, 2, 2, 1);
             frame(g, 3, -1, 0, 0, 4, 4, 2);
             frame(g, 1, -1, 0, 0, 1, 1, 1);
         }},
        {"two graphic controls of other delays before one image", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             Append(g, GraphicControl(30, 1, false, 0));
             frame(g, 1, -1, 1, 1, 2, 2, 1);
         },
         gif::ReadersDifferOnControlsMessage},
        {"two graphic controls of other transparency before one image", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             Append(g, GraphicControl(10, 1, true, 2));
             frame(g, 1, -1, 1, 1, 2, 2, 1);
         },
         gif::ReadersDifferOnControlsMessage},
        {"two equal graphic controls before one image", false,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             Append(g, GraphicControl(10, 1, false, 0));
             frame(g, 1, -1, 1, 1, 2, 2, 1);
         }},
        // The stray byte ends the control's frame without an image: the
        // painter stops there, other readers show the images after it (a
        // rewrite once dropped them for every reader).
        {"images after a stray byte between a control and its image", true,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             Append(g, GraphicControl(10, 1, false, 0));
             g.push_back(0x00);
             Append(g, giftest::Image(1, 1, 2, 2, giftest::Bytes(4, 1), 2));
             frame(g, 1, -1, 0, 0, 1, 1, 2);
         },
         gif::ReadersDifferOnFramesMessage},
        {"a comment before the trailer, a frame without an image at the end", false,
         [&](giftest::Bytes& g) {
             frame(g, 1, -1, 0, 0, 4, 4, 0);
             frame(g, 1, -1, 1, 1, 2, 2, 1);
             Append(g, giftest::Bytes{0x21, 0xFE, 2, 'h', 'i', 0});
         }},
    };
    const giftest::Bytes header = giftest::Header(4, 4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giftest::Bytes bytes = header;
        c.frames(bytes);
        bytes.push_back(0x3B);
        for (const bool strict : {false, true}) {
            gif::TGIFImage image;
            platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            image.LoadFromStream(stream);
            gif::TShrinkSettings settings;
            settings.SameForEveryReader = strict;
            if (strict && c.turnedDown) {
                try {
                    gif::ShrinkImage(image, settings);
                    ADD_FAILURE() << "rewritten";
                } catch (const gif::GIFException& e) {
                    EXPECT_STREQ(e.what(), c.message);
                    EXPECT_TRUE(gif::ReadersDiffer(e.what()));
                }
                continue;
            }
            ExpectShowsTheSame(ShownBy(bytes, 4, 4), gif::ShrinkImage(image, settings));
        }
    }
}

// A change is kept as indices into the colours it brings (0: as before)
// while at most 255 change, or 256 where no pixel of its rectangle stays as
// before, else as the colours themselves; either way the changes put one
// after the other give back every picture, and the optimiser shows them.
TEST(ChangeRecorder, ChangesKeptNarrowWhileFewColoursChange) {
    const int w = 20, h = 15;
    Picture many(static_cast<std::size_t>(w) * h);  // 256 colours, and 44 twice
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = 0xFF000000u | static_cast<std::uint32_t>(i % 256) * 0x010101u;
    Picture emptied = many;
    Rect(emptied, w, 2, 2, 5, 4, 0);
    Rect(emptied, w, 10, 8, 3, 3, kRed);
    Picture another = emptied;
    for (std::size_t i = 0; i < another.size(); i += 3) another[i] = 0xFF100000u | static_cast<std::uint32_t>(i);
    Picture wide = another;
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = 0xFF200000u | static_cast<std::uint32_t>(i);
    Picture kept = wide;  // 256 new colours around one pixel as before
    for (std::size_t i = 1; i < kept.size(); ++i) kept[i] = 0xFF300000u | static_cast<std::uint32_t>(i % 256);
    // All new again, its last row emptied: nothing, the 256th colour, has
    // index 0.
    Picture gone = kept;
    for (std::size_t i = 0; i < gone.size(); ++i)
        gone[i] = i < gone.size() - w ? 0xFF400000u | static_cast<std::uint32_t>(i % 255) : 0u;
    const std::vector<Picture> pictures = {many, emptied, emptied, another, wide, kept, gone};

    gif::shrink::TChangeRecorder recorder(w, h);
    for (const Picture& p : pictures) recorder.Add(p.data(), 10);
    const auto& changes = recorder.Changes();
    ASSERT_EQ(changes.size(), pictures.size());
    EXPECT_TRUE(changes[0].AllNew) << "256 colours over an empty screen";
    EXPECT_EQ(changes[0].Indices().size(), many.size());
    EXPECT_EQ(changes[0].Colours.size(), 256u);
    EXPECT_TRUE(changes[0].Pixels.empty());
    EXPECT_EQ(changes[1].Colours, (std::vector<std::uint32_t>{0, kRed}));
    EXPECT_TRUE(changes[1].Pixels.empty());
    EXPECT_EQ(changes[2].W, 0);
    EXPECT_EQ(changes[3].Colours.size(), 100u);
    EXPECT_TRUE(changes[4].Indices().empty()) << "300 new colours";
    EXPECT_TRUE(changes[5].Indices().empty()) << "256 new colours and one as before";
    EXPECT_FALSE(changes[1].AllNew || changes[3].AllNew || changes[5].AllNew);
    EXPECT_TRUE(changes[6].AllNew);
    EXPECT_EQ(changes[6].Colours.back(), 0u);
    Picture screen(many.size(), 0);
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const gif::shrink::TPictureChange& c = changes[k];
        for (int y = 0; y < c.H; ++y)
            c.ApplyRow(y, screen.data() + static_cast<std::size_t>(c.Y + y) * w + static_cast<std::size_t>(c.X));
        EXPECT_EQ(screen, pictures[k]) << "picture " << k;
    }

    gif::TShrinkAnimation input = Animation(w, h, {{many, 10}, {emptied, 10}, {emptied, 10}});
    ExpectShowsTheSame(input, gif::ShrinkAnimation(input, {}));
    // The frame before gone must reach its last row, so that its disposal
    // can empty it.
    Picture dotted = many;
    Rect(dotted, w, 3, 3, 2, 2, kRed);
    input = Animation(w, h, {{many, 10}, {dotted, 10}, {gone, 10}});
    ExpectShowsTheSame(input, gif::ShrinkAnimation(input, {}));
    // A narrow change that empties pixels far from the change before it:
    // that frame must reach them, so that its disposal can clear them.
    Picture red = Fill(w, h, kRed), dot = red, hole = red;
    Rect(dot, w, 15, 10, 2, 2, kBlue);
    hole = dot;
    Rect(hole, w, 1, 1, 3, 3, 0);
    input = Animation(w, h, {{red, 10}, {dot, 10}, {hole, 10}});
    ExpectShowsTheSame(input, gif::ShrinkAnimation(input, {}));
}

// Where most of a changed rectangle stays as it was (strokes far apart on a
// wide drawing), its rows are kept as runs; rows that change nearly whole,
// and a first picture, as they are. Either way the rows give back every
// picture, what empties is found, and the rewrite shows the same.
TEST(ChangeRecorder, RowsThatMostlyStayAreKeptAsRuns) {
    const int w = 300, h = 6;
    const Picture white = Fill(w, h, kWhite);
    Picture dots = white;
    for (int y = 0; y < h; ++y)
        for (int x : {3, 4, 150, 296}) dots[static_cast<std::size_t>(y * w + x)] = y % 2 ? kRed : kBlue;
    Picture band = dots;  // a row nearly whole, beside the sparse ones
    Rect(band, w, 1, 2, w - 2, 1, kBlack);
    Picture holes = band;  // nothing shown at two far places
    holes[static_cast<std::size_t>(1 * w + 10)] = 0;
    holes[static_cast<std::size_t>(4 * w + 250)] = 0;
    const std::vector<Picture> pictures = {white, dots, band, holes};

    gif::shrink::TChangeRecorder recorder(w, h);
    for (const Picture& p : pictures) recorder.Add(p.data(), 10);
    const auto& changes = recorder.Changes();
    ASSERT_EQ(changes.size(), pictures.size());
    Picture screen(white.size(), 0);
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const gif::shrink::TPictureChange& c = changes[k];
        ASSERT_TRUE(c.Narrow()) << k;
        const std::size_t cells = static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H);
        if (k == 1) {
            EXPECT_LT(c.Packed.size(), cells / 4) << "four dots a row";
        } else if (k == 0) {
            EXPECT_GT(c.Packed.size(), cells) << "a whole picture goes as it is";
        }
        // The rows unpacked are the picture's indices, 0 where it stays.
        const std::vector<std::uint8_t> indices = c.Indices();
        ASSERT_EQ(indices.size(), cells);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const std::size_t at = static_cast<std::size_t>((c.Y + y) * w + c.X + x);
                const std::uint8_t i = indices[static_cast<std::size_t>(y * c.W + x)];
                EXPECT_EQ(i == 0, k > 0 && pictures[k][at] == pictures[k - 1][at]) << k << " " << x << "," << y;
                if (i != 0) {
                    EXPECT_EQ(c.Colours[i - 1u], pictures[k][at]);
                }
            }
        for (int y = 0; y < c.H; ++y)
            c.ApplyRow(y, screen.data() + static_cast<std::size_t>(c.Y + y) * w + static_cast<std::size_t>(c.X));
        EXPECT_EQ(screen, pictures[k]) << "picture " << k;
    }
    gif::TShrinkAnimation input = Animation(w, h, {{white, 10}, {dots, 10}, {band, 10}, {holes, 10}});
    ExpectShowsTheSame(input, gif::ShrinkAnimation(input, {}));
}

// Whole-screen opaque frames are recorded from their indices; what is
// recorded must be what the composition's pictures give, where tables
// differ, hold a colour twice, or frames restore what lay under them.
TEST(ShrinkImage, WholeScreenFramesRecordWhatTheCompositionShows) {
    using framefixtures::AddFrame;
    const platform::TColor red = platform::RGB(255, 0, 0), green = platform::RGB(0, 255, 0),
                           blue = platform::RGB(0, 0, 255);
    struct Case {
        const char* name;
        std::function<void(gif::TGIFImage&)> build;
        bool indexed;  // the frames qualify for the recording from indices
    };
    const std::vector<Case> cases = {
        {"the same colours in other tables",
         [&](gif::TGIFImage& image) {
             AddFrame(image, 0, 0, {{0, 1, 2, 0}, {1, 1, 2, 2}, {0, 0, 0, 0}}, {red, green, blue});
             AddFrame(image, 0, 0, {{1, 2, 0, 1}, {2, 2, 0, 1}, {1, 1, 1, 1}}, {blue, red, green});
             AddFrame(image, 0, 0, {{1, 2, 0, 1}, {2, 2, 0, 0}, {1, 1, 1, 1}}, {blue, red, green});
         },
         true},
        {"a table holding a colour twice",
         [&](gif::TGIFImage& image) {
             // Rows long enough to be compared by words; index 2 shows what 0 does.
             for (platform::TColor c : {red, green, red, blue}) image.GlobalColorTable().AppendColor(c);
             std::vector<std::vector<int>> rows(3, std::vector<int>(21, 0));
             rows[1].assign(21, 3);
             AddFrame(image, 0, 0, rows, {});
             for (int x : {0, 1, 9, 19, 20}) rows[0][static_cast<std::size_t>(x)] = 2;
             AddFrame(image, 0, 0, rows, {});  // the same picture
             for (int x : {9, 12}) rows[2][static_cast<std::size_t>(x)] = 2;
             rows[2][2] = 1;
             rows[2][18] = 3;
             AddFrame(image, 0, 0, rows, {});
         },
         true},
        {"disposals that restore",
         [&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             auto& second = framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 1, {red, green});
             auto control = std::make_unique<gif::TGIFGraphicControlExtension>(&second);
             control->SetDisposalMethod(gif::fdToPrevious);
             control->SetDelayHundredths(7);
             second.ExtensionBlocks().Append(std::move(control));
             AddFrame(image, 0, 0, {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}}, {red, green});
         },
         true},
        {"a transparent frame",
         [&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             framefixtures::MakeTransparent(AddFrame(image, 0, 0, {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}, {red, green}), 0);
         },
         false},
        {"a frame that leaves part of the screen",
         [&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             framefixtures::AddFilledFrame(image, 1, 1, 2, 2, 1, {red, green});
         },
         false},
        {"an index past the table",
         [&](gif::TGIFImage& image) {
             AddFrame(image, 0, 0, {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 3}}, {red, green});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gif::TGIFImage image;
        c.build(image);
        gif::shrink::TChangeRecorder composed(image.Width(), image.Height()), indexed(image.Width(), image.Height());
        gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
            const gif::TGIFGraphicControlExtension* control = image.Frames().FrameAt(p.Index)->ControlExtension();
            composed.Add(p.Pixels, control ? control->DelayHundredths() : 0);
            return true;
        });
        ASSERT_EQ(gif::shrink::RecordWholeScreenFrames(image, indexed), c.indexed);
        if (!c.indexed) {
            EXPECT_TRUE(indexed.Changes().empty());
            continue;
        }
        ASSERT_EQ(indexed.Changes().size(), composed.Changes().size());
        for (std::size_t k = 0; k < composed.Changes().size(); ++k) {
            const gif::shrink::TPictureChange &a = indexed.Changes()[k], &b = composed.Changes()[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(std::vector<int>({a.X, a.Y, a.W, a.H, a.Delay}), std::vector<int>({b.X, b.Y, b.W, b.H, b.Delay}));
            EXPECT_EQ(a.Indices(), b.Indices());
            EXPECT_EQ(a.Colours, b.Colours);
            EXPECT_EQ(a.Pixels, b.Pixels);
        }
    }
}

// Released as they are recorded, the source frames give the same file, on
// both ways of recording them, and read as empty afterwards.
TEST(ShrinkImage, ReleasingTheSourcePixelsGivesTheSameFile) {
    using framefixtures::AddFrame;
    const platform::TColor red = platform::RGB(255, 0, 0), green = platform::RGB(0, 255, 0);
    const std::vector<std::pair<const char*, std::function<void(gif::TGIFImage&)>>> cases = {
        {"whole-screen frames, recorded from their indices",
         [&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             AddFrame(image, 0, 0, {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}}, {red, green});
         }},
        {"transparent and partial frames, composed",
         [&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             framefixtures::MakeTransparent(AddFrame(image, 0, 0, {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}, {red, green}), 0);
             framefixtures::AddFilledFrame(image, 1, 1, 2, 2, 1, {red, green});
         }},
    };
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        gif::TGIFImage kept, released;
        build(kept);
        build(released);
        gif::TShrinkSettings settings;
        const std::vector<std::uint8_t> want = gif::ShrinkImage(kept, settings).Bytes;
        settings.ReleaseSourcePixels = true;
        EXPECT_EQ(gif::ShrinkImage(released, settings).Bytes, want);
        ASSERT_EQ(released.Frames().ItemCount(), kept.Frames().ItemCount());
        for (int i = 0; i < released.Frames().ItemCount(); ++i) {
            EXPECT_FALSE(kept.Frames().FrameAt(i)->IsEmpty()) << i;
            EXPECT_TRUE(released.Frames().FrameAt(i)->IsEmpty()) << i;
        }
    }
}

// Parked as they are read (a large file's frames) and unparked from the
// file one at a time while recorded, the frames give the same file as when
// read whole, with their pixels released or kept: whole-screen frames
// recorded from their indices, composed ones, and whole-screen frames of
// which a later one turns out unfit for the indices only once unparked.
TEST(ShrinkImage, ParkedFramesGiveTheSameFile) {
    using giftest::Bytes;
    Bytes bad = giftest::Header(4, 2, 2);
    giftest::Append(bad, giftest::Image(0, 0, 4, 2, {0, 1, 0, 1, 1, 1, 0, 0}));
    giftest::Append(bad, giftest::GraphicControl(3));
    giftest::Append(bad, giftest::Image(0, 0, 4, 2, {1, 1, 0, 1, 1, 1, 0, 0}));
    giftest::Append(bad, giftest::Image(0, 0, 4, 2, {1, 1, 0, 1, 1, 1, 0, 3}));  // past the 2 colours
    bad.push_back(0x3B);
    auto written = [](const std::function<void(gif::TGIFImage&)>& build) {
        gif::TGIFImage image;
        build(image);
        platform::TMemoryStream out;
        image.SaveToStream(out);
        return Bytes(out.Memory(), out.Memory() + out.Size());
    };
    using framefixtures::AddFrame;
    const platform::TColor red = platform::RGB(255, 0, 0), green = platform::RGB(0, 255, 0);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"whole-screen frames", written([&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             AddFrame(image, 0, 0, {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}}, {red, green});
             AddFrame(image, 0, 0, {{0, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}}, {red, green});
         })},
        {"composed frames", written([&](gif::TGIFImage& image) {
             framefixtures::AddFilledFrame(image, 0, 0, 4, 3, 0, {red, green});
             framefixtures::MakeTransparent(
                 AddFrame(image, 0, 0, {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}, {red, green}), 0);
             framefixtures::AddFilledFrame(image, 1, 1, 2, 2, 1, {red, green});
         })},
        {"a whole-screen frame with an index past its table", bad},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto read = [&bytes = bytes](gif::TGIFImage& image, bool park) {
            image.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
            gif::TGIFImageList& frames = image.Frames();
            if (park)
                image.OnProgress = [&frames](platform::TObject* sender, platform::TProgressStage stage, std::uint8_t,
                                             bool, const platform::TRect&, const std::string&) {
                    if (sender == &frames && stage == platform::TProgressStage::psRunning && frames.ItemCount() > 0)
                        frames.FrameAt(frames.ItemCount() - 1)->ParkPixels();
                };
            auto stream = std::make_unique<platform::TReadOnlyMemoryStream>(bytes.data(), bytes.size());
            image.LoadFromStream(*stream);
            return stream;
        };
        gif::TGIFImage whole;
        read(whole, false);
        const std::vector<std::uint8_t> want = gif::ShrinkImage(whole, {}).Bytes;
        ASSERT_FALSE(want.empty());
        for (const bool release : {false, true}) {
            gif::TGIFImage parked;
            const auto stream = read(parked, true);
            ASSERT_GT(parked.Frames().ItemCount(), 1);
            for (int i = 0; i < parked.Frames().ItemCount(); ++i)
                ASSERT_TRUE(parked.Frames().FrameAt(i)->IsParked()) << i;
            gif::TShrinkSettings settings;
            settings.ParkedFrom = stream.get();
            settings.ReleaseSourcePixels = release;
            EXPECT_EQ(gif::ShrinkImage(parked, settings).Bytes, want) << "release " << release;
        }
    }
}

}  // namespace

// An export with an empty picture among the others (the pad's history may
// hold one, from a damaged GIF opened): written, the empty frame leaves only
// its extensions and the file plays every picture, while the image's
// painter stops at it. The rewrite of the export shows what the file shows
// (it once kept only the pictures before the empty one).
TEST(ShrinkExport, AnEmptyPictureAmongOthersKeepsThePicturesAfterIt) {
    auto filled = [](int w, int h, std::uint8_t r, std::uint8_t b) {
        auto bitmap = std::make_unique<platform::TBitmap>(w, h, platform::TPixelFormat::pf24bit);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = bitmap->ScanLine(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = b;
                row[3 * x + 1] = 0;
                row[3 * x + 2] = r;
            }
        }
        return bitmap;
    };
    gif::TGIFImage image;
    gif::AddAnimationFrame(image, *filled(4, 4, 255, 0), 30);
    gif::AddAnimationFrame(image, *filled(0, 0, 0, 0), 30);
    gif::AddAnimationFrame(image, *filled(4, 4, 0, 255), 30);
    gif::FinishExportImage(image, gif::scTrimBorders);
    platform::TMemoryStream out;
    image.SaveToStream(out);
    const std::vector<std::uint8_t> bytes(out.Memory(), out.Memory() + out.Size());
    const gif::TShrinkAnimation shown = ShownBy(bytes, 4, 4);
    ASSERT_EQ(shown.Pictures.size(), 2u);
    ExpectShowsTheSame(shown, gif::ShrinkExport(image, bytes.data(), bytes.size(), {}));
}
