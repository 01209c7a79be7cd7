#include "gif/render/frame_render.h"

namespace gif {

TGIFSubImage::BitmapRef FrameBitmap(TGIFSubImage& frame) { return frame.CachedBitmap(); }

TGIFSubImage::BitmapRef RenderPlain(TGIFSubImage&) { return nullptr; }

TGIFSubImage::BitmapRef RenderDithered(TGIFSubImage&) { return nullptr; }

std::uint8_t DitherFillIndex(std::uint8_t, std::uint8_t, std::uint8_t) { return 0; }

}  // namespace gif
