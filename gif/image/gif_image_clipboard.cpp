// Clipboard exchange and the picture-kind registration of the image.
#include <stdexcept>

#include "gif/image/gif_image.h"

namespace gif {

void TGIFImage::LoadFromClipboardFormat(platform::TClipboardFormat, const platform::TClipboardBlock*,
                                        platform::HPALETTE) {
    throw std::logic_error("not built yet");
}
void TGIFImage::SaveToClipboardFormat(platform::TClipboardFormat&, platform::TClipboardBlock&,
                                      platform::UniquePalette&) {
    throw std::logic_error("not built yet");
}
void TGIFImage::Assign(const platform::TPersistent* source) { platform::TGraphic::Assign(source); }
void TGIFImage::AssignTo(platform::TPersistent* dest) const { platform::TGraphic::AssignTo(dest); }
void RegisterGIFImageKind(int) {}
void UnregisterGIFImageKind() {}

}  // namespace gif
