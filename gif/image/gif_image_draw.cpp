// Drawing the image and managing its painters.
//
// Waiting for a painter. A painter thread runs its canvas steps and events
// in the main thread through the platform's Synchronize; while the main
// thread waits for a painter here (the first frame in Draw, a stop in
// HaltMainPainter and StopAllPainters) it runs those calls
// (CheckSynchronize) and nothing else. Its wait sleeps on the platform's
// queue of such calls, so a new call wakes it at once.
//
// Stopping and quitting. Threads stop only cooperatively: StopPainting sets
// the painter's Terminated flag and its wake event, which cuts a frame wait
// short; the painter polls the flag at every step, so it ends within one
// step (at most the rendering of one frame). AbortThreadedPainters is that
// stop plus the wait; there is no forcible ending of a thread. This platform
// has no quit message to meet while waiting: an application that quits
// destroys its images, and each destruction stops and waits for its
// painters in the same way before the frames go.
#include <algorithm>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "gif/render/frame_draw.h"
#include "gif/render/frame_render.h"
#include "platform/thread.h"

namespace gif {

namespace {

bool Has(TPaintOptions options, TPaintOption option) { return HasPaintOption(options, option); }

// One round of a wait for painters: run the painters' pending main-thread
// steps, sleeping on their queue for a short while when there is none. Off
// the main thread nothing can be served here; the main thread's own loop
// must do it, so the round only sleeps.
void ServePainterCalls() {
    if (platform::IsMainThread())
        platform::CheckSynchronize(5);
    else
        platform::Sleep(1);
}

}  // namespace

void TGIFImage::Draw(platform::TCanvas& canvas, const platform::TRect& rect) {
    if (DrawInProgress || Empty()) return;
    DrawInProgress = true;
    // The painter's handlers run during the wait below and may destroy this
    // image; nothing touches it after that.
    const std::weak_ptr<const char> alive = lifeToken_;
    struct Guard {
        TGIFImage& image;
        const std::weak_ptr<const char>& alive;
        ~Guard() {
            if (!alive.expired()) image.DrawInProgress = false;
        }
    } guard{*this, alive};

    if (frames_->ItemCount() == 1 || !Has(PaintOptions, paAnimate)) {
        PaintTo(*frames_->FrameAt(0), canvas, rect, Has(PaintOptions, paTransparent), Has(PaintOptions, paTile));
        return;
    }
    if (offscreenBitmap_ && !Has(PaintOptions, paDirect)) {
        DrawStillBitmap(canvas, rect, *offscreenBitmap_);
        return;
    }

    {
        // Every painter step that changes MainPainter runs in this thread;
        // the lock is held while it is read and replaced, and given up before
        // the wait below, whose handlers may even destroy the list.
        auto locked = LivePainters.Lock();
        if (mainPainter_ && &mainPainter_->TargetCanvas() == &canvas && mainPainter_->TargetRect == rect) return;
        HaltMainPainter();

        platform::TCanvas* targetCanvas = &canvas;
        platform::TRect targetRect = rect;
        if (!Has(PaintOptions, paDirect)) {
            platform::TBitmap* still = BlankStillBitmap();
            targetCanvas = &still->Canvas();
            targetRect = targetCanvas->ClipRect();
            // The animation is laid over what the caller's canvas shows.
            targetCanvas->CopyMode = platform::cmSrcCopy;
            targetCanvas->CopyRect(targetRect, canvas, rect);
        }
        CreatePainter(&mainPainter_, *targetCanvas, targetRect, PaintOptions);
        if (alive.expired() || !mainPainter_) return;
        mainPainter_->StartPainting();
        if (Has(PaintOptions, paDirect)) return;
    }

    while (mainPainter_ && !mainPainter_->Terminated() && !mainPainter_->FirstPaintDone()) {
        ServePainterCalls();
        if (alive.expired()) return;
    }
    if (offscreenBitmap_) DrawStillBitmap(canvas, rect, *offscreenBitmap_);
}

void TGIFImage::DrawStillBitmap(platform::TCanvas& canvas, const platform::TRect& rect, platform::TBitmap& bitmap) {
    if (!Has(PaintOptions, paTile)) {
        canvas.StretchDraw(rect, bitmap);
        return;
    }
    const int width = Width(), height = Height();
    ForEachTile(rect.Left, rect.Top, width, height, width, height, rect, canvas.ClipRect(), [&](int left, int top) {
        canvas.StretchDraw(platform::TRect{left, top, left + width, top + height}, bitmap);
    });
}

TGIFPainter* TGIFImage::CreatePainter(TGIFPainter** slot, platform::TCanvas& canvas, const platform::TRect& rect,
                                      TPaintOptions options) {
    JoinEndedPainters();
    if (Empty() || rect.Left >= rect.Right || rect.Top >= rect.Bottom) {
        if (slot) *slot = nullptr;
        return nullptr;
    }
    if (frames_->ItemCount() == 1) options &= static_cast<TPaintOptions>(~(paThreaded | paAnimate));

    auto painter = std::make_unique<TGIFPainter>(this, canvas, rect, options);
    TGIFPainter* const created = painter.get();
    painter->SetOwnerSlot(slot);
    if (slot) *slot = created;
    painter->OnPlayBegin = OnPlayBegin;
    painter->OnFrameDue = OnFrameDue;
    painter->OnFramePainted = OnFramePainted;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnPlayEnd = OnPlayEnd;
    painter->Clock = PainterClock;

    if (Has(options, paThreaded)) {
        painter->SetPriority(PainterPriority);
        std::scoped_lock guard(LivePainters.lock_);
        LivePainters.live_.push_back(created);
        LivePainters.owned_.push_back(std::move(painter));
        return created;
    }
    {
        std::scoped_lock guard(LivePainters.lock_);
        LivePainters.live_.push_back(created);
    }
    // Played and destroyed here. Its handlers may destroy this image; the
    // image then detaches it and nothing here touches the image again.
    const std::weak_ptr<const char> alive = lifeToken_;
    painter->Execute();
    painter.reset();  // releases it: off the list, slot cleared
    if (!alive.expired() && slot) *slot = nullptr;
    return nullptr;
}

void TGIFImage::JoinEndedPainters() {
    std::vector<std::unique_ptr<TGIFPainter>> ended;
    {
        std::scoped_lock guard(LivePainters.lock_);
        auto& owned = LivePainters.owned_;
        for (auto& painter : owned)
            if (painter->Released()) ended.push_back(std::move(painter));
        std::erase(owned, nullptr);
    }
    // Each is past its last main-thread step: joining waits for nothing
    // but the end of its thread.
    ended.clear();
}

void TGIFImage::HaltMainPainter() {
    const std::weak_ptr<const char> alive = lifeToken_;
    for (;;) {
        {
            auto locked = LivePainters.Lock();
            if (!mainPainter_) break;
            mainPainter_->StopPainting();
            // A painter whose step is running further up this thread's stack
            // is waiting for that step: it ends on its own once it returns.
            if (!mainPainter_->Threaded() || mainPainter_->InMainStep()) break;
        }
        ServePainterCalls();
        if (alive.expired()) return;
    }
    ReleaseStillBitmap();
    JoinEndedPainters();
}

void TGIFImage::StopAllPainters() {
    {
        auto locked = LivePainters.Lock();
        for (int i = locked.Count() - 1; i >= 0; --i) locked[i]->StopPainting();
    }
    AbortThreadedPainters();
    ReleaseStillBitmap();
}

void TGIFImage::AbortThreadedPainters() {
    const std::weak_ptr<const char> alive = lifeToken_;
    for (;;) {
        int running = 0;
        {
            auto locked = LivePainters.Lock();
            for (int i = locked.Count() - 1; i >= 0; --i) {
                TGIFPainter* painter = locked[i];
                if (!painter->Threaded()) continue;
                painter->StopPainting();
                if (!painter->InMainStep()) ++running;
            }
        }
        if (running == 0) break;
        ServePainterCalls();
        if (alive.expired()) return;
    }
    JoinEndedPainters();
}

platform::TBitmap* TGIFImage::StillBitmap() {
    if (Empty()) return nullptr;
    if (offscreenBitmap_) return offscreenBitmap_.get();
    platform::TBitmap* still = BlankStillBitmap();
    TGIFSubImage& first = *frames_->FrameAt(0);
    if (first.ImageWidth() == Width() && first.ImageHeight() == Height()) {
        if (TGIFSubImage::BitmapRef bitmap = FrameBitmap(first)) still->Assign(bitmap.get());
    } else {
        // The rest keeps the fill of a new bitmap.
        PaintTo(first, still->Canvas(), still->Canvas().ClipRect(), false, false);
    }
    return still;
}

platform::TBitmap* TGIFImage::BlankStillBitmap() {
    if (offscreenBitmap_) return offscreenBitmap_.get();
    // As large as the logical screen.
    CheckScreenWithinFrameLimit(*this);
    auto still = std::make_unique<platform::TBitmap>();
    still->SetPalette(Palette());
    still->SetHeight(Height());
    still->SetWidth(Width());
    still->OnChange = [this](platform::TObject*) { Changed(this); };
    std::scoped_lock lock(paletteLock_);
    offscreenBitmap_ = std::move(still);
    return offscreenBitmap_.get();
}

void TGIFImage::ReleaseStillBitmap() {
    // A painter stopped here draws no more: its steps check the stop in the
    // main thread, where this runs, before they touch the bitmap.
    if (mainPainter_) mainPainter_->StopPainting();
    std::unique_ptr<platform::TBitmap> released;
    std::scoped_lock lock(paletteLock_);
    released = std::move(offscreenBitmap_);
}

void TGIFImage::PainterFailed(TGIFPainter* painter, const std::string& message) {
    LastPainterError = message;
    if (OnPainterError) OnPainterError(painter, message);
}

}  // namespace gif
