// The animation painter on a stepped clock: waits and speeds, passes and
// loop counts, disposal through the buffers, stopping, handlers, failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "gif/image/painter_clock.h"
#include "platform/exceptions.h"
#include "tests/gif/image/painter_fixtures.h"

namespace {

using namespace paintertest;
using gif::TPaintOptions;

// Without paLoop a run makes a single pass, whatever loop count the image carries. Tests that want
// more passes add gif::paLoop to this.
constexpr TPaintOptions kThreadedOnce = gif::paThreaded | gif::paAnimate;
// Leaving out paThreaded makes the painter run in the caller's thread, which changes the first
// wait, the longest wait and what a loop count of 0 does.
constexpr TPaintOptions kUnthreadedOnce = gif::paAnimate;

// What a run showed: the frame and the clock at each OnFrameDue, the frames
// painted, and which events came.
struct RunLog {
    std::vector<std::uint32_t> dueAt;
    std::vector<int> painted;
    int begins = 0, restarts = 0, ends = 0;

    // The handlers keep pointers to this log and to the clock, so both must stay in place until
    // the run has ended. Attach replaces what the image had; a test that needs its own handler
    // assigns it after this call, and the matching part of the log then stays empty unless that
    // handler fills it.
    void Attach(gif::TGIFImage& image, gif::TPainterClock& clock) {
        image.OnPlayBegin = [this](platform::TObject*) { ++begins; };
        image.OnFrameDue = [this, &clock](platform::TObject*) { dueAt.push_back(clock.Now()); };
        image.OnFramePainted = [this](platform::TObject* sender) {
            painted.push_back(static_cast<gif::TGIFPainter*>(sender)->CurrentFrame());
        };
        image.OnLoopRestart = [this](platform::TObject*) { ++restarts; };
        image.OnPlayEnd = [this](platform::TObject*) { ++ends; };
    }
    // Starts at the second entry, so a log with no or one due frame gives an empty list. Three due
    // frames give two gaps.
    std::vector<std::uint32_t> Gaps() const {
        std::vector<std::uint32_t> gaps;
        for (std::size_t i = 1; i < dueAt.size(); ++i) gaps.push_back(dueAt[i] - dueAt[i - 1]);
        return gaps;
    }
};

using Painter = PainterTest;

// One delay unit lasts 12 ms at speed 100, and the wait scales with 100 / speed: delay 10 gives
// 120 ms, 60 ms at speed 200 and 240 ms at speed 50. Delay 0 counts as 10, while 1 and 2 are
// raised to 3, hence 36 ms. Without a thread the wait stops at 12000 ms, so delay 5000 does not
// reach its 60000.
TEST_F(Painter, WaitsFollowDelayAndSpeed) {
    struct Case {
        const char* name;
        int speed, delay;
        TPaintOptions options;
        std::uint32_t gap;
    } cases[] = {
        {"speed 100", 100, 10, kThreadedOnce, 120},
        {"speed 200", 200, 10, kThreadedOnce, 60},
        {"speed 50", 50, 10, kThreadedOnce, 240},
        {"delay 0 is the default 10", 100, 0, kThreadedOnce, 120},
        {"delay 1 raised to 3", 100, 1, kThreadedOnce, 36},
        {"delay 2 raised to 3", 100, 2, kThreadedOnce, 36},
        {"delay 5000 threaded", 100, 5000, kThreadedOnce, 60000},
        {"delay 5000 capped without a thread", 100, 5000, kUnthreadedOnce, 12000},
        {"delay 10 without a thread", 100, 10, kUnthreadedOnce, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Frames(3, c.delay);
        image->PlaybackSpeed = c.speed;
        // Starting away from zero shows that the due times follow the clock's own reading: 1000
        // for a threaded painter, 1000 + 12 for one in the caller's thread.
        gif::TSteppedPainterClock clock(1000);
        image->PainterClock = &clock;
        RunLog log;
        log.Attach(*image, clock);
        auto target = Canvas(4, 4);
        Play(*image, *target, c.options);
        // Must be an ASSERT, because dueAt[0] is read next and would be out of range if no frame
        // came due.
        ASSERT_EQ(log.dueAt.size(), 3u);
        // A threaded painter shows the first frame at once, one in the
        // caller's thread after one delay unit.
        EXPECT_EQ(log.dueAt[0], (c.options & gif::paThreaded) ? 1000u : 1012u);
        EXPECT_EQ(log.Gaps(), (std::vector<std::uint32_t>{c.gap, c.gap}));
        EXPECT_EQ(log.ends, 1);
    }
}

TEST_F(Painter, HalfOfAnOverrunComesOffTheNextWait) {
    auto image = Frames(3, 10);
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    // Each paint takes 40 ms beyond its plan: the next wait is 120 - 20.
    image->OnFramePainted = [&clock](platform::TObject*) { clock.Advance(40); };
    // Frame 0 is due at 0 and its handler moves the clock to 40; a wait of 120 - 20 = 100 brings
    // frame 1 at 140. That paint ends at 180, and another 100 brings frame 2 at 280. Taking off
    // the whole overrun would give 120 and 240, taking off nothing 160 and 320.
    auto target = Canvas(4, 4);
    Play(*image, *target, kThreadedOnce);
    EXPECT_EQ(log.dueAt, (std::vector<std::uint32_t>{0, 140, 280}));
}

// A negative speed drops the waits altogether, even for a delay of 100. All five frames come due
// at clock 0, and the clock is not asked to wait at all, not even for zero time.
TEST_F(Painter, NegativeSpeedPlaysWithoutPauses) {
    auto image = Frames(5, 100);
    image->PlaybackSpeed = -1;
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    auto target = Canvas(4, 4);
    Play(*image, *target, kThreadedOnce);
    EXPECT_EQ(log.dueAt, (std::vector<std::uint32_t>(5, 0)));
    EXPECT_EQ(clock.Waits(), 0);
    EXPECT_EQ(log.painted, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Speed 0 gives a wait that does not run out, so the run cannot finish by itself. The test
// therefore creates and stops the painter step by step.
TEST_F(Painter, SpeedZeroHoldsTheFirstFrameUntilStopped) {
    auto image = Frames(3, 10);
    image->PlaybackSpeed = 0;
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    auto target = Canvas(4, 4);
    gif::TGIFPainter* painter =
        image->CreatePainter(nullptr, target->Canvas(), target->Canvas().ClipRect(), kThreadedOnce | gif::paLoop);
    ASSERT_NE(painter, nullptr);
    painter->StartPainting();
    // The blocked wait shows that frame 0 is done and the painter is parked. Stopping earlier
    // could catch it before the first paint and make the expected list depend on timing.
    ASSERT_TRUE(ServeUntil([&] { return clock.BlockedWaits() == 1; }));
    EXPECT_EQ(log.painted, (std::vector<int>{0}));
    painter->StopPainting();
    ASSERT_TRUE(JoinPainters(*image));
    EXPECT_EQ(log.painted, (std::vector<int>{0}));
    // A stopped run does not count as played to the end, so OnPlayEnd stays silent.
    EXPECT_EQ(log.ends, 0);
    EXPECT_EQ(image->LivePainters.Count(), 0);
}

// The loop count is the total number of passes, not the number of repeats: count 3 gives three
// passes and two restarts, count 1 gives one pass and none. The frame that carries the count is
// where later passes begin, so with frame 2 of 5 the run paints 5 + 3 + 3 = 11 frames.
TEST_F(Painter, PassesFollowTheLoopCount) {
    const std::vector<int> once{0, 1, 2, 3, 4};
    struct Case {
        const char* name;
        int loopCount;
        int loopFrame;
        TPaintOptions options;
        std::vector<int> painted;
        int restarts;
    } cases[] = {
        {"no looping extension", -1, 0, kThreadedOnce | gif::paLoop, once, 0},
        {"count 0 without a thread plays once", 0, 0, kUnthreadedOnce | gif::paLoop, once, 0},
        {"count 1", 1, 0, kThreadedOnce | gif::paLoop, once, 0},
        {"count 3 on frame 2: later passes start there",
         3,
         2,
         kThreadedOnce | gif::paLoop,
         {0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4},
         2},
        {"count 3 without paLoop", 3, 0, kThreadedOnce, once, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrameSpec> specs;
        for (int i = 0; i < 5; ++i) specs.push_back({0, 0, 4, 4, static_cast<std::uint8_t>(1 + i), 10});
        // A loopCount of -1 leaves the spec at its default, which stands for an image without a
        // looping extension.
        if (c.loopCount >= 0) specs[static_cast<std::size_t>(c.loopFrame)].loopCount = c.loopCount;
        auto image = MakeImage(4, 4, specs);
        gif::TSteppedPainterClock clock;
        image->PainterClock = &clock;
        RunLog log;
        log.Attach(*image, clock);
        auto target = Canvas(4, 4);
        Play(*image, *target, c.options);
        EXPECT_EQ(log.painted, c.painted);
        EXPECT_EQ(log.restarts, c.restarts);
        EXPECT_EQ(log.ends, 1);
    }
}

TEST_F(Painter, LoopCountZeroLoopsForEverInAThread) {
    auto image = MakeImage(4, 4, {{0, 0, 4, 4, kRed, 10, 0, 0}, {0, 0, 4, 4, kLime, 10}, {0, 0, 4, 4, kBlue, 10}});
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    // Stopped from a handler after the tenth frame.
    image->OnFramePainted = [&](platform::TObject* sender) {
        auto* painter = static_cast<gif::TGIFPainter*>(sender);
        log.painted.push_back(painter->CurrentFrame());
        // Three passes of three frames make nine, so the tenth is frame 0 of the fourth pass. That
        // is why three restarts are expected, and no OnPlayEnd, since the run is stopped rather
        // than finished.
        if (log.painted.size() == 10) painter->StopPainting();
    };
    auto target = Canvas(4, 4);
    Play(*image, *target, kThreadedOnce | gif::paLoop);
    EXPECT_EQ(log.painted, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(log.restarts, 3);
    EXPECT_EQ(log.ends, 0);
}

// The empty frame at index 2 closes the pass, so frame 3 is not reached although it has pixels.
// The loop count of 2 on frame 0 still holds, giving 0, 1 twice.
TEST_F(Painter, AnEmptyFrameEndsEachPass) {
    auto image = MakeImage(
        4, 4, {{0, 0, 4, 4, kRed, 10, 0, 2}, {0, 0, 4, 4, kLime, 10}, {.empty = true}, {0, 0, 4, 4, kBlue, 10}});
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    auto target = Canvas(4, 4);
    Play(*image, *target, kThreadedOnce | gif::paLoop);
    EXPECT_EQ(log.painted, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(log.ends, 1);
}

// paLoop has no effect without paAnimate: one frame is painted, and the run still ends normally
// with one OnPlayEnd.
TEST_F(Painter, WithoutAnimateOnlyTheFirstFrameIsPainted) {
    auto image = Frames(3, 10);
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    auto target = Canvas(4, 4);
    Play(*image, *target, gif::paThreaded | gif::paLoop);
    EXPECT_EQ(log.painted, (std::vector<int>{0}));
    EXPECT_EQ(log.ends, 1);
}

TEST_F(Painter, HandlersChooseTheNextFrame) {
    auto image = Frames(5, 10);
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    // After frame 1 the painted handler moves on to 3; the first time frame 4
    // is due, the due handler shows frame 2 in its place.
    image->OnFramePainted = [&](platform::TObject* sender) {
        auto* painter = static_cast<gif::TGIFPainter*>(sender);
        log.painted.push_back(painter->CurrentFrame());
        // A frame set here is the one played next; the painter does not step on from it. After 1
        // comes 3, not 4.
        if (painter->CurrentFrame() == 1) painter->SetCurrentFrame(3);
    };
    // Limits the swap to one time. Without it frame 4 would be turned into 2 at each visit, and
    // the run would go round 2, 3 without end.
    bool swapped = false;
    image->OnFrameDue = [&](platform::TObject* sender) {
        auto* painter = static_cast<gif::TGIFPainter*>(sender);
        if (painter->CurrentFrame() == 4 && !swapped) {
            swapped = true;
            // OnFrameDue comes before the frame is drawn, so the change replaces the frame about
            // to be shown. Play then goes on from 2, which brings 3 and finally 4.
            painter->SetCurrentFrame(2);
        }
    };
    auto target = Canvas(4, 4);
    Play(*image, *target, kThreadedOnce);
    EXPECT_EQ(log.painted, (std::vector<int>{0, 1, 3, 2, 3, 4}));
}

// Disposal, on a target larger than the painted rectangle: the rectangle at
// the target's corner (as in the still bitmap) and away from it (a painter
// drawing straight onto a canvas). Screen 6 x 6: frame 0 red everywhere
// (kept), frame 1 blue at (1, 1) 2 x 2 with the disposal under test, frame 2
// one lime pixel at (4, 4) (kept). The target is yellow before the run.
struct DisposalCase {
    const char* name;
    // Kept as a plain int so that a reserved value such as 5 can be tested too.
    int disposal;
    TPaintOptions extra;
    TColor afterFrame1;  // at frame 1's place on the target
    // The same place once frame 2 is painted. Frame 2 lies at (4, 4) and does not cover it, so
    // this colour is what the disposal of frame 1 left behind.
    TColor afterFrame2;
};

// The parameter is the top left corner of the painted rectangle on the target.
class Disposal : public PainterTest, public ::testing::WithParamInterface<platform::TPoint> {};

TEST_P(Disposal, RestoresWhatTheMethodSays) {
    const platform::TPoint origin = GetParam();
    const DisposalCase cases[] = {
        {"to background fills the background colour", gif::fdToBackground, 0, platform::clBlue, platform::clAqua},
        {"to background with paTransparent restores what lay under", gif::fdToBackground, gif::paTransparent,
         platform::clBlue, platform::clYellow},
        {"to previous after keep", gif::fdToPrevious, 0, platform::clBlue, platform::clRed},
        {"reserved value 5 is not drawn", 5, 0, platform::clRed, platform::clRed},
    };
    for (const DisposalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(6, 6,
                               {{0, 0, 6, 6, kRed, 10, gif::fdKeep},
                                {1, 1, 2, 2, kBlue, 10, c.disposal},
                                {4, 4, 1, 1, kLime, 10, gif::fdKeep},
                                // Makes the buffers exist when frame 1 alone would not.
                                {4, 4, 1, 1, kLime, 10, gif::fdToPrevious}});
        // Aqua appears in no frame and differs from the yellow target, so a fill with the
        // background colour cannot be mistaken for restored pixels.
        image->PaintBackground = platform::clAqua;
        gif::TSteppedPainterClock clock;
        image->PainterClock = &clock;
        // Large enough for both origins: from (3, 2) the rectangle ends at (9, 8), and the outside
        // sample at (10, 9) is still on the target.
        auto target = Canvas(12, 10, platform::clYellow);
        const platform::TRect rect{origin.X, origin.Y, origin.X + 6, origin.Y + 6};
        std::vector<TColor> atFrame1, outside;
        std::vector<int> painted;
        image->OnFramePainted = [&](platform::TObject* sender) {
            painted.push_back(static_cast<gif::TGIFPainter*>(sender)->CurrentFrame());
            // Screen point (2, 2) is the lower right pixel of frame 1, which covers 1 to 2 both
            // ways.
            atFrame1.push_back(target->PixelColor(origin.X + 2, origin.Y + 2));
            outside.push_back(target->PixelColor(origin.X + 7, origin.Y + 7));
        };
        gif::TGIFPainter* painter = image->CreatePainter(nullptr, target->Canvas(), rect, kThreadedOnce | c.extra);
        ASSERT_NE(painter, nullptr);
        ASSERT_NE(painter->ComposeBuffer(), nullptr);
        EXPECT_EQ(painter->BackgroundColor(), platform::clAqua);
        painter->StartPainting();
        ASSERT_TRUE(JoinPainters(*image));
        // Frame 1 is reported as painted even with the reserved disposal, where nothing of it is
        // drawn. The check also guarantees the entries that are indexed below.
        ASSERT_EQ(painted, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(atFrame1[0], platform::clRed);
        EXPECT_EQ(atFrame1[1], c.afterFrame1);
        // Frame 1 is still visible in its own OnFramePainted and is disposed of before that of
        // frame 2, so entries 1 and 2 show the place before and after.
        EXPECT_EQ(atFrame1[2], c.afterFrame2);
        EXPECT_EQ(outside, (std::vector<TColor>(4, platform::clYellow)));
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, Disposal, ::testing::Values(platform::TPoint{0, 0}, platform::TPoint{3, 2}));

TEST_F(Painter, TiledRestoreCoversEveryRepetition) {
    // Screen 4 x 4 repeated twice across; frame 1 (2 x 2 at 1, 1) restores to
    // the background in both repetitions.
    auto image = MakeImage(4, 4,
                           {{0, 0, 4, 4, kRed, 10, gif::fdKeep},
                            {1, 1, 2, 2, kBlue, 10, gif::fdToBackground},
                            {0, 0, 1, 1, kLime, 10, gif::fdKeep}});
    image->PaintBackground = platform::clAqua;
    gif::TSteppedPainterClock clock;
    image->PainterClock = &clock;
    auto target = Canvas(8, 4, platform::clYellow);
    Play(*image, *target, kThreadedOnce | gif::paTile);
    EXPECT_EQ(target->PixelColor(1, 1), platform::clAqua);
    // In the second repetition frame 1 covers x 5 to 6 and y 1 to 2. Restoring the first
    // repetition alone would leave this pixel blue.
    EXPECT_EQ(target->PixelColor(5, 2), platform::clAqua);
    EXPECT_EQ(target->PixelColor(3, 3), platform::clRed);
    // Frame 2 is drawn at the corner of the second repetition as well, after the restore.
    EXPECT_EQ(target->PixelColor(4, 0), platform::clLime);
}

TEST_F(Painter, StopDuringAWaitEndsWithoutPlayEndAndClearsTheSlot) {
    auto image = Frames(3, 10);
    gif::TSteppedPainterClock clock;
    // Makes the ordinary 120 ms wait block instead of stepping the clock on, so the stop is sure
    // to arrive in the middle of a wait.
    clock.HoldWaits = true;
    image->PainterClock = &clock;
    RunLog log;
    log.Attach(*image, clock);
    auto target = Canvas(4, 4);
    gif::TGIFPainter* slot = nullptr;
    gif::TGIFPainter* painter =
        image->CreatePainter(&slot, target->Canvas(), target->Canvas().ClipRect(), kThreadedOnce | gif::paLoop);
    // CreatePainter stores the painter in the caller's slot before it is started.
    ASSERT_EQ(slot, painter);
    painter->StartPainting();
    ASSERT_TRUE(ServeUntil([&] { return clock.BlockedWaits() == 1; }));
    painter->StopPainting();
    ASSERT_TRUE(ServeUntil([&] { return !image->PainterPlaying(); }));
    // Checked before the join: the slot must already be empty once the image says that nothing is
    // playing, so that its owner is not left with a pointer to an ended painter.
    EXPECT_EQ(slot, nullptr);
    ASSERT_TRUE(JoinPainters(*image));
    EXPECT_EQ(log.painted, (std::vector<int>{0}));
    EXPECT_EQ(log.ends, 0);
    EXPECT_EQ(image->LivePainters.Count(), 0);
}

// The exception must not leave Play, with or without a thread. Its text goes to OnPainterError and
// stays in LastPainterError. The throw comes when frame 1 is due, before it is drawn, so frame 0
// is the one painted, and OnPlayEnd does not come.
TEST_F(Painter, AFailedRunIsReportedToTheImage) {
    for (TPaintOptions options : {kThreadedOnce, kUnthreadedOnce}) {
        SCOPED_TRACE(options);
        auto image = Frames(3, 10);
        gif::TSteppedPainterClock clock;
        image->PainterClock = &clock;
        RunLog log;
        log.Attach(*image, clock);
        image->OnFrameDue = [](platform::TObject* sender) {
            if (static_cast<gif::TGIFPainter*>(sender)->CurrentFrame() == 1)
                throw platform::EInvalidGraphic("broken frame");
        };
        std::vector<std::string> heard;
        image->OnPainterError = [&](platform::TObject* sender, const std::string& message) {
            EXPECT_STREQ(sender->ClassName(), "TGIFPainter");
            heard.push_back(message);
        };
        auto target = Canvas(4, 4);
        Play(*image, *target, options);
        EXPECT_EQ(heard, (std::vector<std::string>{"broken frame"}));
        EXPECT_EQ(image->LastPainterError, "broken frame");
        EXPECT_EQ(log.painted, (std::vector<int>{0}));
        EXPECT_EQ(log.ends, 0);
    }
}

TEST_F(Painter, ImageDestroyedWhilePainting) {
    // From the main thread while the painter waits, and from inside one of
    // the painter's own handlers (the painter thread then waits for that
    // handler and must end without touching the image again).
    for (bool fromHandler : {false, true}) {
        SCOPED_TRACE(fromHandler ? "from a handler" : "while waiting");
        auto image = Frames(4, 10);
        gif::TSteppedPainterClock clock;
        // The handler case needs waits that step on, or the second paint would not come. The other
        // case needs the painter parked in its first wait.
        clock.HoldWaits = !fromHandler;
        image->PainterClock = &clock;
        int ends = 0, painted = 0;
        image->OnPlayEnd = [&](platform::TObject*) { ++ends; };
        image->OnFramePainted = [&](platform::TObject*) {
            // The count goes up in both cases because it stands before the &&. From a handler the
            // image goes at the second paint.
            if (++painted == 2 && fromHandler) image.reset();
        };
        auto target = Canvas(4, 4);
        gif::TGIFPainter* painter =
            image->CreatePainter(nullptr, target->Canvas(), target->Canvas().ClipRect(), kThreadedOnce | gif::paLoop);
        painter->StartPainting();
        if (fromHandler) {
            ASSERT_TRUE(ServeUntil([&] { return image == nullptr; }));
        } else {
            ASSERT_TRUE(ServeUntil([&] { return clock.BlockedWaits() == 1; }));
            image.reset();
        }
        // The image no longer exists here, so the join cannot go through it. It must come before
        // the end of the loop body, because the clock and the target used by the painter are
        // locals of this pass.
        ASSERT_TRUE(JoinAllPainters());
        EXPECT_EQ(ends, 0);
        // Two paints when the second one destroys the image, one when it is destroyed during the
        // wait after frame 0. A higher count would mean that painting went on after the image was
        // gone.
        EXPECT_EQ(painted, fromHandler ? 2 : 1);
    }
}

}  // namespace
