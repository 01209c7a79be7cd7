/*
 * Turns a bitmap into an 8-bit one with a palette chosen by the reduction method, or into a 24-bit
 * copy for rdNone. The method also picks the lookup that maps colours to palette indexes, and the
 * dither kind picks the engine. Each source row passes through the engine into the writer, which
 * hands over the picture at the end. A method or dither kind out of range, or a lookup without
 * colours, gives an empty bitmap instead of an error.
 */
#include "gif/colour/reduce.h"

#include <algorithm>

#include "gif/colour/color_lookup.h"
#include "gif/colour/dib.h"
#include "gif/colour/dither.h"
#include "gif/colour/octree.h"
#include "gif/colour/palettes.h"

namespace gif {

using platform::TPixelFormat;

namespace {

// A value outside the enumeration gets no engine, which the caller has to check for.
std::unique_ptr<TDitherEngine> MakeEngine(TDitherKind kind, int width, TColorLookup& lookup) {
    switch (kind) {
        case dkNearest: return std::make_unique<TDitherEngine>(width, lookup);
        case dkFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
        case dkStucki: return std::make_unique<TStuckiDitherer>(width, lookup);
        case dkSierra: return std::make_unique<TSierraDitherer>(width, lookup);
        case dkJarvisJudiceNinke: return std::make_unique<TJaJuNiDitherer>(width, lookup);
        case dkStevensonArce: return std::make_unique<TSteveArcheDitherer>(width, lookup);
        case dkBurkes: return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

// WithLookup in dither_kernels.h tests for these classes by type; a class added only here would
// still run, but through the base interface.
std::unique_ptr<TColorLookup> MakeLookup(TReductionMethod method, platform::HPALETTE palette) {
    switch (method) {
        case rdMonochrome: return std::make_unique<TMonochromeLookup>(palette);
        case rdGrayRamp: return std::make_unique<TGrayScaleLookup>(palette);
        case rdWebSafe: return std::make_unique<TNetscapeColorLookup>(palette);
        default: return std::make_unique<TFastColorLookup>(palette);
    }
}

}  // namespace

std::unique_ptr<platform::TBitmap> BuildReducedBitmap(platform::TBitmap& source, TReductionMethod method,
                                                      TDitherKind ditherKind, int quantizeBits,
                                                      platform::HPALETTE customPalette) {
    auto result = std::make_unique<platform::TBitmap>();
    if (method == rdNone) {
        result->Assign(&source);
        result->SetPixelFormat(TPixelFormat::pf24bit);
        return result;
    }
    const int width = source.Width(), height = source.Height();
    // Only visible on the empty results of the stop cases below.
    if (static_cast<std::int64_t>(width) * height > LargeBitmapThreshold) result->SetPixelFormat(TPixelFormat::pf1bit);

    // Declared in the reverse of their clean-up order: the lookup goes first,
    // then the engine, the writer, the reader and last the palette.
    platform::UniquePalette ownedPalette;
    TDIBReader reader(source, TPixelFormat::pf24bit);
    // Relies on rdCustomPalette being the last method in the enumeration that the switch below
    // handles.
    if (method > rdCustomPalette) return result;

    platform::HPALETTE palette = nullptr;
    switch (method) {
        case rdSystem20: palette = SystemPalette20(); break;
        case rdHalftone256: ownedPalette = MakeHalftonePalette(); break;
        case rdSystemGray: ownedPalette = MakeSystemGrayPalette(); break;
        case rdMonochrome: ownedPalette = MakeBlackWhitePalette(); break;
        case rdGrayRamp: ownedPalette = MakeGrayRampPalette(); break;
        case rdWebSafe: ownedPalette = MakeWebSafePalette(); break;
        // The size is a power of two: 4 bits give 16 colours, 0 bits a single one.
        case rdQuantize:
            // The palette holds at most 256 entries; bits outside 0..8 are clamped.
            ownedPalette = MakeQuantizedPalette(reader, 1 << std::clamp(quantizeBits, 0, 8), 8, false);
            break;
        // The 256 has no effect, since the system colours fix the picture's share at 236.
        case rdQuantizeSystem: ownedPalette = MakeQuantizedPaletteOfBitmap(source, 256, 8, true); break;
        case rdCustomPalette: ownedPalette = platform::CopyPalette(customPalette); break;
        case rdNone: break;
    }
    // For rdSystem20 nothing is owned, so the shared palette is used but never freed here.
    if (ownedPalette) palette = ownedPalette.get();

    std::unique_ptr<TDIBWriter> writer;
    std::unique_ptr<TDitherEngine> engine;
    std::unique_ptr<TColorLookup> lookup = MakeLookup(method, palette);
    if (lookup->ColorCount() == 0) return result;
    engine = MakeEngine(ditherKind, width, *lookup);
    if (!engine) return result;
    // Even a two-colour palette gets 8 bits per pixel, because the engines write one index byte
    // per pixel.
    writer = std::make_unique<TDIBWriter>(*result, TPixelFormat::pf8bit, width, height, palette);

    // Rows must go from top to bottom with one AdvanceRow after each, as the engines carry errors
    // into the rows below.
    for (int y = 0; y < height; ++y) {
        engine->DitherRow(reader.RowAddress(y), writer->RowAddress(y));
        engine->AdvanceRow();
    }
    lookup.reset();
    engine.reset();
    writer->Finish();  // hands the picture to the result, passing failures on
    return result;
}

}  // namespace gif
