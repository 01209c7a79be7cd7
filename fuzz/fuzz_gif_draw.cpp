// Draws arbitrary bytes read as a GIF the ways a program showing it does:
// TGIFImage::Draw with the paint options the first two bytes choose (played
// through once, unthreaded, on a clock that moves only when the painter
// waits), into a rectangle the third byte places on a small canvas (cut,
// stretched or tiled), twice (the second draws what the first left), then
// the still picture copied into a bitmap.
#include <cstddef>
#include <cstdint>

#include "fuzz_limits.h"
#include "gif/image/gif_image.h"
#include "gif/image/painter_clock.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    fuzz::SetSmallPictureLimit();
    gif::TGIFImage image;
    fuzz::SetSmallGifLimits(image);
    platform::TReadOnlyMemoryStream stream(data + 3, static_cast<std::int64_t>(size - 3));
    try {
        image.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    gif::TSteppedPainterClock clock;
    image.PainterClock = &clock;
    // Never threaded, and played once: a file may ask for 65,535 loops.
    const unsigned options = (data[0] | data[1] << 8) & ~unsigned{gif::paThreaded | gif::paLoop | gif::paLoopForever};
    image.PaintOptions = static_cast<gif::TPaintOptions>(options);
    const std::uint8_t place = data[2];
    const int left = (place & 3) * 3 - 2, top = (place >> 2 & 3) * 3 - 2;
    const int width = 1 + (place >> 4 & 3) * 9, height = 1 + (place >> 6 & 3) * 9;
    const platform::TRect rect{left, top, left + width, top + height};
    try {
        platform::TBitmap target;
        target.SetSize(24, 24);
        image.Draw(target.Canvas(), rect);
        image.Draw(target.Canvas(), rect);
        platform::TBitmap still;
        still.Assign(&image);
    } catch (const platform::Exception&) {
    }
    return 0;
}
