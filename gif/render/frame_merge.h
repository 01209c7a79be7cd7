// Shrinking frames without changing what they show: cutting away
// transparent borders, and making pixels transparent that repeat what the
// frame before shows.
#pragma once

#include "gif/format/gif_frame.h"

namespace gif {

// Cuts away rows and columns at the edges that hold only the transparent
// index; a frame that is transparent everywhere becomes empty.
void TrimTransparentBorder(TGIFSubImage& frame);

// Makes the frame's pixels that repeat what `previous` shows at the same
// place on the logical screen transparent (adding a transparent colour and a
// graphic control extension when needed).
void MergeWithPrevious(TGIFSubImage& frame, TGIFSubImage* previous);

// Whether a colour can be added to the table the frame uses.
bool CanAddTransparentColor(TGIFSubImage& frame);

// An index the frame can use as its transparent colour: a black entry added
// to its local table, another frame's transparent index in the global
// table, or a black entry added to the global table.
int ObtainTransparentIndex(TGIFSubImage& frame);

}  // namespace gif
