// Reads arbitrary bytes as an icon file, then draws what was read (through
// its mask) and copies its bitmaps, as a paste onto the board does, and
// makes it a GIF frame (at its own colours on inputs of odd size).
#include <cstddef>
#include <cstdint>

#include "as_gif_frame.h"
#include "fuzz_limits.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetSmallPictureLimit();
    platform::TIcon icon;
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    try {
        icon.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    platform::TBitmap board;
    board.SetSize(24, 24);
    board.Canvas().Draw(-3, 5, icon);
    board.Canvas().StretchDraw(platform::Rect(0, 0, 7, 30), icon);
    platform::TIconInfo info;
    icon.GetIconInfo(info);
    platform::TMemoryStream out;
    icon.SaveToStream(out);
    fuzz::AddAsGifFrame(icon, size % 2 != 0);
    return 0;
}
