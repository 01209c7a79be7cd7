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

// Threaded painters that have ended, waiting to be joined and freed. The
// exit hook is registered on first use, after the platform's own statics
// exist, so it runs before they are destroyed.
std::mutex& FinishedLock() {
    static std::mutex lock;
    return lock;
}
std::vector<TGIFPainter*>& FinishedPainters() {
    static std::vector<TGIFPainter*> painters;
    return painters;
}
void AdoptFinished(TGIFPainter* painter) {
    static const bool hooked = (std::atexit(ReapFinishedPainters), true);
    (void)hooked;
    std::scoped_lock guard(FinishedLock());
    FinishedPainters().push_back(painter);
}

bool Has(TPaintOptions options, TPaintOption option) { return (options & option) != 0; }

// The tile walk of tiled drawing: the frame's own rectangle in every
// repetition of the logical screen that starts inside area.
template <class Fn>
void ForEachTile(const TGIFSubImage& frame, const platform::TRect& area, int screenWidth, int screenHeight, Fn fn) {
    // A screen without size repeats nothing; one tile keeps the walk finite.
    const int stepX = std::max(screenWidth, 1);
    const int stepY = std::max(screenHeight, 1);
    for (long long left = static_cast<long long>(area.Left) + frame.ImageLeft(); left < area.Right; left += stepX)
        for (long long top = static_cast<long long>(area.Top) + frame.ImageTop(); top < area.Bottom; top += stepY) {
            const int l = static_cast<int>(left), t = static_cast<int>(top);
            fn(platform::TRect{l, t, l + frame.ImageWidth(), t + frame.ImageHeight()});
        }
}

std::int32_t ClampToInt32(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TGIFPainter::Counted::Counted() { objectCount_.fetch_add(1); }
TGIFPainter::Counted::~Counted() { objectCount_.fetch_sub(1); }
std::atomic<int> TGIFPainter::Counted::objectCount_{0};

int PainterObjectCount() { return TGIFPainter::Counted::objectCount_.load(); }

void ReapFinishedPainters() {
    std::vector<TGIFPainter*> batch;
    {
        std::scoped_lock guard(FinishedLock());
        batch.swap(FinishedPainters());
    }
    // Their release has run; deleting joins the thread, which is past its
    // last step.
    for (TGIFPainter* painter : batch) delete painter;
}

TGIFPainter::TGIFPainter(TGIFImage* image, platform::TCanvas& canvas, const platform::TRect& rect,
                         TPaintOptions options)
    : TargetRect(rect),
      PaintOptions(options),
      PlaybackSpeed(image->PlaybackSpeed),
      sourceImage_(image),
      targetCanvas_(&canvas) {
    OnTerminate = [this](platform::TObject*) {
        ReleasePainter();
        AdoptFinished(this);
    };
    const int frameCount = image->Frames().ItemCount();
    if (Has(options, paThreaded) && Has(options, paAnimate) && frameCount > 1 && PlaybackSpeed >= 0)
        wakeEvent_ = std::make_unique<platform::TEvent>(false, false);

    if (image->PaintBackground != platform::clNone)
        backgroundColor_ = platform::ColorToRGB(image->PaintBackground);
    else if (image->GlobalColorTable().EntryCount() > 0)
        backgroundColor_ = image->ScreenBackColor();
    else
        backgroundColor_ = platform::ColorToRGB(platform::clWindow);

    bool toBackground = Has(options, paClearOnLoop), toPrevious = false;
    for (int i = 0; i < frameCount; ++i) {
        const TGIFGraphicControlExtension* control = image->Frames().FrameAt(i)->ControlExtension();
        if (!control) continue;
        toBackground = toBackground || control->DisposalMethod() == fdToBackground;
        toPrevious = toPrevious || control->DisposalMethod() == fdToPrevious;
    }
    if (!toBackground && !toPrevious) return;  // every frame goes straight to the target

    const int width = rect.Width(), height = rect.Height();
    const platform::TRect whole{0, 0, width, height};
    if (toBackground && Has(options, paTransparent)) {
        backgroundSnapshot_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
        backgroundSnapshot_->Canvas().CopyMode = platform::cmSrcCopy;
        backgroundSnapshot_->Canvas().CopyRect(whole, canvas, rect);
    }
    composeBuffer_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
    scratchBuffer_ = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pfDevice);
    for (platform::TBitmap* buffer : {composeBuffer_.get(), scratchBuffer_.get()}) {
        buffer->Canvas().CopyMode = platform::cmSrcCopy;
        buffer->Canvas().Brush.Color = backgroundColor_;
        buffer->Canvas().Brush.Style = platform::TBrushStyle::bsSolid;
    }
    composeBuffer_->Canvas().CopyRect(whole, canvas, rect);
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

            TFrameDisposal disposal = fdKeep;
            const TGIFExtensionList& extensions = frame->ExtensionBlocks();
            for (int i = 0; i < extensions.ItemCount(); ++i) {
                TGIFExtension* extension = extensions.ExtensionAt(i);
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
                    if (loopSeen) continue;
                    loopSeen = true;
                    loopsLeft = loop->LoopCount;
                    if ((loop->LoopCount == 0 || Has(PaintOptions, paLoopForever)) && threaded) loopsLeft = -1;
                    loopStart = CurrentFrame();
                } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                    disposal = static_cast<TFrameDisposal>(control->DisposalMethod());
                }
            }
            frameDisposal_.store(disposal);

            if (composeBuffer_)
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
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame) return;
    PaintTo(*frame, *targetCanvas_, TargetRect, Has(PaintOptions, paTransparent), Has(PaintOptions, paTile));
    firstPaintDone_.store(true);
}

