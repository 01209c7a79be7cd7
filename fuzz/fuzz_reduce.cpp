// Colour reduction (what encode and the pad do to every picture made a GIF
// frame) on pictures the input describes: size, pixel format, palette (for
// the indexed formats and the caller's own palette), pixels, then the
// method, dither kind and colour bits. The result must be the source's size,
// 24 bits a pixel showing the source's colours for no reduction, else 8 bits
// whose every index is an entry of the method's palette (at most 2^bits for
// quantize); a method left without colours gives an empty bitmap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "gif/colour/reduce.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/palette.h"

namespace {

using platform::TPixelFormat;

[[noreturn]] void Finding(const char* what, int x = -1, int y = -1) {
    std::fprintf(stderr, "reduce: %s (pixel %d, %d)\n", what, x, y);
    std::abort();
}

constexpr TPixelFormat kFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                     TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                     TPixelFormat::pf32bit};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // Up to 64 x 64: the ditherers carry errors along rows and down
    // columns, which a few dozen pixels each way already exercise.
    const int width = 1 + in.Byte() % 64, height = 1 + in.Byte() % 64;
    const TPixelFormat format = kFormats[in.Byte() % std::size(kFormats)];
    const auto method = static_cast<gif::TReductionMethod>(in.Byte() % (gif::rdCustomPalette + 1));
    const auto dither = static_cast<gif::TDitherKind>(in.Byte() % (gif::dkBurkes + 1));
    const int bits = in.Byte() % 11 - 1;  // -1..9: clamped to 0..8
    const int entryBase = in.Byte();  // read in sequence (see the round trip target)
    std::vector<platform::TPaletteEntry> entries(static_cast<std::size_t>(entryBase + in.Byte() % 2));  // 0..256
    for (auto& e : entries) {
        e.peRed = static_cast<std::uint8_t>(in.Byte());
        e.peGreen = static_cast<std::uint8_t>(in.Byte());
        e.peBlue = static_cast<std::uint8_t>(in.Byte());
    }
    platform::UniquePalette palette = entries.empty() ? nullptr : platform::CreatePalette(entries);

    platform::TBitmap source;
    const bool indexed = platform::BitsPerPixelOf(format) <= 8;
    source.NewPicture(width, height, format, indexed ? palette.get() : nullptr);
    // The rest of the input is the rows, repeated as needed, so that short
    // inputs still make whole pictures.
    const std::size_t left = in.Left();
    const std::uint8_t* pixels = in.Here();
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = source.ScanLine(y);
        for (int b = 0; b < source.RowBytes(); ++b, ++at) row[b] = left ? pixels[at % left] : 0;
    }
    std::vector<platform::TColor> before;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) before.push_back(source.PixelColor(x, y));

    std::unique_ptr<platform::TBitmap> result;
    try {
        result = gif::BuildReducedBitmap(source, method, dither, bits, palette.get());
    } catch (const platform::Exception&) {
        Finding("a picture the reduction takes was refused");
    }
    if (!result) Finding("no bitmap");
    if (method == gif::rdCustomPalette && entries.empty()) {
        if (!result->Empty()) Finding("a palette without colours gave a picture");
        return 0;
    }
    if (result->Width() != width || result->Height() != height) Finding("the size changed");
    if (method == gif::rdNone) {
        if (result->PixelFormat() != TPixelFormat::pf24bit) Finding("no reduction is not 24 bits a pixel");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (result->PixelColor(x, y) != before[static_cast<std::size_t>(y) * width + x])
                    Finding("no reduction changed a colour", x, y);
        return 0;
    }
    if (result->PixelFormat() != TPixelFormat::pf8bit) Finding("a reduced picture is not 8 bits a pixel");
    int limit = platform::GetPaletteEntryCount(result->Palette());
    if (method == gif::rdQuantize) limit = std::min(limit, 1 << std::clamp(bits, 0, 8));
    if (method == gif::rdCustomPalette) limit = std::min(limit, static_cast<int>(entries.size()));
    if (limit <= 0) Finding("a reduced picture without colours");
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = result->ScanLine(y);
        for (int x = 0; x < width; ++x)
            if (row[x] >= limit) Finding("an index beyond the method's colours", x, y);
    }
    return 0;
}
