// ComposeFrames converts again only what each frame may have changed; its
// pictures must be those of the whole screen, whatever the disposals did
// between (a frame drawn straight onto the screen and taken back two frames
// later, restores, frames past the screen's edge).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/image/gif_image.h"
#include "gif/render/frame_compose.h"
#include "gif/render/frame_fixtures.h"
#include "support/composed_pictures.h"

namespace {

using framefixtures::AddFilledFrame;
using framefixtures::AddFrame;

// In the local table most cases use, these are entries 0, 1 and 2 in this order, so a frame of
// index 1 is green.
const platform::TColor kRed = platform::RGB(255, 0, 0), kGreen = platform::RGB(0, 255, 0),
                       kBlue = platform::RGB(0, 0, 255);

// A control extension asking for disposal; transparent index 0 when asked.
gif::TGIFSubImage& Dispose(gif::TGIFSubImage& frame, int disposal, bool transparent = false) {
    auto control = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
    // The number goes through the cast unchecked, so a case can also ask for a reserved value such
    // as 5.
    control->SetDisposalMethod(static_cast<gif::TFrameDisposal>(disposal));
    control->SetHasTransparency(transparent);
    // The frame owns the extension from here on and control is empty, so every setting has to be
    // made before this step.
    frame.ExtensionBlocks().Append(std::move(control));
    return frame;
}

// Each case is composed twice: once by the whole-screen reference and once by ComposeFrames, whose
// callback keeps a copy of every picture. Two things are checked: the pixels equal the reference,
// and nothing differs from the picture before outside the rectangle reported as changed. The
// second check catches a rectangle that is too small even where the pixels are right.
TEST(ComposeFrames, ConvertsOnlyWhatChangedAndGivesTheWholeScreensPictures) {
    struct Case {
        const char* name;
        std::function<void(gif::TGIFImage&)> build;
    };
    // Frames of two colours (index 0 transparent where asked) on a 9 x 7 screen.
    auto frame = [](gif::TGIFImage& image, int x, int y, int w, int h, int index, int disposal,
                    bool transparent = false) -> gif::TGIFSubImage& {
        return Dispose(AddFilledFrame(image, x, y, w, h, index, {kRed, kGreen, kBlue}), disposal, transparent);
    };
    const std::vector<Case> cases = {
        {"kept frames", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             frame(i, 2, 2, 2, 2, 1, 1);
             frame(i, 6, 5, 3, 2, 2, 0);
         }},
        {"restored to the background", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             frame(i, 1, 1, 3, 3, 1, 2);
             frame(i, 5, 3, 2, 2, 2, 2);
             frame(i, 0, 6, 1, 1, 1, 1);
         }},
        {"restored to the previous picture after a kept one", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             frame(i, 1, 1, 3, 3, 1, 3);
             frame(i, 6, 4, 2, 2, 2, 1);
             // This green pixel lies in the middle of the green square from two frames earlier, so
             // a missed restore shows as green left around it.
             frame(i, 2, 2, 1, 1, 1, 1);
         }},
        {"previous after previous, then background", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             frame(i, 0, 0, 2, 2, 1, 3);
             frame(i, 7, 5, 2, 2, 2, 3);
             frame(i, 3, 3, 2, 2, 1, 2);
             // The column at x = 4 crosses the box at (3, 3) to (4, 4) that the frame before it
             // has just had cleared.
             frame(i, 4, 0, 1, 7, 2, 1);
         }},
        {"a frame never drawn between a restore and a kept frame", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             frame(i, 0, 0, 3, 3, 1, 3);  // straight onto the screen
             frame(i, 4, 4, 2, 2, 2, 5);  // reserved disposal: not drawn
             frame(i, 7, 6, 1, 1, 1, 1);  // takes the first one's pixels back
             frame(i, 8, 0, 1, 1, 2, 1);
         }},
        {"transparent frames and restores", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 2, 1);
             // Index 0 lets the blue first frame show through. The next frame overlaps this one at
             // the single pixel (3, 2), where both are opaque.
             AddFrame(i, 1, 1, {{0, 1, 0}, {1, 0, 1}}, {kRed, kGreen});
             Dispose(*i.Frames().FrameAt(1), 2, true);
             AddFrame(i, 3, 2, {{1, 0}, {0, 1}}, {kRed, kBlue});
             Dispose(*i.Frames().FrameAt(2), 3, true);
             frame(i, 5, 5, 2, 2, 1, 1);
         }},
        {"frames past the screen's edge", [&](gif::TGIFImage& i) {
             frame(i, 0, 0, 9, 7, 0, 1);
             // Reaches to x = 11 and y = 9, so only its top-left 2 x 2 pixels are on the screen.
             frame(i, 7, 5, 4, 4, 1, 2);
             frame(i, 8, 1, 3, 1, 2, 3);
             frame(i, 2, 2, 1, 1, 1, 1);
             // Fixes the size the checks below count on, whatever the larger frames would
             // otherwise make it.
             i.FileHeader().SetScreenWidth(9);
             i.FileHeader().SetScreenHeight(7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gif::TGIFImage image;
        c.build(image);
        // The loops and copies below have 9 x 7 written into them, so another size has to stop the
        // test here.
        ASSERT_EQ(image.Width(), 9);
        ASSERT_EQ(image.Height(), 7);
        const auto want = testsupport::WholeScreenPictures(image);
        std::vector<std::vector<std::uint32_t>> got;
        // Before the first picture the screen counts as all zero, so that picture must report
        // every pixel that is not zero as changed.
        std::vector<std::uint32_t> before(9 * 7, 0);
        gif::ComposeFrames(image, [&](const gif::TComposedPicture& p) {
            got.emplace_back(p.Pixels, p.Pixels + 9 * 7);
            // Outside what the picture says changed, it is the one before.
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 9; ++x) {
                    // Right and Bottom are exclusive: Left 2 and Right 4 cover columns 2 and 3.
                    const bool inside =
                        x >= p.Changed.Left && x < p.Changed.Right && y >= p.Changed.Top && y < p.Changed.Bottom;
                    if (!inside) {
                        EXPECT_EQ(got.back()[y * 9 + x], before[y * 9 + x]) << p.Index << ": " << x << "," << y;
                    }
                }
            }
            before = got.back();
            return true;
        });
        // A missing picture must end the test here, since the loop below indexes got by the length
        // of want.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "picture " << k;
    }
}

// The screen is held to the frame limit: a file of a few bytes may declare
// one of 65,535 x 65,535, which the composition would hold twice over.
TEST(ComposeFrames, AScreenBeyondTheFrameLimitIsRefused) {
    gif::TGIFImage image;
    AddFilledFrame(image, 0, 0, 1, 1, 1, {kRed, kGreen});
    image.SetWidth(65535);
    image.SetHeight(65535);
    int composed = 0;
    auto count = [&](const gif::TComposedPicture&) { return ++composed > 0; };
    try {
        gif::ComposeFrames(image, count);
        ADD_FAILURE() << "composed";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(),
                     "Image too large to load: a screen of 65535 x 65535 pixels exceeds the frame limit of 268435456 "
                     "pixels");
    }
    image.SetWidth(4);
    image.SetHeight(4);
    image.MaxFramePixels = 15;
    EXPECT_THROW(gif::ComposeFrames(image, count), gif::GIFException);
    image.MaxFramePixels = 16;
    gif::ComposeFrames(image, count);
    EXPECT_EQ(composed, 1);
}

}  // namespace
