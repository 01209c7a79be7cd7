// Decodes arbitrary bytes as a JPEG file into a bitmap.
#include <cstddef>
#include <cstdint>

#include "fuzz_limits.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetSmallPictureLimit();
    try {
        bool grayscale = false;
        platform::DecodeJPEG(data, size, &grayscale);
    } catch (const platform::Exception&) {
    }
    return 0;
}
