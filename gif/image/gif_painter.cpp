#include "gif/image/gif_painter.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/render/frame_draw.h"
#include "gif/render/frame_render.h"

namespace gif {

TPainterClock& SystemPainterClock() {
    static TSystemPainterClock clock;
    return clock;
}

namespace {

bool Has(TPaintOptions options, TPaintOption option) { return HasPaintOption(options, option); }

std::int32_t ClampToInt32(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TPainterList::TPainterList() = default;
TPainterList::~TPainterList() = default;

TGIFPainter::Counted::Counted() { objectCount_.fetch_add(1); }
TGIFPainter::Counted::~Counted() { objectCount_.fetch_sub(1); }
std::atomic<int> TGIFPainter::Counted::objectCount_{0};

int PainterObjectCount() { return TGIFPainter::Counted::objectCount_.load(); }

TGIFPainter::TGIFPainter(TGIFImage* image, platform::TCanvas& canvas, const platform::TRect& rect,
                         TPaintOptions options)
    : TargetRect(rect),
      PaintOptions(options),
      PlaybackSpeed(image->PlaybackSpeed),
      sourceImage_(image),
      compositor_(*image, canvas, rect, options, ResolvePaintBackground(*image, image->PaintBackground)) {
    OnTerminate = [this](platform::TObject*) { ReleasePainter(); };
    // A progress handler of the rendering may stop the painter and release
    // the target while a frame is painted into a buffer.
    compositor_.Stopped = [this] { return Terminated(); };
    if (Has(options, paThreaded) && Has(options, paAnimate) && image->Frames().ItemCount() > 1 && PlaybackSpeed >= 0)
        wakeEvent_ = std::make_unique<platform::TEvent>(false, false);
}

TGIFPainter::~TGIFPainter() {
    // Execute uses this part of the object; the thread ends before it goes.
    TerminateAndWait();
    ReleasePainter();
}

bool TGIFPainter::Threaded() const { return Has(PaintOptions, paThreaded); }

void TGIFPainter::StartPainting() {
    if (Threaded()) Resume();
}

void TGIFPainter::StopPainting() {
    Terminate();
    if (!Threaded()) return;
    if (wakeEvent_) wakeEvent_->SetEvent();
    SetPriority(platform::TThreadPriority::tpNormal);
    if (Suspended()) Resume();
}

void TGIFPainter::RunInMainThread(const std::function<void()>& step) {
    if (Terminated()) return;
    if (!Threaded()) {
        step();
        return;
    }
    Synchronize([this, &step] {
        if (Terminated()) return;
        ++mainStepDepth_;
        try {
            step();
        } catch (...) {
            --mainStepDepth_;
            throw;
        }
        --mainStepDepth_;
    });
}

void TGIFPainter::NotifyEvent(const platform::TNotifyEvent& handler) {
    if (handler) RunInMainThread([this, &handler] { handler(this); });
}

TGIFSubImage* TGIFPainter::FrameAtCurrent() const {
    TGIFImage* image = SourceImage();
    const int index = CurrentFrame();
    if (!image || index < 0 || index >= image->Frames().ItemCount()) return nullptr;
    return image->Frames().FrameAt(index);
}

// A failed run is reported, never raised further: any standard exception
// ends the run (without OnPlayEnd), its message is kept in the painter and
// handed to the image in the main thread (LastPainterError, OnPainterError).
// The image's handler may raise; for a threaded painter that ends quietly in
// the painter's thread, for one without paThreaded it reaches the caller of
// Draw or CreatePainter. Objects that are not standard exceptions pass on
// in the same way. Nothing here ends the program.
void TGIFPainter::Execute() {
    try {
        if (SourceImage()) Run();
    } catch (const std::exception& e) {
        Terminate();
        std::scoped_lock guard(errorLock_);
        failed_ = true;
        errorMessage_ = e.what();
    }
    if (failed_) ReportFailure();
}

void TGIFPainter::ReportFailure() {
    auto report = [this] {
        if (TGIFImage* image = SourceImage()) image->PainterFailed(this, ErrorMessage());
    };
    if (Threaded())
        Synchronize(report);
    else
        report();
}

std::string TGIFPainter::ErrorMessage() const {
    std::scoped_lock guard(errorLock_);
    return errorMessage_;
}

void TGIFPainter::Run() {
    const bool threaded = Threaded();
    if (Terminated()) {
        SetCurrentFrame(-1);
        return;
    }
    SetCurrentFrame(0);
    NotifyEvent(OnPlayBegin);
    firstPaintDone_.store(false);
    int loopsLeft = 1;
    int loopStart = CurrentFrame();
    bool loopSeen = false;
    std::int32_t nextWait = threaded ? 0 : 1;
    previousDisposal_.store(fdKeep);
    std::uint32_t waitMark = TheClock().Now();
    std::int32_t plannedWait = 0;

    while ((loopsLeft != 0 || Has(PaintOptions, paLoopForever)) && !Terminated()) {
        SetCurrentFrame(loopStart);
        if (FirstPaintDone()) NotifyEvent(OnLoopRestart);
        // A pass that shows nothing would be followed by the same empty pass
        // for ever (a handler moved the start onto an empty frame, or the
        // first frame is empty under paLoopForever); the run ends instead.
        bool paintedInPass = false;

        while (!Terminated()) {
            // Frame access in this thread only after a Terminated check that
            // follows the last main-thread step: a stop from inside such a
            // step (the image being reset or destroyed) is seen before the
            // frames can be gone.
            TGIFSubImage* frame = FrameAtCurrent();
            if (!frame || frame->IsEmpty()) break;

            WaitBeforeFrame(*frame, nextWait, waitMark, plannedWait);
            if (Terminated()) break;
            const int due = CurrentFrame();
            NotifyEvent(OnFrameDue);
            if (Terminated()) break;
            if (CurrentFrame() != due) {
                // The handler chose another frame to show now.
                frame = FrameAtCurrent();
                if (!frame || frame->IsEmpty()) break;
            }

            const TGIFExtensionList& extensions = frame->ExtensionBlocks();
            for (int i = 0; i < extensions.ItemCount() && !loopSeen; ++i)
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extensions.ExtensionAt(i))) {
                    loopSeen = true;
                    loopsLeft = loop->LoopCount;
                    if ((loop->LoopCount == 0 || Has(PaintOptions, paLoopForever)) && threaded) loopsLeft = -1;
                    loopStart = CurrentFrame();
                }
            const TFrameDisposal disposal = FrameDisposalOf(*frame);
            frameDisposal_.store(disposal);

            if (compositor_.Composes())
                RunInMainThread([this] { PaintComposedFrame(); });
            else
                RunInMainThread([this] { PaintPlainFrame(); });
            previousDisposal_.store(disposal);
            if (Terminated()) break;
            paintedInPass = true;

            nextWait = DefaultDelay;
            if (const TGIFGraphicControlExtension* control = frame->ControlExtension();
                control && control->DelayHundredths() > 0) {
                nextWait = control->DelayHundredths();
                if (nextWait < MinimumDelay) nextWait = MinimumDelay;
                if (nextWait > MaximumDelay && !threaded) nextWait = MaximumDelay;
            }

            const int shown = CurrentFrame();
            NotifyEvent(OnFramePainted);
            if (Terminated()) break;
            if (CurrentFrame() == shown) SetCurrentFrame(shown + 1);
            if (!Has(PaintOptions, paAnimate)) break;
        }

        if (loopsLeft > 0) --loopsLeft;
        if (!Has(PaintOptions, paAnimate) || !Has(PaintOptions, paLoop) || !paintedInPass) break;
    }

