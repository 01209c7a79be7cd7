#include "gif/colour/gif_error.h"
#include "gif/format/gif_frame.h"

namespace gif {

// Filled in with frame copying.
void TGIFSubImage::AssignFrame(const TGIFSubImage&) { RaiseGifError("Object type not supported for operation"); }

}  // namespace gif
