// TIcon: the icon picture kind (.ico files).
//
// Of the images in a file the largest is taken (the first of equal size).
// Accepted: device-independent bitmaps of 1, 4, 8, 24 or 32 bits per pixel,
// uncompressed, each side 1..MaxIconSide, followed by their 1-bit AND mask.
// A 32-bit image without a mask gets one from its alpha channel, and in a
// 32-bit image a pixel of alpha 0 counts as transparent even where the
// mask bit is 0. PNG-compressed images, cursors and everything else are
// refused with EInvalidGraphic "Invalid icon".
//
// Drawing copies the colour pixels where the mask bit is 0 and leaves the
// destination where it is 1 (the rare "invert the screen" pixels, mask 1
// over a non-black colour, are drawn as transparent too).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace platform {

class TBitmap;

namespace msg {
inline constexpr const char* ChangeIconSize = "Cannot change the size of an icon";
}

inline constexpr int MaxIconSide = 1024;

// Copies of an icon's two bitmaps.
struct TIconInfo {
    std::unique_ptr<TBitmap> Color;  // the colour pixels, in the file's bit depth (32 bits as 24)
    std::unique_ptr<TBitmap> Mask;   // 1 bit, palette black and white; 1 = transparent
};

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    const char* ClassName() const override { return "TIcon"; }

    // From another icon (copy) or nullptr (empties).
    void Assign(const TPersistent* source) override;

    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // Raise EInvalidGraphicOperation "Cannot change the size of an icon".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Icons always draw through their mask.
    bool Transparent() const override { return true; }

    // On error the icon keeps what it held before.
    void LoadFromStream(TStream& stream) override;
    // Writes the bytes that were loaded (nothing for an empty icon).
    void SaveToStream(TStream& stream) override;

    // Copies of the colour and mask bitmaps; false for an empty icon.
    bool GetIconInfo(TIconInfo& info) const;
    const TBitmap* ColorBitmap() const { return color_.get(); }
    const TBitmap* MaskBitmap() const { return mask_.get(); }

private:
    std::vector<std::uint8_t> data_;
    std::unique_ptr<TBitmap> color_;
    std::unique_ptr<TBitmap> mask_;
};

}  // namespace platform
