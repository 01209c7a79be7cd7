// The optimiser's input as it is kept: each picture as the rectangle in which
// it differs from the one before (the first from an empty screen), so that
// nothing is copied or compared twice where an animation stands still.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/optimizer/gif_optimizer.h"

namespace gif::shrink {

struct TPictureChange {
    int X = 0, Y = 0, W = 0, H = 0;  // W == 0: the same picture as before
    std::vector<std::uint32_t> Pixels;
    std::uint16_t Delay = 0;
};

class TChangeRecorder {
public:
    TChangeRecorder(int width, int height);
    // pixels: width * height values as in TShrinkPicture.
    void Add(const std::uint32_t* pixels, std::uint16_t delay);
    std::vector<TPictureChange>& Changes() { return changes_; }

private:
    int w_, h_;
    std::vector<std::uint32_t> last_;
    std::vector<TPictureChange> changes_;
};

TShrinkResult ShrinkChanges(int width, int height, const std::vector<TPictureChange>& changes, bool loops,
                            std::uint16_t loopCount, const TShrinkSettings& settings);

}  // namespace gif::shrink
