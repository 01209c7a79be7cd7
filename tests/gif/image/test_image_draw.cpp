// Drawing a whole image: still pictures at once, animations through one
// painter into the still bitmap, painter creation and stopping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "gif/image/painter_clock.h"
#include "tests/gif/image/painter_fixtures.h"

namespace {

using namespace paintertest;

using ImageDraw = PainterTest;

// Three 4 x 4 frames on a 4 x 4 screen: red everywhere, then a blue and a
// lime pixel at (1, 1), each kept.
std::unique_ptr<gif::TGIFImage> ThreeFrames() {
    return MakeImage(4, 4,
                     {{0, 0, 4, 4, kRed, 10, gif::fdKeep},
                      {1, 1, 1, 1, kBlue, 10, gif::fdKeep},
                      {1, 1, 1, 1, kLime, 10, gif::fdKeep}});
}

TEST_F(ImageDraw, NothingToDrawStartsNothing) {
    gif::TGIFImage empty;
    auto target = Canvas(4, 4);
    empty.Draw(target->Canvas(), target->Canvas().ClipRect());
    EXPECT_EQ(target->PixelColor(0, 0), platform::clWhite);
    EXPECT_EQ(gif::PainterObjectCount(), 0);

    auto image = ThreeFrames();
    // The slot is cleared even when it held something (never dereferenced).
    static char sentinel;
    gif::TGIFPainter* slot = reinterpret_cast<gif::TGIFPainter*>(&sentinel);
    EXPECT_EQ(image->CreatePainter(&slot, target->Canvas(), platform::TRect{2, 2, 2, 5}, image->PaintOptions), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(gif::PainterObjectCount(), 0);
}

// A few bytes may declare a 65,535 x 65,535 screen: the still bitmap, at the
// screen's size, would take 16 GB. It is refused with the frame limit's
// message, and the image stays usable.
TEST_F(ImageDraw, AScreenBeyondTheFrameLimitIsRefused) {
    auto image = MakeImage(65535, 65535, {{0, 0, 1, 1, kRed, 10, gif::fdKeep}, {0, 0, 1, 1, kBlue, 10, gif::fdKeep}});
    auto target = Canvas(4, 4);
    const std::string message =
        "Image too large to load: a screen of 65535 x 65535 pixels exceeds the frame limit of 268435456 pixels";
    try {
        image->Draw(target->Canvas(), target->Canvas().ClipRect());
        ADD_FAILURE() << "drawn";
    } catch (const gif::GIFException& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_FALSE(image->DrawInProgress);
    EXPECT_EQ(image->LivePainters.Count(), 0);
    EXPECT_EQ(gif::PainterObjectCount(), 0);
    platform::TBitmap copy;
    EXPECT_THROW(copy.Assign(image.get()), gif::GIFException);
    // Frame 0 alone is drawn without the still bitmap.
    image->PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paAnimate);
    EXPECT_NO_THROW(image->Draw(target->Canvas(), target->Canvas().ClipRect()));
    image->MaxFramePixels = std::int64_t{1} << 32;
    image->SetHeight(4);
    image->PaintOptions |= gif::paAnimate;
    EXPECT_NO_THROW(image->Draw(target->Canvas(), target->Canvas().ClipRect())) << "262,140 pixels, within the limit";
}

TEST_F(ImageDraw, StillPicturesAreDrawnAtOnce) {
    // One frame, or animation off: frame 0 alone, no painter.
    auto single = MakeImage(4, 4, {{1, 1, 2, 2, kBlue}});
    auto three = ThreeFrames();
    three->PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paAnimate);
    for (gif::TGIFImage* image : {single.get(), three.get()}) {
        auto target = Canvas(8, 8);
        image->Draw(target->Canvas(), platform::TRect{0, 0, 8, 8});
        EXPECT_EQ(gif::PainterObjectCount(), 0);
        EXPECT_EQ(image->MainPainter(), nullptr);
        EXPECT_EQ(target->PixelColor(3, 3), image == single.get() ? platform::clBlue : platform::clRed);
    }
    // For a one-frame image a painter plays at once in the caller.
    int painted = 0;
    single->OnFramePainted = [&](platform::TObject*) { ++painted; };
    auto target = Canvas(4, 4);
    EXPECT_EQ(single->CreatePainter(nullptr, target->Canvas(), target->Canvas().ClipRect(), single->PaintOptions),
              nullptr);
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(target->PixelColor(1, 1), platform::clBlue);
}

TEST_F(ImageDraw, AnimationPlaysIntoTheStillBitmap) {
    auto image = ThreeFrames();
    gif::TSteppedPainterClock clock;
    clock.HoldWaits = true;  // the painter stays in the wait before frame 1
    image->PainterClock = &clock;
    // The caller's canvas shows yellow; the animation is laid over it, and
    // drawn stretched to twice the size.
    auto first = Canvas(8, 8, platform::clYellow);
    image->Draw(first->Canvas(), platform::TRect{0, 0, 8, 8});
    ASSERT_NE(image->MainPainter(), nullptr);
    EXPECT_TRUE(image->MainPainter()->Threaded());
    EXPECT_TRUE(image->MainPainter()->FirstPaintDone());
    EXPECT_EQ(image->LivePainters.Count(), 1);
    EXPECT_EQ(first->PixelColor(2, 2), platform::clRed);
    EXPECT_EQ(first->PixelColor(7, 7), platform::clRed);

    // Another canvas and rectangle: the same painter, a copy of the still
    // bitmap.
    gif::TGIFPainter* painter = image->MainPainter();
    image->StillBitmap()->Canvas().SetPixel(0, 0, platform::clFuchsia);
    auto second = Canvas(4, 4);
    image->Draw(second->Canvas(), platform::TRect{0, 0, 4, 4});
    EXPECT_EQ(image->MainPainter(), painter);
    EXPECT_EQ(image->LivePainters.Count(), 1);
    EXPECT_EQ(second->PixelColor(0, 0), platform::clFuchsia);

    image->StopAllPainters();
    EXPECT_EQ(image->MainPainter(), nullptr);
    EXPECT_EQ(image->StillBitmap() != nullptr, true);  // made anew from frame 0
    EXPECT_EQ(gif::PainterObjectCount(), 0);
}

TEST_F(ImageDraw, DirectPainterOnTheCallersCanvas) {
    auto image = ThreeFrames();
    image->PaintOptions |= gif::paDirect;
    gif::TSteppedPainterClock clock;
    clock.HoldWaits = true;
    image->PainterClock = &clock;
    int begins = 0;
    image->OnPlayBegin = [&](platform::TObject*) { ++begins; };
    auto target = Canvas(8, 8);
    const platform::TRect rect{0, 0, 4, 4};
    image->Draw(target->Canvas(), rect);
    gif::TGIFPainter* first = image->MainPainter();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ServeUntil([&] { return first->FirstPaintDone(); }));
    EXPECT_EQ(target->PixelColor(3, 3), platform::clRed);

