// The animation painter: plays the frames of an image onto a canvas, waiting
// each frame's delay, counting passes against the looping extension and
// reporting through five events. The canvas work (buffers, disposal,
// restoring) is a TFrameCompositor's; the painter decides when each step
// runs. With paThreaded it runs in its own thread and does every canvas
// step and every event in the main thread through the platform's
// Synchronize; without it the image runs the whole play in the caller.
//
// Who owns a painter, which thread touches what, when it is joined:
// - The image owns every painter it makes. CreatePainter runs one without
//   paThreaded to its end and destroys it before it returns. A threaded one
//   is kept in the image's painter list (TPainterList) from creation until
//   the image joins it: in CreatePainter, HaltMainPainter,
//   AbortThreadedPainters (so StopAllPainters), JoinEndedPainters and the
//   image's destructor. Only painters whose play has ended are joined, so a
//   join never waits for a running play. Pointers the image hands out
//   (CreatePainter's answer, MainPainter(), event senders) stay valid until
//   that join.
// - The painter thread reads the frame list and renders frames ahead
//   (FrameBitmap, under each frame's cache lock) and touches only its own
//   atomic state otherwise; every canvas step, every event handler and the
//   release (ReleasePainter: off the live list, owner slot cleared) run in
//   the main thread. The main thread changes frames only after
//   StopAllPainters has seen every threaded painter end.
// - One exception: a painter whose main-thread step is running further up
//   the stack when its image is destroyed cannot be joined there (its
//   thread waits for that step). The image detaches it and hands it to the
//   platform to free when its thread ends (FreeOnTerminate).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gif/format/gif_extension.h"
#include "gif/format/gif_frame.h"
#include "gif/image/painter_clock.h"
#include "gif/render/frame_compose.h"
#include "gif/render/paint_options.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/thread.h"
#include "platform/types.h"

namespace gif {

class TGIFImage;

// Timing, in milliseconds per delay unit and in hundredths of a second.
// A GIF delay of d hundredths is waited as d * 12 ms at speed 100.
inline constexpr int DelayUnitMs = 12;
inline constexpr int DefaultDelay = 10;    // a frame without a delay
inline constexpr int MinimumDelay = 3;     // smaller non-zero delays are raised
inline constexpr int MaximumDelay = 1000;  // cap without paThreaded

class TGIFPainter : public platform::TThread {
public:
    // Created suspended. The image's frames, size, background and speed are
    // read here; the compositor makes the buffers for the disposal methods
    // the frames use and fills them from what the target shows under rect.
    TGIFPainter(TGIFImage* image, platform::TCanvas& canvas, const platform::TRect& rect, TPaintOptions options);
    ~TGIFPainter() override;
    const char* ClassName() const override { return "TGIFPainter"; }

    // The run; public because a painter without paThreaded is run by the
    // image in the caller's thread.
    void Execute() override;

    // With paThreaded: resumes the thread. Otherwise nothing.
    void StartPainting();
    // Sets Terminated; with paThreaded also wakes a waiting thread, sets its
    // priority back to normal and starts it when it never ran, so that it
    // ends. Call from the main thread.
    void StopPainting();

    // Runs step in the main thread (directly without paThreaded), unless
    // Terminated is set; it is checked again in the main thread just before
    // the step, where StopPainting sets it, so a stopped painter never draws
    // on a target that its stopper has released meanwhile.
    void RunInMainThread(const std::function<void()>& step);
    // Calls handler with this painter through RunInMainThread when set.
    void NotifyEvent(const platform::TNotifyEvent& handler);

    // Canvas steps, each run through RunInMainThread.
    void PaintPlainFrame();
    void PaintComposedFrame();
    void RestoreFrameArea();

    // Takes the painter off its image's live list, clears the owner slot and
    // frees the buffers. Runs once, in the main thread; the image steps are
    // skipped when the image is gone. The object itself stays the image's.
    void ReleasePainter();
    bool Released() const { return released_; }

