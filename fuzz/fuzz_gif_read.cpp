// Reads arbitrary bytes as a GIF, then writes back whatever was read.
#include <cstddef>
#include <cstdint>

#include "gif/image/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage image;
    // Most inputs run under a small limit: filling and re-encoding the large
    // empty frames that a damaged size declares would otherwise take most of
    // the time. One input in eight, chosen by its last byte so a replay
    // takes the same path, has room for frames past 2^16 pixels, where the
    // encoder switches its table; 2^18 covers what 2^22 did (the same edges
    // on the saved corpus) at twice the rate, since a fresh 16 MB frame cost
    // more in page faults than all the rest of an input.
    const bool large = size > 0 && (data[size - 1] & 7) == 0;
    image.MaxFramePixels = image.MaxTotalPixels = std::int64_t{1} << (large ? 18 : 16);
    std::size_t warnings = 0;
    image.OnGIFWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string&) { ++warnings; };
    platform::TReadOnlyMemoryStream stream(data, size);
    try {
        image.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        // Errors are the expected answer to damaged data; anything else is not.
    }
    try {
        platform::TMemoryStream out;
        image.SaveToStream(out);
    } catch (const platform::Exception&) {}
    return 0;
}
