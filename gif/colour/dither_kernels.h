// Inner loops of the dither engines, written once as templates over the
// kernel and the lookup so that rows run without a virtual call per pixel.
// Internal to the colour module.
#pragma once

#include <cstdint>

#include "gif/colour/color_lookup.h"
#include "gif/colour/dither.h"

namespace gif::dither_detail {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// input + (sum + divisor div 2) div divisor, truncating toward zero, clamped.
template <int Divisor>
inline int Adjust(int input, std::int32_t sum) {
    return Clamp255(input + (sum + Divisor / 2) / Divisor);
}

// Calls f with the lookup as its most derived known class, so that the
// compiler can inline MatchColor in f's loop.
template <class F>
void WithLookup(TColorLookup& lookup, F&& f) {
    if (auto* web = dynamic_cast<TNetscapeColorLookup*>(&lookup))
        f(*web);
    else if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup))
        f(*fast);
    else if (auto* grey = dynamic_cast<TGrayScaleLookup*>(&lookup))
        f(*grey);
    else if (auto* mono = dynamic_cast<TMonochromeLookup*>(&lookup))
        f(*mono);
    else
        f(lookup);
}

// One pixel of the general scheme at error-row cell `cell` (column + margin).
template <class K, class L>
inline std::uint8_t DiffusePixel(std::int32_t* const* rows, int cell, int dir, L& lookup, int red, int green, int blue,
                                 std::uint8_t& outRed, std::uint8_t& outGreen, std::uint8_t& outBlue) {
    const std::int32_t* sum = rows[0] + cell * 3;
    const int vr = Adjust<K::kDivisor>(red, sum[0]);
    const int vg = Adjust<K::kDivisor>(green, sum[1]);
    const int vb = Adjust<K::kDivisor>(blue, sum[2]);
    const std::uint8_t index = lookup.MatchColor(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                                 static_cast<std::uint8_t>(vb), outRed, outGreen, outBlue);
    const int er = vr - outRed, eg = vg - outGreen, eb = vb - outBlue;
    if ((er | eg | eb) != 0) {
        // Unrolled, the taps become fixed offsets (about 1.6x faster).
#pragma GCC unroll 16
        for (const TKernelTap& t : K::kTaps) {
            std::int32_t* p = rows[t.row] + (cell + t.offset * dir) * 3;
            p[0] += er * t.weight;
            p[1] += eg * t.weight;
            p[2] += eb * t.weight;
        }
    }
    return index;
}

// The rest of a row with the general scheme; answers the column after it.
template <class K, class L>
int DiffuseRow(std::int32_t* const* rows, int column, int dir, int width, L& lookup, const std::uint8_t* bgr,
               std::uint8_t* indexes) {
    constexpr int margin = KernelShape<K>().margin;
    std::uint8_t r, g, b;
    for (; column >= 0 && column < width; column += dir) {
        const std::uint8_t* p = bgr + static_cast<std::ptrdiff_t>(column) * 3;
        indexes[column] = DiffusePixel<K>(rows, column + margin, dir, lookup, p[2], p[1], p[0], r, g, b);
    }
    return column;
}

// One channel's share of the kernel: cells[k] is that channel's cell of the
// current column in row k, `stride` the distance to the next column ahead.
template <class K>
inline void SpreadTaps(int error, std::int32_t* const* cells, int stride) {
    for (const TKernelTap& t : K::kTaps) cells[t.row][t.offset * stride] += error * t.weight;
}

// One channel's update after the match: the cell behind the pixel has been
// read by this row already and now takes its complete sum for the row below.
inline void FloydSpread(TFloydSteinbergDitherer::TChannelRun& run, std::int32_t& behind, int error) {
    behind = run.BelowSum + 3 * error;
    run.BelowSum = run.AheadShare + 5 * error;
    run.AheadShare = error;
    run.CarryToNext = 7 * error;
}

// One Floyd-Steinberg pixel at column `column` on the single row of sums.
template <class L>
inline std::uint8_t FloydPixel(std::int32_t* sums, TFloydSteinbergDitherer::TRunning& run, int column, int dir,
                               L& lookup, int red, int green, int blue, std::uint8_t& outRed, std::uint8_t& outGreen,
                               std::uint8_t& outBlue) {
    std::int32_t* own = sums + (column + 1) * 3;
    const int vr = Adjust<16>(red, own[0] + run.Red.CarryToNext);
    const int vg = Adjust<16>(green, own[1] + run.Green.CarryToNext);
    const int vb = Adjust<16>(blue, own[2] + run.Blue.CarryToNext);
    const std::uint8_t index = lookup.MatchColor(static_cast<std::uint8_t>(vr), static_cast<std::uint8_t>(vg),
                                                 static_cast<std::uint8_t>(vb), outRed, outGreen, outBlue);
    std::int32_t* behind = own - dir * 3;
    FloydSpread(run.Red, behind[0], vr - outRed);
    FloydSpread(run.Green, behind[1], vg - outGreen);
    FloydSpread(run.Blue, behind[2], vb - outBlue);
    return index;
}

}  // namespace gif::dither_detail
