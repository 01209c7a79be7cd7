#include "gif/render/frame_draw.h"

namespace gif {

void TrimTransparentBorder(TGIFSubImage&) {}

void MergeWithPrevious(TGIFSubImage&, TGIFSubImage*) {}

bool CanAddTransparentColor(TGIFSubImage&) { return false; }

int ObtainTransparentIndex(TGIFSubImage&) { return 0; }

}  // namespace gif
