/*
 * Keeps the board's single graphic and hands it out as a bitmap: Canvas creates a missing one at
 * the control's size but refuses other kinds, while ForceBitmap replaces them.
 */
#include "app/board/image_control.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace app {

using platform::TBitmap;

void TImageControl::SetControlSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

TBitmap* TImageControl::Bitmap() const { return dynamic_cast<TBitmap*>(graphic_.get()); }

void TImageControl::SetGraphic(std::unique_ptr<platform::TGraphic> graphic) { graphic_ = std::move(graphic); }

platform::TCanvas& TImageControl::Canvas() {
    if (!graphic_) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetSize(width_, height_);
        graphic_ = std::move(bitmap);
    }
    TBitmap* bitmap = Bitmap();
    if (!bitmap) throw platform::EInvalidGraphicOperation(platform::msg::ImageNotBitmap);
    return bitmap->Canvas();
}

TBitmap& TImageControl::ForceBitmap() {
    if (TBitmap* bitmap = Bitmap()) return *bitmap;
    auto bitmap = std::make_unique<TBitmap>();
    // Taken before the move: only ownership changes hands, so the reference holds until graphic_
    // is replaced or cleared.
    TBitmap& ref = *bitmap;
    graphic_ = std::move(bitmap);
    return ref;
}

}  // namespace app