    image->Draw(target->Canvas(), rect);  // already playing there
    EXPECT_EQ(image->MainPainter(), first);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(image->LivePainters.Count(), 1);

    image->Draw(target->Canvas(), platform::TRect{4, 4, 8, 8});
    // The first was stopped and has ended; a second one plays.
    ASSERT_NE(image->MainPainter(), nullptr);
    EXPECT_EQ(image->LivePainters.Count(), 1);
    EXPECT_EQ(gif::PainterObjectCount(), 1);
    ASSERT_TRUE(ServeUntil([&] { return begins == 2; }));
    EXPECT_EQ(image->MainPainter()->TargetRect, (platform::TRect{4, 4, 8, 8}));
    image.reset();
}

TEST_F(ImageDraw, UnthreadedAnimationPlaysInsideDraw) {
    auto image = ThreeFrames();
    image->PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paThreaded);
    image->PaintOptions &= static_cast<gif::TPaintOptions>(~gif::paLoop);
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    auto target = Canvas(4, 4, platform::clYellow);
    image->Draw(target->Canvas(), platform::TRect{0, 0, 4, 4});
    EXPECT_EQ(image->MainPainter(), nullptr);
    EXPECT_EQ(gif::PainterObjectCount(), 0);
    EXPECT_EQ(target->PixelColor(1, 1), platform::clYellow);  // nothing copied yet
    EXPECT_EQ(clock.Now(), 12u + 2 * 120u);
    image->Draw(target->Canvas(), platform::TRect{0, 0, 4, 4});
    EXPECT_EQ(target->PixelColor(1, 1), platform::clLime);
    EXPECT_EQ(target->PixelColor(0, 0), platform::clRed);
}

