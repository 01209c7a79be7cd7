// Reads arbitrary bytes as a GIF, then writes back whatever was read. A
// file that read without an error must be written as one that reads again
// without an error, to the same frames and pixels: writing what was read
// must lose nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    bool read = false;
    try {
        image.LoadFromStream(stream);
        read = true;
    } catch (const platform::Exception&) {
        // Errors are the expected answer to damaged data; anything else is not.
    }
    platform::TMemoryStream out;
    try {
        image.SaveToStream(out);
    } catch (const platform::Exception&) {
        read = false;
    }
    if (!read) return 0;
    gif::TGIFImage back;
    back.MaxFramePixels = image.MaxFramePixels;
    back.MaxTotalPixels = image.MaxTotalPixels;
    back.OnGIFWarning = image.OnGIFWarning;
    try {
        platform::TReadOnlyMemoryStream written(out.Memory(), out.Size());
        back.LoadFromStream(written);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "the file written does not read back: %s\n", e.what());
        std::abort();
    }
    // A frame without an image writes only its extensions, which the next
    // image then takes: the images are what must come back.
    auto images = [](gif::TGIFImage& of) {
        std::vector<const gif::TGIFSubImage*> list;
        for (int i = 0; i < of.Frames().ItemCount(); ++i)
            if (!of.Frames().FrameAt(i)->IsEmpty()) list.push_back(of.Frames().FrameAt(i));
        return list;
    };
    const std::vector<const gif::TGIFSubImage*> before = images(image), after = images(back);
    if (after.size() != before.size()) {
        std::fprintf(stderr, "the file written reads back to %zu images, not %zu\n", after.size(), before.size());
        std::abort();
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const gif::TGIFSubImage& a = *before[i];
        const gif::TGIFSubImage& b = *after[i];
        const char* differs = nullptr;
        if (a.ImageLeft() != b.ImageLeft() || a.ImageTop() != b.ImageTop() || a.ImageWidth() != b.ImageWidth() ||
            a.ImageHeight() != b.ImageHeight())
            differs = "bounds";
        else if (a.PixelBytes() != b.PixelBytes() ||
                 (a.PixelBytes() != 0 &&
                  std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.PixelBytes())) != 0))
            differs = "pixels";
        if (differs) {
            std::fprintf(stderr, "the file written reads back to other %s at image %zu\n", differs, i);
            std::abort();
        }
    }
    return 0;
}
