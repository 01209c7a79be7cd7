// Colour lookups: map a colour to a palette index and report that entry's
// colour (the dither engines take a pixel's error from it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/object.h"
#include "platform/palette.h"

namespace gif {

class TColorLookup : public platform::TObject {
public:
    // The base does nothing with the palette. Kept: every lookup is made from
    // the reduction's palette, also the fixed ones that ignore it.
    explicit TColorLookup(platform::HPALETTE /*palette*/) {}
    const char* ClassName() const override { return "TColorLookup"; }

    // Entries the lookup can answer with; 0 means it is unusable.
    int ColorCount() const { return colorCount_; }

    // Palette index for (red, green, blue); writes that entry's colour.
    virtual std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                                    std::uint8_t& outGreen, std::uint8_t& outBlue) = 0;

protected:
    int colorCount_ = 0;
};

// Any palette of up to 256 entries: nearest entry by the sum of absolute
// channel differences (lowest index among equals), cached per colour cell of
// 32x32x32. The first colour looked up in a cell, or the lowest palette entry
// lying in it, decides the cell for good, so results depend on the order of
// lookups. With no palette ColorCount is 0; MatchColor then answers 0 and
// black rather than reading past the entries.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(platform::HPALETTE palette);
    const char* ClassName() const override { return "TFastColorLookup"; }

    static int CellOf(int red, int green, int blue) { return (blue >> 3) * 1024 + (green >> 3) * 32 + (red >> 3); }
    // The cached index of a cell, -1 while unknown.
    std::int16_t CachedCell(int cell) const { return cellCache_[static_cast<std::size_t>(cell)]; }
    const platform::TPaletteEntry& Entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                            std::uint8_t& outGreen, std::uint8_t& outBlue) override {
        std::int16_t& cell = cellCache_[static_cast<std::size_t>(CellOf(red, green, blue))];
        if (cell < 0) cell = Search(red, green, blue);
        const platform::TPaletteEntry& e = entries_[static_cast<std::size_t>(cell)];
        outRed = e.peRed;
        outGreen = e.peGreen;
        outBlue = e.peBlue;
        return static_cast<std::uint8_t>(cell);
    }

private:
    std::int16_t Search(int red, int green, int blue) const;

    // Always 256 entries, zero past ColorCount.
    std::array<platform::TPaletteEntry, 256> entries_{};
    std::vector<std::int16_t> cellCache_;
};

// The web-safe palette of MakeWebSafePalette: each channel's level is
// (v + 3) div 51, the index r*36 + g*6 + b.
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(platform::HPALETTE palette);
    const char* ClassName() const override { return "TNetscapeColorLookup"; }

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                            std::uint8_t& outGreen, std::uint8_t& outBlue) override {
        const int r = kLevel[red], g = kLevel[green], b = kLevel[blue];
        outRed = static_cast<std::uint8_t>(r * 51);
        outGreen = static_cast<std::uint8_t>(g * 51);
        outBlue = static_cast<std::uint8_t>(b * 51);
        return static_cast<std::uint8_t>(r * 36 + g * 6 + b);
    }

    static constexpr std::array<std::uint8_t, 256> kLevel = [] {
        std::array<std::uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v + 3) / 51);
        return t;
    }();
};

// The grey ramp of MakeGrayRampPalette: y = (29 b + 150 g + 77 r) shr 8.
class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(platform::HPALETTE palette);
    const char* ClassName() const override { return "TGrayScaleLookup"; }

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                            std::uint8_t& outGreen, std::uint8_t& outBlue) override {
        const auto y = static_cast<std::uint8_t>((29 * blue + 150 * green + 77 * red) >> 8);
        outRed = outGreen = outBlue = y;
        return y;
    }
};

// Black and white of MakeBlackWhitePalette: white when 29 b + 150 g + 77 r
// exceeds 127 * 256.
class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(platform::HPALETTE palette);
    const char* ClassName() const override { return "TMonochromeLookup"; }

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& outRed,
                            std::uint8_t& outGreen, std::uint8_t& outBlue) override {
        const bool white = 29 * blue + 150 * green + 77 * red > 32512;
        outRed = outGreen = outBlue = white ? 255 : 0;
        return white ? 1 : 0;
    }
};

}  // namespace gif
