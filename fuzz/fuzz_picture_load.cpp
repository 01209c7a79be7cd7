// Loads arbitrary bytes as scribbet-gif encode takes an input file: the kind
// is told from the first bytes (PNG, JPEG, BMP or GIF), then every picture
// of it is read as encode reads it. The bytes reach the reader through a
// memory file, so the command's own file path is the one exercised.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/image_input.h"
#include "fuzz_files.h"
#include "fuzz_limits.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::MemoryFile file("fuzz_picture_load");
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    fuzz::SetSmallPictureLimit();
    if (!file.Hold(data, size)) return 0;

    cli::ReadOptions options;
    options.maxTotalPixels = fuzz::kPicturePixels;
    cli::PictureSource source;
    if (!source.Open(file.Path(), options, sink).empty()) return 0;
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
