// Reads arbitrary bytes as a PNG file into a bitmap.
#include <cstddef>
#include <cstdint>

#include "fuzz_limits.h"
#include "platform/exceptions.h"
#include "platform/png.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetSmallPictureLimit();
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    try {
        platform::LoadPngBitmap(stream);
    } catch (const platform::Exception&) {
    }
    return 0;
}
