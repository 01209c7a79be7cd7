// A picture made a GIF frame as a library caller's AddFrame makes it (an
// icon's mask or what a metafile leaves unpainted becoming transparency),
// reduced to the web palette or kept at its own colours, then written.
#pragma once

#include <cstdint>

#include "gif/image/gif_image.h"
#include "platform/exceptions.h"
#include "platform/graphic.h"
#include "platform/stream.h"

namespace fuzz {

inline void AddAsGifFrame(const platform::TGraphic& graphic, bool ownColours) {
    // The import takes the same steps at any size; painting, reducing and
    // encoding a large picture would rule the rate.
    if (std::int64_t{graphic.Width()} * graphic.Height() > (std::int64_t{1} << 12)) return;
    gif::TGIFImage image;
    image.ReductionMethod = ownColours ? gif::rdNone : gif::rdWebSafe;
    try {
        image.AddFrame(&graphic);
        platform::TMemoryStream out;
        image.SaveToStream(out);
    } catch (const platform::Exception&) {
    }
}

}  // namespace fuzz
