// Building the export image of a drawing: the drawing pad's save and copy
// and the command line's encode make the same file from the same pictures.
#pragma once

#include <cstdint>

#include "gif/image/gif_image.h"
#include "gif/image/gif_optimize.h"
#include "platform/bitmap.h"

namespace gif {

// The delay in hundredths of a second given to every frame of an animation
// of n pictures: 30 up to 29 pictures, then 100 - n down to 11 at 89, then
// 10.
std::uint16_t FrameDelayFor(int n);

// Adds the bitmap as a frame converted with the image's reduction settings,
// with a control extension of the given delay; frame 0 also gets the
// looping extension (repeat forever) first. Answers the frame's index.
int AddAnimationFrame(TGIFImage& image, const platform::TBitmap& bitmap, std::uint16_t delay);

// The finishing steps of an export: UnifyColorMaps, Streamline(choices,
// rdNone, dkNearest, 0), Compact. The drawing pad passes scTrimBorders.
void FinishExportImage(TGIFImage& image, TStreamlineChoices choices = scTrimBorders);

}  // namespace gif
