#include "gif/render/frame_draw.h"

namespace gif {

void PaintTo(TGIFSubImage&, platform::TCanvas&, const platform::TRect&, bool, bool) {}

void StretchPaintTo(TGIFSubImage&, platform::TCanvas&, const platform::TRect&, bool, bool) {}

platform::TRect ScaledFrameRect(const TGIFSubImage&, const platform::TRect& rect) { return rect; }

bool MaskedStretchBlt(platform::TCanvas&, int, int, int, int, const platform::TBitmap&, int, int, int, int,
                      const platform::TBitmap&, int, int) {
    return true;
}

}  // namespace gif
