// One global colour table (UnifyColorMaps), the streamline steps and Compact.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_optimize.h"
#include "platform/exceptions.h"

namespace {

using gif::TGIFImage;
using gif::TGIFSubImage;

// The comparison lets whole tables and pixel rows be checked with one EXPECT_EQ.
struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A frame at (left, top) of w x h with its own table (none when colours is
// empty) and the given pixels.
TGIFSubImage& AddFrame(TGIFImage& image, int left, int top, int w, int h, const std::vector<Rgb>& colours,
                       const std::vector<std::uint8_t>& pixels) {
    // The bounds come first because they fix how many pixel bytes the frame has. The pixels are
    // then copied without a check, so the caller must not pass more than w x h of them.
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->ApplyBounds(left, top, w, h);
    for (const Rgb& c : colours) frame->LocalColorMap().AppendColor(platform::RGB(c.r, c.g, c.b));
    std::copy(pixels.begin(), pixels.end(), frame->Data());
    // The reference is taken before ownership moves to the image. It stays good only while the
    // image keeps the frame, so it must not be used after a streamline step that drops that frame.
    TGIFSubImage& f = *frame;
    image.AddFrame(std::move(frame));
    return f;
}

// Finds the frame's control extension, or appends a new one first. Repeated calls reach the same
// extension, so single settings can be added one by one. A call by itself leaves an extension that
// asks for nothing.
gif::TGIFGraphicControlExtension& Control(TGIFSubImage& frame) {
    if (!frame.ControlExtension()) {
        auto control = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
        frame.ExtensionBlocks().Append(std::move(control));
    }
    return *frame.ControlExtension();
}

// The index is set whether or not a pixel uses it, which lets tests build transparency that is
// declared but unused.
void MakeTransparent(TGIFSubImage& frame, std::uint8_t index) {
    Control(frame).SetHasTransparency(true);
    Control(frame).SetTransparentIndex(index);
}

// A table stores three bytes per colour, so colour i starts at byte i * 3.
std::vector<Rgb> Table(const gif::TGIFColorMap& table) {
    std::vector<Rgb> out;
    for (int i = 0; i < table.EntryCount(); ++i)
        out.push_back({table.ColorEntries()[i * 3], table.ColorEntries()[i * 3 + 1], table.ColorEntries()[i * 3 + 2]});
    return out;
}

// The raw indexes, without looking up any colour. Use Shown when the indexes may have been
// renumbered and only the picture counts.
std::vector<std::uint8_t> Pixels(const TGIFSubImage& frame) {
    return {frame.Data(), frame.Data() + frame.PixelBytes()};
}

// What each pixel shows, through the table it uses now.
std::vector<Rgb> Shown(TGIFImage& image, TGIFSubImage& frame) {
    // A local table with entries wins, otherwise the global one applies. The same call therefore
    // works before and after the tables are unified.
    const gif::TGIFColorMap& table =
        frame.LocalColorMap().EntryCount() > 0 ? static_cast<gif::TGIFColorMap&>(frame.LocalColorMap())
                                               : image.GlobalColorTable();
    std::vector<Rgb> out;
    // The lookup by at() throws for an index beyond the table, so a bad remapping fails the test
    // instead of reading other memory.
    for (std::int64_t k = 0; k < frame.PixelBytes(); ++k) out.push_back(Table(table).at(frame.Data()[k]));
    return out;
}

// Puts its own handler on the image and writes each call as stage, percent and message. The
// handler holds a pointer to this object, so the log must stay in place and alive as long as the
// image may report.
struct ProgressLog {
    std::vector<std::string> calls;
    explicit ProgressLog(TGIFImage& image) {
        image.OnProgress = [this](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                                  const platform::TRect&, const std::string& message) {
            const char* s = stage == platform::TProgressStage::psStarting  ? "start"
                            : stage == platform::TProgressStage::psRunning ? "run"
                                                                           : "end";
            calls.push_back(std::string(s) + " " + std::to_string(percent) + " " + message);
        };
    }
    // Only the percentages of the running stage. Reading the number stops at the space, so "run 17
    // Optimizing..." gives 17.
    std::vector<int> Running() const {
        std::vector<int> out;
        for (const auto& c : calls)
            if (c.rfind("run ", 0) == 0) out.push_back(std::stoi(c.substr(4)));
        return out;
    }
};

constexpr Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, White{255, 255, 255}, Black{0, 0, 0};

TEST(UnifyColorMaps, TwoUsedColoursOfAFourEntryTable) {
    TGIFImage image;
    // Blue is used three times and red once; green and white are in the table but on no pixel.
    // Blue thus becomes 0 and red 1, which turns the pixels 2, 0, 2, 2 into 0, 1, 0, 0.
    TGIFSubImage& f = AddFrame(image, 0, 0, 4, 1, {Red, Green, Blue, White}, {2, 0, 2, 2});
    image.UnifyColorMaps();
    EXPECT_EQ(Table(image.GlobalColorTable()), (std::vector<Rgb>{Blue, Red})) << "most used first";
    EXPECT_TRUE(image.GlobalColorTable().IsSorted());
    EXPECT_EQ(f.LocalColorMap().EntryCount(), 0);
    EXPECT_EQ(Pixels(f), (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

TEST(UnifyColorMaps, ASharedColourCountsOnceWithTheSummedCount) {
    TGIFImage image;
    // Green: 1 + 2 = 3 uses at index 1 in the first table, 0 in the second;
    // red 2, blue 2.
    TGIFSubImage& a = AddFrame(image, 0, 0, 3, 1, {Red, Green}, {0, 1, 0});
    TGIFSubImage& b = AddFrame(image, 0, 0, 4, 1, {Green, Blue}, {0, 1, 0, 1});
    image.UnifyColorMaps();
    const std::vector<Rgb> table = Table(image.GlobalColorTable());
    ASSERT_EQ(table.size(), 3u);
    // Only the first place is checked, because red and blue tie with two uses each and their order
    // is not the point here.
    EXPECT_EQ(table[0], Green);
    EXPECT_EQ(Shown(image, a), (std::vector<Rgb>{Red, Green, Red}));
    EXPECT_EQ(Shown(image, b), (std::vector<Rgb>{Green, Blue, Green, Blue}));
}

TEST(UnifyColorMaps, BeyondTheLimitTheNearestBySignedSumFirstOfEquals) {
    // Two frames of 150 distinct colours each, 300 in all. Colour k is used
    // 400 - k times, so colours 0..255 stay.
    TGIFImage image;
    // Red counts up to 255 and starts again while green goes from 0 to 7, so the 300 colours are
    // all distinct: 255 is (255, 0, 3) and 256 is (0, 7, 3).
    auto colour = [](int k) { return Rgb{static_cast<std::uint8_t>(k % 256), static_cast<std::uint8_t>(k / 256 * 7), 3}; };
    for (int part = 0; part < 2; ++part) {
        std::vector<Rgb> colours;
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 150; ++i) {
            const int k = part * 150 + i;
            colours.push_back(colour(k));
            // One run per colour, in table order. The counts fall strictly from 400 to 101, so
            // there are no ties and the order of the result is fixed.
            pixels.insert(pixels.end(), static_cast<std::size_t>(400 - k), static_cast<std::uint8_t>(i));
        }
        // Each frame is a single row as wide as its pixels: 48825 for the first and 26325 for the
        // second, both within the 16 bits a GIF has for a width.
        AddFrame(image, 0, 0, static_cast<int>(pixels.size()), 1, colours, pixels);
    }
    image.UnifyColorMaps();
    const std::vector<Rgb> table = Table(image.GlobalColorTable());
    ASSERT_EQ(table.size(), 256u);
    // As the most used colour comes first, table index and k are the same number.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(table[static_cast<std::size_t>(k)], colour(k)) << k;

    // Colour 256 is (0, 7, 3): signed sum 10 -> |10 - (r + 0 + 3)| is 0 for
    // r = 7, first at index 7. Colour 260 (4, 7, 3): sum 14 -> r = 11.
    TGIFSubImage& second = *image.Frames().FrameAt(1);
    std::map<int, Rgb> firstShown;
    const std::vector<Rgb> shown = Shown(image, second);
    std::int64_t at = 0;
    // Walks from run to run and notes the first pixel of each. Colour 150 fills 250 pixels, so
    // colour 151 starts at 250 and colour 152 at 499.
    for (int i = 0; i < 150; ++i) {
        firstShown[150 + i] = shown[static_cast<std::size_t>(at)];
        at += 400 - (150 + i);
    }
    // The last colour that still has a place shows itself; the next one is already replaced.
    EXPECT_EQ(firstShown[255], colour(255));
    EXPECT_EQ(firstShown[256], colour(7));
    EXPECT_EQ(firstShown[260], colour(11));
}

TEST(UnifyColorMaps, NearestIsTheAbsoluteSignedSumNotTheChannelDistance) {
    // 256 kept colours and one more, used less, that must map by the
    // absolute sum of the signed channel differences.
    TGIFImage image;
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> pixels;
    colours.push_back({200, 0, 0});  // sum 200, used 3 times
    pixels.insert(pixels.end(), 3, 0);
    colours.push_back({0, 0, 100});  // sum 100, used 3 times
    pixels.insert(pixels.end(), 3, 1);
    // Fill to 256 kept colours with sums far away (>= 600).
    for (int i = 0; i < 254; ++i) {
        // These sums run from 510 to 763, at least 310 away from the 200 of the dropped colour, so
        // none of them can win. Together with the two colours above they make 256, each used at
        // least twice, which leaves no place for a colour used once.
        colours.push_back({255, 255, static_cast<std::uint8_t>(i % 256)});
        // The indexes 0 and 1 are taken by the two colours above.
        pixels.insert(pixels.end(), 2, static_cast<std::uint8_t>(i + 2));
    }
    TGIFSubImage& a = AddFrame(image, 0, 0, static_cast<int>(pixels.size()), 1, colours, pixels);
    // The dropped colour (0, 200, 0) has sum 200: signed sum to (200, 0, 0)
    // is 0, though the channels differ by 200 each.
    TGIFSubImage& b = AddFrame(image, 0, 0, 1, 1, {{0, 200, 0}}, {0});
    image.UnifyColorMaps();
    EXPECT_EQ(Table(image.GlobalColorTable()).size(), 256u);
    // The choice tells the two measures apart. By signed sum (200, 0, 0) is at 0 and (0, 0, 100)
    // at 100. By channel distance (0, 0, 100) would win with 300 against 400.
    EXPECT_EQ(Shown(image, b)[0], (Rgb{200, 0, 0}));
    EXPECT_EQ(Shown(image, a)[0], (Rgb{200, 0, 0}));
}

TEST(UnifyColorMaps, UsedTransparencyGetsABlackSlotAfter255Colours) {
    TGIFImage image;
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 256; ++i) {
        colours.push_back({static_cast<std::uint8_t>(i), 1, 1});
        // The counts fall from 300 to 45, so the colours keep their order, and the last 45 pixels
        // are those with index 255.
        pixels.insert(pixels.end(), static_cast<std::size_t>(300 - i), static_cast<std::uint8_t>(i));
    }
    TGIFSubImage& f = AddFrame(image, 0, 0, static_cast<int>(pixels.size()), 1, colours, pixels);
    // Index 255 is used by pixels, so transparency has to survive. Its colour (255, 1, 1) does not
    // compete for a place.
    MakeTransparent(f, 255);
    image.UnifyColorMaps();
    const std::vector<Rgb> table = Table(image.GlobalColorTable());
    // 255 opaque colours and the transparent slot fill the table exactly.
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[254], (Rgb{254, 1, 1}));
    EXPECT_EQ(table[255], Black) << "the transparent slot";
    EXPECT_TRUE(f.IsTransparent());
    EXPECT_EQ(f.ControlExtension()->TransparentIndex(), 255);
    // The last pixel belongs to the run of the old transparent index.
    EXPECT_EQ(f.Data()[f.PixelBytes() - 1], 255) << "transparent pixels move to the slot";
    EXPECT_EQ(f.Data()[0], 0);
}

TEST(UnifyColorMaps, UnusedTransparencyIsSwitchedOff) {
    TGIFImage image;
    TGIFSubImage& f = AddFrame(image, 0, 0, 2, 1, {Red, Green, Blue}, {0, 1});
    // Index 2 lies inside the table, but the two pixels use 0 and 1 only.
    MakeTransparent(f, 2);
    image.UnifyColorMaps();
    EXPECT_FALSE(f.IsTransparent());
    EXPECT_FALSE(f.ControlExtension()->HasTransparency());
    // The index goes back to 0 along with the flag, so no stale number is left in the extension.
    EXPECT_EQ(f.ControlExtension()->TransparentIndex(), 0);
    EXPECT_EQ(Table(image.GlobalColorTable()).size(), 2u) << "no slot";
}

TEST(UnifyColorMaps, OutOfRangePixelsAreWarnedAboutAndCountAsIndexZero) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.OnGIFWarning = [&](platform::TObject*, std::uint8_t severity, const std::string& m) {
        EXPECT_EQ(severity, 1);
        warnings.push_back(m);
    };
    // The table has two entries, so 7 and 9 lie outside it. Each gives one warning and then shows
    // red, the colour at index 0.
    TGIFSubImage& f = AddFrame(image, 0, 0, 4, 1, {Red, Green}, {1, 7, 9, 1});
    image.UnifyColorMaps();
    EXPECT_EQ(warnings, (std::vector<std::string>(2, "Color not in color table")));
    EXPECT_EQ(Shown(image, f), (std::vector<Rgb>{Green, Red, Red, Green}));
}

TEST(UnifyColorMaps, NothingUsedRaisesTheListErrorAndChangesNoTable) {
    struct Case {
        const char* name;
        std::function<void(TGIFImage&)> build;
    };
    // Three ways to end up with no colour to count: no frame, pixels that have no table to refer
    // to, and pixels that are all transparent.
    const Case cases[] = {
        {"no frames", [](TGIFImage&) {}},
        {"frame without any table", [](TGIFImage& image) { AddFrame(image, 0, 0, 2, 1, {}, {0, 0}); }},
        {"only transparent pixels",
         [](TGIFImage& image) { MakeTransparent(AddFrame(image, 0, 0, 2, 1, {Red, Green}, {1, 1}), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        c.build(image);
        try {
            image.UnifyColorMaps();
            ADD_FAILURE() << "no error";
        } catch (const platform::EListError& e) {
            EXPECT_STREQ(e.what(), "List index out of bounds (0)");
        }
        // The global table was empty in each case and must still be so after the error.
        EXPECT_EQ(image.GlobalColorTable().EntryCount(), 0);
        // True for the third case alone. Its local table must still hold both colours, so the
        // error has to come before any table is replaced.
        if (image.Frames().ItemCount() > 0 && image.Frames().FrameAt(0)->IsTransparent()) {
            EXPECT_EQ(image.Frames().FrameAt(0)->LocalColorMap().EntryCount(), 2) << "tables unchanged";
        }
        // The painter list is free again: another thread can take it.
        std::thread([&] { EXPECT_EQ(image.LivePainters.Count(), 0); }).join();
    }
}

TEST(UnifyColorMaps, GlobalTableFramesAndLocalTablesTogether) {
    TGIFImage image;
    image.GlobalColorTable().AppendColor(platform::RGB(255, 0, 0));
    image.GlobalColorTable().AppendColor(platform::RGB(0, 0, 255));
    // This frame has no table of its own, so its pixels point into the global table. That table is
    // input as well as result here, and its old colours must be counted before it is replaced.
    TGIFSubImage& g = AddFrame(image, 0, 0, 3, 1, {}, {1, 1, 0});
    TGIFSubImage& l = AddFrame(image, 0, 0, 2, 1, {White, Red}, {0, 1});
    image.UnifyColorMaps();
    // Red 1 + 1 and blue 2 tie; the list sort puts the merged red first.
    EXPECT_EQ(Table(image.GlobalColorTable()), (std::vector<Rgb>{Red, Blue, White}));
    // Both frames are checked by the colours shown, since their indexes change: white goes from 0
    // to 2 and red in the second frame from 1 to 0.
    EXPECT_EQ(Shown(image, g), (std::vector<Rgb>{Blue, Blue, Red}));
    EXPECT_EQ(Shown(image, l), (std::vector<Rgb>{White, Red}));
}

// ---- Streamline

TEST(Streamline, TrimOnlyOnOpaqueFramesChangesNothingButReportsProgress) {
    TGIFImage image;
    // Neither frame has transparency, so there is no border that could be cut off.
    for (int i = 0; i < 2; ++i) AddFrame(image, 0, 0, 2, 2, {Red, Green}, {0, 1, 1, 0});
    ProgressLog log(image);
    image.Streamline(gif::scTrimBorders, gif::rdNone, gif::dkNearest, 0);
    EXPECT_EQ(image.Frames().ItemCount(), 2);
    EXPECT_EQ(Pixels(*image.Frames().FrameAt(1)), (std::vector<std::uint8_t>{0, 1, 1, 0}));
    // 12 steps in all: tidy-up skipped (4), merge skipped (2), trim 2 frames
    // with no progress of their own, then the rest.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0 Optimizing...", "end 100 Optimizing..."}));
}

TEST(Streamline, ProgressValuesOfEveryStep) {
    TGIFImage image;
    AddFrame(image, 0, 0, 2, 1, {Red}, {0, 0});
    TGIFSubImage& second = AddFrame(image, 0, 0, 2, 1, {Red, Green}, {0, 0});
    MakeTransparent(second, 1);
    // Attached after the frames are in, so that only the streamline run is recorded.
    ProgressLog log(image);
    image.Streamline(gif::scPackColorMaps | gif::scTidyUp | gif::scMergeFrames | gif::scTrimBorders, gif::rdNone,
                     gif::dkNearest, 0);
    // Total 6 x 2 = 12 steps. Pack: both local tables (1 -> 8 %, 2 -> 17 %;
    // the second loses its unused green). Tidy-up: frame 2's transparent
    // index is no longer used, transparency off (4 -> 33 %); the disposal
    // pass (5) has no control extension on frame 1. Merge: frame 2 repeats
    // frame 1 wholly and becomes transparent (6 -> 50 %). Trim: frame 2 is
    // now all transparent and goes (7 -> 58 %); frame 1 is opaque (8). The
    // count of frames left (9). Tidy-up's second half: frame 1 (75 %).
    EXPECT_EQ(log.Running(), (std::vector<int>{8, 17, 33, 50, 58, 75}));
    // The percentages are rounded to the nearest whole number: 2 of 12 steps is 16.67 and gives
    // 17, 7 of 12 is 58.33 and gives 58.
    EXPECT_EQ(log.calls.front(), "start 0 Optimizing...");
    EXPECT_EQ(log.calls.back(), "end 100 Optimizing...");
    EXPECT_EQ(image.Frames().ItemCount(), 1);
}

// Steps passed over still count as done, except the table sort: the
// percentages of a step alone are those it has among all of them.
TEST(Streamline, ProgressOfAStepAloneCountsThePassedSteps) {
    struct Case {
        gif::TStreamlineChoices choices;
        std::vector<int> running;
    } cases[] = {
        // Total 12; tidy-up (4) and merge (2) passed over, the sort not
        // counted: trim reports 7 and 8 of 12.
        {gif::scTrimBorders, {58, 67}},
        // Sort (2 of 12, both tables), then trim after 4 + 2 more.
        {gif::scPackColorMaps | gif::scTrimBorders, {8, 17, 75, 83}},
    };
    for (const Case& c : cases) {
        TGIFImage image;
        // Pixels 1 and 2 of each row are transparent and pixel 0 is not, so trimming has something
        // to cut in both frames and no frame goes away. That gives one report per frame.
        for (int i = 0; i < 2; ++i) MakeTransparent(AddFrame(image, 0, 0, 3, 1, {Red, Green}, {0, 1, 1}), 1);
        ProgressLog log(image);
        image.Streamline(c.choices, gif::rdNone, gif::dkNearest, 0);
        // In the second case sorting counts 2, the passed steps 6 more, and the frames then report
        // 9 and 10 of 12, which is 75 and 83 percent.
        EXPECT_EQ(log.Running(), c.running) << int{c.choices};
    }
}

TEST(Streamline, AnAllTransparentFrameIsDroppedAndItsDelayGoesToATransparentPrevious) {
    TGIFImage image;
    // Only the middle pixel of the 3 x 3 frame is red, so the trimmed frame is the single pixel at
    // (1, 1).
    TGIFSubImage& first = AddFrame(image, 0, 0, 3, 3, {Red, Green}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
    MakeTransparent(first, 1);
    Control(first).SetDelayHundredths(10);
    // Every pixel has the transparent index. The frame is dropped below, so this reference is not
    // used after the call.
    TGIFSubImage& second = AddFrame(image, 0, 0, 2, 2, {Red, Green}, {1, 1, 1, 1});
    MakeTransparent(second, 1);
    Control(second).SetDelayHundredths(25);
    image.Streamline(gif::scTrimBorders, gif::rdNone, gif::dkNearest, 0);
    ASSERT_EQ(image.Frames().ItemCount(), 1);
    EXPECT_EQ(image.Frames().FrameAt(0), &first);
    // 10 and 25 hundredths add up to 35, so the animation lasts as long as before.
    EXPECT_EQ(first.ControlExtension()->DelayHundredths(), 35);
    EXPECT_EQ(first.BoundsRect(), (platform::TRect{1, 1, 2, 2})) << "the border is trimmed";
}

TEST(Streamline, TheLastFrameStaysWhenNothingOfItShows) {
    // A transparent spacer: dropping it would leave an image that cannot be
    // written.
    TGIFImage image;
    // Both frames are wholly transparent. Trimming may drop one of them but has to stop at the
    // last.
    for (int i = 0; i < 2; ++i) MakeTransparent(AddFrame(image, 0, 0, 2, 1, {Red, Green}, {1, 1}), 1);
    image.Streamline(gif::scTrimBorders | gif::scTidyUp, gif::rdNone, gif::dkNearest, 0);
    ASSERT_EQ(image.Frames().ItemCount(), 1);
    // The frame keeps its full size: cropping a frame with nothing visible would leave no
    // rectangle at all.
    EXPECT_EQ(image.Frames().FrameAt(0)->BoundsRect(), (platform::TRect{0, 0, 2, 1}));
    platform::TMemoryStream written;
    image.SaveToStream(written);
    EXPECT_GT(written.Size(), 0);
}

TEST(Streamline, TrimKeepsAFrameThatClearsToTheBackground) {
    // Disposal to background clears the frame's whole rectangle; a cropped
    // frame would clear less and leave the old border pixels standing.
    TGIFImage image;
    // By its pixels alone this frame would be cropped to the red one in the middle; the disposal
    // below is what prevents it.
    TGIFSubImage& f = AddFrame(image, 0, 0, 3, 1, {Red, Green}, {1, 0, 1});
    MakeTransparent(f, 1);
    Control(f).SetDisposalMethod(gif::fdToBackground);
    image.Streamline(gif::scTrimBorders, gif::rdNone, gif::dkNearest, 0);
    EXPECT_EQ(f.BoundsRect(), (platform::TRect{0, 0, 3, 1}));
}

TEST(Streamline, TidyUpRemovesWhatChangesNothing) {
    TGIFImage image;
    TGIFSubImage& first = AddFrame(image, 0, 0, 1, 1, {Red}, {0});
    // The first frame gets a looping extension, a comment and a delay. The comment is the one to
    // go, which leaves two.
    first.ExtensionBlocks().Append(std::make_unique<gif::TGIFAppExtNSLoop>(&first));
    first.ExtensionBlocks().Append(std::make_unique<gif::TGIFCommentExtension>(&first));
    Control(first).SetDelayHundredths(50);
    TGIFSubImage& second = AddFrame(image, 0, 0, 1, 1, {Red}, {0});
    // A second looping extension, on a later frame, does not stay as the one on frame 0 does.
    second.ExtensionBlocks().Append(std::make_unique<gif::TGIFAppExtNSLoop>(&second));
    second.ExtensionBlocks().Append(std::make_unique<gif::TGIFTextExtension>(&second));
    second.ExtensionBlocks().Append(std::make_unique<gif::TGIFUnknownAppExtension>(&second));
    Control(second);  // asks for nothing: no delay, transparency, input or disposal
    TGIFSubImage& third = AddFrame(image, 0, 0, 1, 1, {Red}, {0});
    Control(third).SetDisposalMethod(gif::fdToPrevious);  // asks for a disposal: stays

    image.Streamline(gif::scTidyUp, gif::rdNone, gif::dkNearest, 0);
    // Stops the test on a wrong count, since both entries are read next.
    ASSERT_EQ(first.ExtensionBlocks().ItemCount(), 2);
    EXPECT_NE(dynamic_cast<gif::TGIFAppExtNSLoop*>(first.ExtensionBlocks().ExtensionAt(0)), nullptr)
        << "the looping extension stays on frame 0";
    EXPECT_EQ(first.ExtensionBlocks().ExtensionAt(1), first.ControlExtension()) << "a delay keeps the extension";
    // The list is empty: the loop, the text, the unknown application block and the idle control
    // extension are all gone.
    EXPECT_EQ(second.ExtensionBlocks().ItemCount(), 0);
    EXPECT_EQ(second.ControlExtension(), nullptr);
    EXPECT_NE(third.ControlExtension(), nullptr);

    // One frame left: its looping extension and its delay go too.
    TGIFImage single;
    // Has the same extension and delay as the first frame above, so the different result comes
    // from being the only frame.
    TGIFSubImage& only = AddFrame(single, 0, 0, 1, 1, {Red}, {0});
    only.ExtensionBlocks().Append(std::make_unique<gif::TGIFAppExtNSLoop>(&only));
    Control(only).SetDelayHundredths(50);
    single.Streamline(gif::scTidyUp, gif::rdNone, gif::dkNearest, 0);
    EXPECT_EQ(only.ExtensionBlocks().ItemCount(), 0);
}

TEST(Streamline, TidyUpDropsADisposalOnlyWhenTheNextOpaqueFrameCoversTheFrame) {
    struct Case {
        const char* name;
        platform::TRect next;
        std::uint8_t nextDisposal;
        std::uint8_t expected;
    };
    // The frame under test covers (1, 1) to (3, 3) and asks to be cleared to the background. That
    // can be left out only if no cleared pixel would ever be seen. In the second case the next
    // frame covers one of its four pixels. In the third it covers all four but is itself undone
    // afterwards, which brings the cleared area back.
    const Case cases[] = {
        {"next covers it", {0, 0, 4, 4}, gif::fdKeep, gif::fdUnspecified},
        {"next inside it", {1, 1, 2, 2}, gif::fdKeep, gif::fdToBackground},
        {"next covers it but goes back to before itself", {0, 0, 4, 4}, gif::fdToPrevious, gif::fdToBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage image;
        TGIFSubImage& f = AddFrame(image, 1, 1, 2, 2, {Red}, {0, 0, 0, 0});
        Control(f).SetDisposalMethod(gif::fdToBackground);
        // The delay gives tidy-up a reason to keep the extension, so it is still there when its
        // disposal is read at the end.
        Control(f).SetDelayHundredths(5);
        const int w = c.next.Right - c.next.Left, h = c.next.Bottom - c.next.Top;
        TGIFSubImage& n = AddFrame(image, c.next.Left, c.next.Top, w, h, {Red},
                                   std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0));
        Control(n).SetDisposalMethod(c.nextDisposal);
        Control(n).SetDelayHundredths(5);
        image.Streamline(gif::scTidyUp, gif::rdNone, gif::dkNearest, 0);
        EXPECT_EQ(f.ControlExtension()->DisposalMethod(), c.expected);
    }
}

TEST(Streamline, MergeMakesRepeatedPixelsTransparentAndTrimCropsToTheChange) {
    TGIFImage image;
    std::vector<std::uint8_t> before(16, 0), after(16, 0);
    // Index 5 is row 1, column 1 in a picture 4 pixels wide: 1 * 4 + 1.
    after[5] = 1;  // one changed pixel at (1, 1)
    AddFrame(image, 0, 0, 4, 4, {White, Black}, before);
    TGIFSubImage& second = AddFrame(image, 0, 0, 4, 4, {White, Black}, after);
    // Puts both frames on one global table before they are compared, so equal colours have equal
    // indexes.
    image.UnifyColorMaps();
    image.Streamline(gif::scMergeFrames | gif::scTrimBorders, gif::rdNone, gif::dkNearest, 0);
    EXPECT_TRUE(second.IsTransparent());
    // The 15 repeated pixels turned transparent, which leaves a border on all sides of the one
    // black pixel.
    EXPECT_EQ(second.BoundsRect(), (platform::TRect{1, 1, 2, 2}));
    EXPECT_EQ(Shown(image, second), (std::vector<Rgb>{Black}));
}

TEST(Streamline, EmptyImageDoesNothingAndReductionCheck) {
    TGIFImage empty;
    ProgressLog log(empty);
    // With no frames the call returns before the reduction method is looked at: the same arguments
    // raise an error below.
    empty.Streamline(gif::scColorReduction, gif::rdCustomPalette, gif::dkNearest, 0);
    EXPECT_TRUE(log.calls.empty());

    TGIFImage image;
    AddFrame(image, 0, 0, 1, 1, {Red}, {0});
    ProgressLog failed(image);
    try {
        image.Streamline(gif::scColorReduction, gif::rdCustomPalette, gif::dkNearest, 0);
        ADD_FAILURE() << "no error";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid reduction method");
    }
    // The closing call comes even when the run fails, with 0 percent because no step was done, so
    // a progress display is not left open.
    EXPECT_EQ(failed.calls.back(), "end 0 Optimizing...");
    // Asks from another thread, because a lock that the failed run still held would keep that
    // thread waiting.
    std::thread([&] { EXPECT_EQ(image.LivePainters.Count(), 0); }).join();
    // The same method is accepted when another step is chosen with it, and a web-safe reduction is
    // accepted alone. There is nothing to compare: an exception from either call fails the test.
    image.Streamline(gif::scColorReduction | gif::scTidyUp, gif::rdCustomPalette, gif::dkNearest, 0);
    image.Streamline(gif::scColorReduction, gif::rdWebSafe, gif::dkNearest, 0);
}

TEST(Compact, MovesTheOnlyFramesTableToTheGlobalTable) {
    TGIFImage image;
    TGIFSubImage& f = AddFrame(image, 0, 0, 2, 1, {Red, Green}, {0, 1});
    image.Compact();
    // The colours keep their order, so the pixel indexes stay valid without renumbering. Unlike
    // unifying, this does not sort by use.
    EXPECT_EQ(Table(image.GlobalColorTable()), (std::vector<Rgb>{Red, Green}));
    EXPECT_EQ(f.LocalColorMap().EntryCount(), 0);

    // With two frames the tables stay local, as one frame's table does not serve the other: index
    // 0 is red in the first and green in the second.
    TGIFImage two;
    TGIFSubImage& a = AddFrame(two, 0, 0, 1, 1, {Red}, {0});
    AddFrame(two, 0, 0, 1, 1, {Green}, {0});
    two.Compact();
    EXPECT_EQ(two.GlobalColorTable().EntryCount(), 0);
    EXPECT_EQ(a.LocalColorMap().EntryCount(), 1);
}

}  // namespace
