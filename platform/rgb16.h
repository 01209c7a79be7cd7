// 16-bit pixel values: 5-5-5 (pf15bit, x:1 r:5 g:5 b:5) or 5-6-5 (pf16bit,
// r:5 g:6 b:5). Unpacking widens each channel to 8 bits by repeating its top
// bits, so that full white and black come back as they went in.
#pragma once

#include <cstdint>

namespace platform {

struct TRgb8 {
    std::uint32_t r, g, b;
};

constexpr TRgb8 UnpackRgb16(std::uint32_t v, bool is565) {
    const std::uint32_t r = (v >> (is565 ? 11 : 10)) & 31, b = v & 31;
    const std::uint32_t g = is565 ? (v >> 5) & 63 : (v >> 5) & 31;
    return {(r << 3) | (r >> 2), is565 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2), (b << 3) | (b >> 2)};
}

// Channels 0 to 255; the low bits that do not fit are dropped.
constexpr std::uint32_t PackRgb16(std::uint32_t r, std::uint32_t g, std::uint32_t b, bool is565) {
    return is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

}  // namespace platform