    // The image played; none after ReleasePainter or after the image was
    // destroyed (DetachImage).
    TGIFImage* SourceImage() const { return sourceImage_.load(); }
    // The image calls this when it is destroyed with the painter listed.
    void DetachImage();
    // Where the painter clears itself out when released (the image's
    // MainPainter); none for no slot.
    void SetOwnerSlot(TGIFPainter** slot) { ownerSlot_ = slot; }

    platform::TCanvas& TargetCanvas() const { return compositor_.TargetCanvas(); }
    const platform::TRect TargetRect;
    const TPaintOptions PaintOptions;
    const std::int32_t PlaybackSpeed;  // percent, from the image
    bool Threaded() const;

    // Index of the frame being played; -1 before and after a run. Event
    // handlers may change it: the run goes on from the frame they chose.
    int CurrentFrame() const { return currentFrame_.load(); }
    void SetCurrentFrame(int index) { currentFrame_.store(index); }
    TFrameDisposal FrameDisposal() const { return frameDisposal_.load(); }
    TFrameDisposal PreviousDisposal() const { return previousDisposal_.load(); }
    bool FirstPaintDone() const { return firstPaintDone_.load(); }
    // The background colour the buffers were filled with (resolved RGB).
    platform::TColor BackgroundColor() const { return compositor_.BackgroundColor(); }

    // Buffers (none when no frame restores to background or previous).
    platform::TBitmap* ComposeBuffer() const { return compositor_.ComposeBuffer(); }
    platform::TBitmap* ScratchBuffer() const { return compositor_.ScratchBuffer(); }
    platform::TBitmap* BackgroundSnapshot() const { return compositor_.BackgroundSnapshot(); }

    // A failed run: the message of what ended it, empty when nothing failed.
    // Read it from the main thread after the run (or in the image's
    // OnPainterError, which hears of it first).
    std::string ErrorMessage() const;

    // Whether the main thread is running one of this painter's steps right
    // now (a handler or a paint): the painter thread is then blocked waiting
    // for it, so a stop called from inside the step must not wait for the
    // thread to end. Main thread only.
    bool InMainStep() const { return mainStepDepth_ > 0; }

    // Copied from the image at creation; sender is the painter.
    platform::TNotifyEvent OnPlayBegin, OnFrameDue, OnFramePainted, OnLoopRestart, OnPlayEnd;
    // Time and waits; the platform's counter when none is given.
    TPainterClock* Clock = nullptr;

    // Counts painter objects for PainterObjectCount.
    struct Counted {
        Counted();
        ~Counted();
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        static std::atomic<int> objectCount_;
    };

private:
    void Run();
    TGIFSubImage* FrameAtCurrent() const;
    // Waits before the frame at CurrentFrame; nextWait comes in as the
    // previous frame's delay in hundredths.
    void WaitBeforeFrame(TGIFSubImage& frame, std::int32_t& nextWait, std::uint32_t& waitMark,
                         std::int32_t& plannedWait);
    void ReportFailure();
    TPainterClock& TheClock() { return Clock ? *Clock : SystemPainterClock(); }

    Counted counted_;  // first: counts until the last member is gone
    std::atomic<TGIFImage*> sourceImage_;
    TFrameCompositor compositor_;
    TGIFPainter** ownerSlot_ = nullptr;
    std::atomic<int> currentFrame_{-1};
    std::atomic<TFrameDisposal> frameDisposal_{fdKeep};
    std::atomic<TFrameDisposal> previousDisposal_{fdKeep};
    std::atomic<bool> firstPaintDone_{false};
    std::unique_ptr<platform::TEvent> wakeEvent_;
    int mainStepDepth_ = 0;
    bool released_ = false;
    bool failed_ = false;
    mutable std::mutex errorLock_;
    std::string errorMessage_;
};

// Painter objects not yet freed: threaded ones until their image joins them
// (or, detached, until their thread ends), and one without paThreaded while
// it plays.
int PainterObjectCount();

}  // namespace gif
