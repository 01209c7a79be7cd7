// Small pictures for the colour tests, made in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "platform/bitmap.h"

namespace colourtest {

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;
    // Compares all three channels, so a test can hand whole colours to EXPECT_EQ.
    friend bool operator==(const RGB&, const RGB&) = default;
};

inline std::string ToString(const RGB& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A 24-bit bitmap with pixel (x, y) = colour(x, y).
inline std::unique_ptr<platform::TBitmap> MakeBitmap24(int width, int height,
                                                       const std::function<RGB(int, int)>& colour) {
    auto bmp = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const RGB c = colour(x, y);
            // Rows hold blue, green, red, so red goes in last: the colour {1, 2, 3} is stored as
            // the bytes 3, 2, 1. Pixel24 undoes this swap when it reads.
            row[x * 3] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
    return bmp;
}

inline std::unique_ptr<platform::TBitmap> MakeRandomBitmap24(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return MakeBitmap24(width, height, [&](int, int) {
        // The braces fix the order of the draws as red, green, blue, and MakeBitmap24 asks row by
        // row from the left, so a seed gives the same picture on every run.
        return RGB{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                   static_cast<std::uint8_t>(rng())};
    });
}

inline RGB Pixel24(const platform::TBitmap& bmp, int x, int y) {
    const std::uint8_t* p = bmp.ScanLine(y) + x * 3;
    return {p[2], p[1], p[0]};
}

}  // namespace colourtest