TEST_F(ImageDraw, StopAllWithOnlyUnthreadedPaintersDoesNotWait) {
    // Stopped from its own handler: the run ends after that frame.
    auto image = ThreeFrames();
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    std::vector<int> painted;
    image->OnFramePainted = [&](platform::TObject* sender) {
        painted.push_back(static_cast<gif::TGIFPainter*>(sender)->CurrentFrame());
        EXPECT_EQ(image->LivePainters.Count(), 1);
        image->StopAllPainters();
    };
    auto target = Canvas(4, 4);
    image->CreatePainter(nullptr, target->Canvas(), target->Canvas().ClipRect(), gif::paAnimate | gif::paLoop);
    EXPECT_EQ(painted, (std::vector<int>{0}));
    EXPECT_EQ(image->LivePainters.Count(), 0);
}

TEST_F(ImageDraw, ChangingTheFramesStopsThePainterFirst) {
    const char* const changes[] = {"Reset", "AddFrame", "UnifyColorMaps", "Streamline"};
    for (int change = 0; change < 4; ++change) {
        SCOPED_TRACE(changes[change]);
        auto image = ThreeFrames();
        gif::TSteppedPainterClock clock;
        image->PainterClock = &clock;  // waits pass at once: the painter loops
        auto target = Canvas(4, 4);
        image->Draw(target->Canvas(), platform::TRect{0, 0, 4, 4});
        ASSERT_NE(image->MainPainter(), nullptr);
        if (change == 0)
            image->Reset();
        else if (change == 1)
            image->AddFrame(std::make_unique<gif::TGIFSubImage>(image.get()));
        else if (change == 2)
            image->UnifyColorMaps();
        else
            image->Streamline(gif::scMergeFrames | gif::scTrimBorders | gif::scTidyUp, gif::rdNone, gif::dkNearest, 0);
        EXPECT_EQ(image->MainPainter(), nullptr);
        EXPECT_EQ(image->LivePainters.Count(), 0);
        EXPECT_EQ(gif::PainterObjectCount(), 0);
    }
}

TEST_F(ImageDraw, StillBitmapOfTheFirstFrame) {
    // A frame covering the screen is copied; a smaller one painted at its
    // place over the new bitmap's white.
    auto whole = MakeImage(4, 4, {{0, 0, 4, 4, kBlue}, {0, 0, 4, 4, kRed}});
    platform::TBitmap* still = whole->StillBitmap();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->PixelColor(2, 2), platform::clBlue);
    EXPECT_EQ(whole->StillBitmap(), still);

    auto part = MakeImage(4, 4, {{1, 1, 2, 2, kBlue}, {0, 0, 4, 4, kRed}});
    still = part->StillBitmap();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->Width(), 4);
    EXPECT_EQ(still->PixelColor(1, 1), platform::clBlue);
    EXPECT_EQ(still->PixelColor(3, 3), platform::clWhite);
    part->ReleaseStillBitmap();
    platform::TBitmap* blank = part->BlankStillBitmap();
    EXPECT_EQ(blank->PixelColor(1, 1), platform::clWhite);

    gif::TGIFImage empty;
    EXPECT_EQ(empty.StillBitmap(), nullptr);
}

TEST_F(ImageDraw, TiledStillBitmap) {
    auto image = MakeImage(2, 2, {{0, 0, 2, 2, kBlue}, {0, 0, 1, 1, kRed}});
    image->PaintOptions |= gif::paTile;
    platform::TBitmap* still = image->StillBitmap();
    auto target = Canvas(5, 3, platform::clYellow);
    image->DrawStillBitmap(target->Canvas(), platform::TRect{0, 0, 5, 3}, *still);
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(target->PixelColor(x, y), platform::clBlue) << x << "," << y;
}

}  // namespace