// paCheckTarget ends a run whose target is no longer a window's display
// context. Every canvas of this platform draws on a bitmap, the kind of
// context the check rejects, so with the option the run ends quietly at the
// first composed paint, as it does on the desktop for a bitmap target.
void TGIFPainter::PaintComposedFrame() {
    if (Has(PaintOptions, paCheckTarget)) {
        Terminate();
        return;
    }
    TGIFSubImage* frame = FrameAtCurrent();
    if (!frame || !composeBuffer_) return;
    const bool clearFirst = Has(PaintOptions, paClearOnLoop) && CurrentFrame() == 0;
    bool useScratch = false, copyOut = false, restoreAfter = false;
    platform::TCanvas* canvas = nullptr;
    platform::TRect area;
    switch (FrameDisposal()) {
        case fdUnspecified:
        case fdKeep:
        case fdToBackground:
            canvas = &composeBuffer_->Canvas();
            area = canvas->ClipRect();
            copyOut = true;
            restoreAfter = FrameDisposal() == fdToBackground;
            break;
        case fdToPrevious:
            switch (PreviousDisposal()) {
                case fdUnspecified:
                case fdKeep:
                    // Straight onto the target: ComposeBuffer keeps the
                    // picture from before this frame.
                    canvas = targetCanvas_;
                    area = TargetRect;
                    break;
                case fdToBackground:
                case fdToPrevious:
                    canvas = &scratchBuffer_->Canvas();
                    area = canvas->ClipRect();
                    useScratch = copyOut = true;
                    break;
                default: break;
            }
            break;
        default: break;  // reserved values 4-7: the frame is not drawn
    }
    // No palette is selected: every canvas here is true colour.
    if (clearFirst) RestoreFrameArea();
    if (canvas) {
        if (useScratch)
            scratchBuffer_->Canvas().CopyRect(scratchBuffer_->Canvas().ClipRect(), composeBuffer_->Canvas(),
                                              composeBuffer_->Canvas().ClipRect());
        PaintTo(*frame, *canvas, area, Has(PaintOptions, paTransparent), Has(PaintOptions, paTile));
        // A progress handler of the rendering may have stopped the painter
        // and released the target.
        if (Terminated()) return;
        if (copyOut) {
            targetCanvas_->CopyMode = platform::cmSrcCopy;
            targetCanvas_->CopyRect(TargetRect, *canvas, area);
        }
    }
    if (restoreAfter) RestoreFrameArea();
    firstPaintDone_.store(true);
}

// Puts the background back under the current frame in ComposeBuffer.
//
// The rectangles are ComposeBuffer's own: its clip rectangle stands for the
// logical screen, exactly as it does when frames are painted into it, so
// the restored area is the painted one wherever TargetRect lies on the
// target (taking them from TargetRect agrees only when it starts at 0, 0).
// Tiled frames are restored in every repetition, whatever the frame's size,
// again as they are painted. Without paTransparent the fill is the
// background colour resolved at construction, tiled or not (the image's
// PaintBackground as stored may be the value for none).
void TGIFPainter::RestoreFrameArea() {
    TGIFSubImage* frame = FrameAtCurrent();
    TGIFImage* image = SourceImage();
    if (!frame || !image || !composeBuffer_) return;
    platform::TCanvas& compose = composeBuffer_->Canvas();
    const platform::TRect area = compose.ClipRect();
    const bool tile = Has(PaintOptions, paTile);
    platform::TBitmap* snapshot = Has(PaintOptions, paTransparent) ? backgroundSnapshot_.get() : nullptr;
    auto restore = [&](const platform::TRect& r) {
        compose.CopyMode = platform::cmSrcCopy;
        if (snapshot) {
            compose.CopyRect(r, snapshot->Canvas(), r);
        } else {
            compose.Brush.Color = backgroundColor_;
            compose.Brush.Style = platform::TBrushStyle::bsSolid;
            compose.FillRect(r);
        }
    };
    if (tile)
        ForEachTile(*frame, area, image->Width(), image->Height(), restore);
    else
        restore(ScaledFrameRect(*frame, area));
}

void TGIFPainter::ReleasePainter() {
    if (released_) return;
    released_ = true;
    if (TGIFImage* image = sourceImage_.exchange(nullptr)) {
        auto locked = image->LivePainters.Lock();
        if (ownerSlot_ && *ownerSlot_ == this) *ownerSlot_ = nullptr;
        locked->Remove(this);
    }
    ownerSlot_ = nullptr;
    composeBuffer_.reset();
    scratchBuffer_.reset();
    backgroundSnapshot_.reset();
}

void TGIFPainter::DetachImage() {
    sourceImage_.store(nullptr);
    ownerSlot_ = nullptr;
}

}  // namespace gif
