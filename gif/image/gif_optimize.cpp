#include "gif/image/gif_optimize.h"

#include <stdexcept>

#include "gif/image/gif_image.h"

namespace gif {

void TGIFImage::UnifyColorMaps() { throw std::logic_error("UnifyColorMaps: not built yet"); }
void TGIFImage::Streamline(TStreamlineChoices, TReductionMethod, TDitherKind, int) {
    throw std::logic_error("Streamline: not built yet");
}
void TGIFImage::Compact() { throw std::logic_error("Compact: not built yet"); }

}  // namespace gif
