// Loads arbitrary bytes as scribbet-gif encode takes an input file: the kind
// is told from the first bytes (PNG, JPEG, BMP or GIF), then every picture
// of it is read as encode reads it. The bytes reach the reader through a
// memory file, so the command's own file path is the one exercised.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/image_input.h"
#include "fuzz_limits.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz_picture_load", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    fuzz::SetSmallPictureLimit();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    cli::ReadOptions options;
    options.maxTotalPixels = fuzz::kPicturePixels;
    cli::PictureSource source;
    if (!source.Open(path, options, sink).empty()) return 0;
    for (int k = 0; k < source.PictureCount(); ++k) {
        try {
            source.Picture(k);
        } catch (const platform::Exception&) {
        }
        source.Release(k);
    }
    source.Close();
    return 0;
}
