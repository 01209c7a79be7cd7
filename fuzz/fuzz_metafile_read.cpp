// Reads arbitrary bytes as a metafile, from a file and as the clipboard's
// enhanced-metafile and metafile-picture blocks, then draws it and makes it
// a GIF frame (at its own colours on inputs of odd size).
#include <cstddef>
#include <cstdint>

#include "as_gif_frame.h"
#include "fuzz_limits.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/metafile.h"
#include "platform/stream.h"

namespace {

void DrawAndSave(platform::TMetafile& metafile, bool ownColours) {
    platform::TBitmap board;
    board.SetSize(16, 16);
    board.Canvas().StretchDraw(platform::Rect(-2, 1, 13, 20), metafile);
    platform::TMemoryStream out;
    metafile.SaveToStream(out);
    fuzz::AddAsGifFrame(metafile, ownColours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetSmallPictureLimit();
    {
        platform::TMetafile metafile;
        platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
        try {
            metafile.LoadFromStream(stream);
            DrawAndSave(metafile, size % 2 != 0);
        } catch (const platform::Exception&) {
        }
    }
    const platform::TClipboardBlock block(data, data + size);
    for (platform::TClipboardFormat format : {platform::CF_ENHMETAFILE, platform::CF_METAFILEPICT}) {
        platform::TMetafile metafile;
        try {
            metafile.LoadFromClipboardFormat(format, &block, nullptr);
            DrawAndSave(metafile, size % 2 != 0);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