    SetCurrentFrame(-1);
    NotifyEvent(OnPlayEnd);  // nothing when stopped
}

void TGIFPainter::WaitBeforeFrame(TGIFSubImage& frame, std::int32_t& nextWait, std::uint32_t& waitMark,
                                  std::int32_t& plannedWait) {
    TPainterClock& clock = TheClock();
    const bool threaded = Threaded();
    if (nextWait <= 0) {
        clock.Sleep(0);
    } else {
        // Render now so that the paint finds the bitmap ready.
        (void)FrameBitmap(frame);
        const std::uint32_t now = clock.Now();
        if (PlaybackSpeed > 0) {
            // Half of what the last step took beyond its plan comes off this
            // wait.
            const long long late =
                static_cast<long long>(static_cast<std::int32_t>(now - waitMark)) - static_cast<long long>(plannedWait);
            const std::int32_t overrun = ClampToInt32(late / 2);
            nextWait = platform::MulDiv(ClampToInt32(static_cast<long long>(nextWait) * DelayUnitMs - overrun), 100,
                                        PlaybackSpeed);
            plannedWait = nextWait;
        } else {
            nextWait = threaded ? -1 : MaximumDelay * DelayUnitMs;
        }
        waitMark = now;
    }

    if (threaded) {
        // Speed 0 holds the picture until the painter is stopped; a negative
        // speed never waits.
        if ((nextWait > 0 || PlaybackSpeed == 0) && wakeEvent_) {
            const std::uint32_t timeout = nextWait < 0 ? platform::INFINITE : static_cast<std::uint32_t>(nextWait);
            if (clock.WaitEvent(*wakeEvent_, timeout)) {
                plannedWait = 0;
                waitMark = clock.Now();
            }
        }
        return;
    }

    // In the caller's thread: short sleeps, serving the main thread's queue
    // of synchronised calls in between (other painters' steps) when this is
    // the main thread.
    if (nextWait <= 0) nextWait = 1;
    std::uint32_t start = clock.Now();
    while (nextWait > 0 && !Terminated()) {
        clock.Sleep(static_cast<std::uint32_t>(std::min(nextWait, 100)));
        const std::uint32_t now = clock.Now();
        // At least a millisecond per round, so that a clock that stands still
        // cannot hold the caller for ever.
        nextWait -= std::max<std::int32_t>(static_cast<std::int32_t>(now - start), 1);
        start = now;
        if (!Terminated()) platform::CheckSynchronize(0);
    }
}

void TGIFPainter::PaintPlainFrame() {
    if (!FrameAtCurrent()) return;
    compositor_.PaintPlainFrame(CurrentFrame());
    firstPaintDone_.store(true);
}

// paCheckTarget ends a run whose target is no longer a window's display
// context. Every canvas of this platform draws on a bitmap, the kind of
// context the check rejects, so with the option the run ends quietly at the
// first composed paint, as it does on the desktop for a bitmap target. Kept
// because callers may set the option and expect that end.
void TGIFPainter::PaintComposedFrame() {
    if (Has(PaintOptions, paCheckTarget)) {
        Terminate();
        return;
    }
    if (!FrameAtCurrent()) return;
    compositor_.PaintComposedFrame(CurrentFrame(), FrameDisposal(), PreviousDisposal());
    if (Terminated()) return;
    firstPaintDone_.store(true);
}

void TGIFPainter::RestoreFrameArea() { compositor_.RestoreFrameArea(CurrentFrame()); }

void TGIFPainter::ReleasePainter() {
    if (released_) return;
    released_ = true;
    if (TGIFImage* image = sourceImage_.exchange(nullptr)) {
        TPainterList& list = image->LivePainters;
        std::scoped_lock guard(list.lock_);
        if (ownerSlot_ && *ownerSlot_ == this) *ownerSlot_ = nullptr;
        std::erase(list.live_, this);
    }
    ownerSlot_ = nullptr;
    compositor_.ReleaseBuffers();
}

void TGIFPainter::DetachImage() {
    sourceImage_.store(nullptr);
    ownerSlot_ = nullptr;
}

}  // namespace gif
