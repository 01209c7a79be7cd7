// PNG output of whole pictures through libpng.
//
// Settings, chosen for speed: pictures of at most 256 distinct RGBA values
// go out indexed (1, 2, 4 or 8 bits, transparency in tRNS), without row
// filters, zlib level 2; others as 8-bit RGBA with the Sub filter, zlib
// level 1 with the run-length strategy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

// A picture as 8-bit RGBA quadruples, rows top to bottom without padding.
// Fully transparent pixels should be all zero, so they index as one colour.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // bytes R, G, B, A in memory order

    void Resize(int w, int h) {
        width = w;
        height = h;
        pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    }
    std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

// RGBA bytes as one value in memory order.
inline std::uint32_t PackRgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Encodes pictures; keeps its scratch buffers from one picture to the next.
class PngWriter {
public:
    // Writes the picture to path, replacing the file only once it is
    // complete (through a temporary file in the same folder). Answers an
    // error message about path (which it does not name), empty on success.
    // A picture without pixels is refused.
    std::string Write(const std::string& path, const RgbaPicture& picture);

private:
    // Fills indices_ and palette_ when the picture has at most 256 values.
    bool Index(const RgbaPicture& picture);
    std::string Encode(std::FILE* file, const RgbaPicture& picture, bool indexed);

    std::vector<std::uint8_t> indices_;
    std::vector<std::uint32_t> palette_;
};

}  // namespace cli
