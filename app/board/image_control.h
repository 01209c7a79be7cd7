// The board control: a picture shown at its own size from the top-left
// corner of a control of some size. Holds one graphic or nothing.
#pragma once

#include <memory>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/graphic.h"

namespace app {

class TImageControl {
public:
    // Size of the drawing area, used when a new board bitmap is made.
    void SetControlSize(int width, int height);
    int ControlWidth() const { return width_; }
    int ControlHeight() const { return height_; }

    platform::TGraphic* Graphic() const { return graphic_.get(); }
    // The graphic when it is a bitmap, else nullptr.
    platform::TBitmap* Bitmap() const;
    // Takes ownership; nullptr removes the picture.
    void SetGraphic(std::unique_ptr<platform::TGraphic> graphic);
    void ClearPicture() { graphic_.reset(); }

    // The bitmap's canvas. With no picture a white bitmap of the control's
    // size is made first; any other kind of graphic raises
    // EInvalidGraphicOperation "Can only modify an image if it contains a bitmap".
    platform::TCanvas& Canvas();

    // The picture as a bitmap, replacing a non-bitmap graphic (or nothing)
    // with a new empty bitmap, for copying a whole bitmap in.
    platform::TBitmap& ForceBitmap();

private:
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<platform::TGraphic> graphic_;
};

}  // namespace app
