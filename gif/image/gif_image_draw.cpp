// Drawing and painter control. Frame rendering and the animation painter
// arrive with the render module; until then an image draws nothing and no
// painter can be live.
#include "gif/image/gif_image.h"

namespace gif {

void TGIFImage::Draw(platform::TCanvas&, const platform::TRect&) {}

void TGIFImage::StopAllPainters() {}

}  // namespace gif
