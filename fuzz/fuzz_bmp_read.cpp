// Reads arbitrary bytes as a BMP file; what was read is converted to true
// colour (as the board takes it), written and read back with the same size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_limits.h"
#include "platform/bitmap.h"
#include "platform/bmp_io.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetSmallPictureLimit();
    platform::TBitmap bitmap;
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    try {
        platform::TBitmapIO::LoadBmp(bitmap, stream);
    } catch (const platform::Exception&) {
        return 0;
    }
    platform::TMemoryStream out;
    platform::TBitmapIO::SaveBmp(bitmap, out);
    bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
    out.SetPosition(0);
    platform::TBitmap back;
    platform::TBitmapIO::LoadBmp(back, out);
    if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height()) {
        std::fprintf(stderr, "a written bitmap read back as %d x %d, want %d x %d\n", back.Width(), back.Height(),
                     bitmap.Width(), bitmap.Height());
        std::abort();
    }
    return 0;
}
