// Small animations built in memory for the painter and drawing tests, and
// the main-thread loop that serves painter threads and joins them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "gif/image/gif_image.h"
#include "gif/image/gif_painter.h"
#include "platform/bitmap.h"
#include "platform/thread.h"

namespace paintertest {

using platform::TColor;

// Colour table of every test image and frame: index = colour below.
inline const std::vector<TColor> kColours = {platform::clBlack, platform::clRed,    platform::clLime,
                                             platform::clBlue,  platform::clYellow, platform::clWhite,
                                             platform::clAqua,  platform::clFuchsia};
enum Index : std::uint8_t { kBlack, kRed, kLime, kBlue, kYellow, kWhite, kAqua, kFuchsia };

struct FrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::uint8_t index = kRed;  // every pixel
    int delay = -1;             // hundredths; -1: no control extension
    int disposal = 0;
    int loopCount = -1;  // -1: no looping extension
    bool empty = false;  // no pixels at all
};

// A screen of the given size and one frame per description, all in the colours below.
inline std::unique_ptr<gif::TGIFImage> MakeImage(int width, int height, const std::vector<FrameSpec>& specs) {
    auto image = std::make_unique<gif::TGIFImage>();
    for (TColor c : kColours) image->GlobalColorTable().AppendColor(c);
    for (const FrameSpec& spec : specs) {
        auto frame = std::make_unique<gif::TGIFSubImage>(image.get());
        // Each frame carries the table too: its palette then comes from it.
        for (TColor c : kColours) frame->LocalColorMap().AppendColor(c);
        if (spec.loopCount >= 0) {
            auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(frame.get());
            loop->LoopCount = static_cast<std::uint16_t>(spec.loopCount);
            frame->ExtensionBlocks().Append(std::move(loop));
        }
        if (spec.delay >= 0) {
            auto control = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
            control->SetDelayHundredths(static_cast<std::uint16_t>(spec.delay));
            control->SetDisposalMethod(static_cast<std::uint8_t>(spec.disposal));
            frame->ExtensionBlocks().Append(std::move(control));
        }
        if (!spec.empty) {
            frame->ApplyBounds(spec.left, spec.top, spec.width, spec.height);
            std::fill_n(frame->Data(), frame->PixelBytes(), spec.index);
        }
        image->AddFrame(std::move(frame));
    }
    image->SetWidth(width);
    image->SetHeight(height);
    return image;
}

// n full-screen frames of distinct colours, each with the given delay.
inline std::unique_ptr<gif::TGIFImage> Frames(int n, int delay, int width = 4, int height = 4) {
    std::vector<FrameSpec> specs;
    for (int i = 0; i < n; ++i) specs.push_back({0, 0, width, height, static_cast<std::uint8_t>(1 + i % 7), delay});
    return MakeImage(width, height, specs);
}

inline std::unique_ptr<platform::TBitmap> Canvas(int width, int height, TColor fill = platform::clWhite) {
    auto bitmap = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    bitmap->Canvas().Brush.Color = fill;
    bitmap->Canvas().FillRect(bitmap->Canvas().ClipRect());
    return bitmap;
}

// Serves the painters' main-thread calls until done() holds; false after
// ten seconds (a painter that never got there).
inline bool ServeUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::CheckSynchronize(2);
    }
    return true;
}

// Every painter object is gone: joined by its image, or freed by its own
// thread after its image was destroyed under one of its steps.
inline bool JoinAllPainters() {
    return ServeUntil([] { return gif::PainterObjectCount() == 0; });
}

// The image's painters have ended and the image has joined them.
inline bool JoinPainters(gif::TGIFImage& image) {
    if (!ServeUntil([&] { return !image.PainterPlaying(); })) return false;
    image.JoinEndedPainters();
    return JoinAllPainters();
}

// Plays a painter of the image to its end (threaded or not) and joins it.
inline void Play(gif::TGIFImage& image, platform::TBitmap& target, gif::TPaintOptions options) {
    gif::TGIFPainter* painter = image.CreatePainter(nullptr, target.Canvas(), target.Canvas().ClipRect(), options);
    if (painter) painter->StartPainting();
    ASSERT_TRUE(JoinPainters(image));
}

// Joins whatever a test left running, and fails it when something was.
class PainterTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(JoinAllPainters()) << "a painter thread did not end"; }
};

}  // namespace paintertest
