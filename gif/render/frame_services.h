// The rendering layer's side of the frame services that the stream format
// declares: an image hands this out to its frames.
#pragma once

#include "gif/format/gif_owner.h"

namespace gif {

TGIFFrameServices& RenderFrameServices();

}  // namespace gif
