// Progress notifications of a frame's pixel loops ("Converting...",
// "Rendering..."): to the owner image, the frame as sender, an empty
// rectangle, every 32 rows.
#pragma once

#include <cstdint>

#include "gif/format/gif_frame.h"
#include "gif/format/gif_owner.h"
#include "platform/graphic.h"
#include "platform/types.h"

namespace gif {

class TFrameProgress {
public:
    TFrameProgress(TGIFSubImage& frame, const char* message)
        : frame_(frame), owner_(frame.OwnerImage()), message_(message) {}

    void Report(platform::TProgressStage stage, int percent, bool redraw) {
        if (owner_)
            owner_->ReportProgress(&frame_, stage, static_cast<std::uint8_t>(percent), redraw,
                                   platform::TRect{0, 0, 0, 0}, message_);
    }
    void Row(int y, int height) {
        if ((y & 31) == 0) Report(platform::TProgressStage::psRunning, platform::MulDiv(y, 100, height), false);
    }
    // The image repaints at the end only when its palette changed.
    bool PaletteModified() const {
        const auto* graphic = dynamic_cast<const platform::TGraphic*>(owner_);
        return graphic && graphic->PaletteModified();
    }
    TGIFOwner* Owner() const { return owner_; }

private:
    TGIFSubImage& frame_;
    TGIFOwner* owner_;
    const char* message_;
};

}  // namespace gif
