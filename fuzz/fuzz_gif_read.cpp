// Reads arbitrary bytes as a GIF, then writes back whatever was read.
#include <cstddef>
#include <cstdint>

#include "gif/image/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage image;
    // Small enough that a few frames never approach the fuzzer's memory cap.
    image.MaxFramePixels = image.MaxTotalPixels = std::int64_t{1} << 22;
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
