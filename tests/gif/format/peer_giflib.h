// giflib as an independent reference decoder and encoder (tests only).
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace peer {

// Runs giflib over byte vectors in memory, so tests can compare its reading and writing of GIF
// data with another codec. Decode feeds the bytes through ReadMem, lets giflib load the whole
// file, then copies screen, tables and frames into plain structs that outlive the giflib handle.
// Encode takes the same frame struct, but uses only its geometry, interlace flag and pixels, and
// collects output through WriteMem. Both callbacks find their state through the handle's UserData
// pointer.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> pixels;  // rows top to bottom
    std::vector<std::uint8_t> localTable;  // r g b per entry, as many as declared
    // The first graphic control block before the image: its 4 data bytes.
    bool hasControl = false;
    std::uint8_t control[4] = {};
};

// When error is set, the other members keep their defaults, since Decode returns before filling
// them.
struct Decoded {
    std::string error;  // empty on success
    int screenWidth = 0, screenHeight = 0, background = 0;
    std::vector<std::uint8_t> globalTable;
    std::vector<Frame> frames;
};

// A null map, giflib's way of saying no table is present, gives an empty vector.
inline std::vector<std::uint8_t> Table(const ColorMapObject* map) {
    std::vector<std::uint8_t> out;
    if (!map) return out;
    for (int i = 0; i < map->ColorCount; ++i) {
        out.push_back(map->Colors[i].Red);
        out.push_back(map->Colors[i].Green);
        out.push_back(map->Colors[i].Blue);
    }
    return out;
}

namespace detail {
struct ReadState {
    const std::uint8_t* data;
    std::size_t size, pos;
};
inline int ReadMem(GifFileType* gif, GifByteType* buf, int n) {
    auto* s = static_cast<ReadState*>(gif->UserData);
    // Clamping to what is left keeps pos from passing size, so the subtraction cannot wrap. With 3
    // bytes left and 10 asked for, 3 are copied and the short count tells giflib the data ended.
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}
inline int WriteMem(GifFileType* gif, const GifByteType* buf, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), buf, buf + n);
    return n;
}
}  // namespace detail

// DGifSlurp; giflib hands back rows already de-interlaced.
inline Decoded Decode(const std::vector<std::uint8_t>& bytes) {
    Decoded d;
    detail::ReadState state{bytes.data(), bytes.size(), 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&state, detail::ReadMem, &err);
    if (!gif) {
        d.error = GifErrorString(err);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error code lives in the handle, so it must be read before closing frees it.
        d.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return d;
    }
    d.screenWidth = gif->SWidth;
    d.screenHeight = gif->SHeight;
    d.background = gif->SBackGroundColor;
    d.globalTable = Table(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        Frame f;
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        f.interlaced = s.ImageDesc.Interlace;
        // Copied because closing the handle frees the raster; one byte per pixel, with the product
        // widened to size_t first.
        f.pixels.assign(s.RasterBits, s.RasterBits + static_cast<std::size_t>(f.width) * f.height);
        f.localTable = Table(s.ImageDesc.ColorMap);
        for (int e = 0; e < s.ExtensionBlockCount && !f.hasControl; ++e) {
            const ExtensionBlock& block = s.ExtensionBlocks[e];
            // The size check keeps the 4-byte copy within the block; a longer block counts too, by
            // its first 4 bytes.
            if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount >= 4) {
                f.hasControl = true;
                std::memcpy(f.control, block.Bytes, 4);
            }
        }
        d.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &err);
    return d;
}

// One image per frame, each with its own local table of `colors` greys
// (a power of two, 2..256); rows given top to bottom.
inline std::vector<std::uint8_t> Encode(int screenWidth, int screenHeight, const std::vector<Frame>& frames,
                                        int colors) {
    std::vector<std::uint8_t> out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, detail::WriteMem, &err);
    if (!gif) return {};
    std::vector<GifColorType> colours(static_cast<std::size_t>(colors));
    for (int i = 0; i < colors; ++i) {
        // Spreads greys evenly over 0..255: 4 colors give 0, 85, 170, 255. A single color would
        // divide by zero.
        auto v = static_cast<GifByteType>(i * 255 / (colors - 1));
        colours[static_cast<std::size_t>(i)] = {v, v, v};
    }
    ColorMapObject* map = GifMakeMapObject(colors, colours.data());
    bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, nullptr) == GIF_OK;
    for (const Frame& f : frames) {
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, map) == GIF_OK;
        if (!ok) break;
        // giflib stores lines in the order they are put, so interlaced rows are reordered here:
        // height 10 goes out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (f.interlaced) {
            const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4 && ok; ++pass)
                for (int y = starts[pass]; y < f.height && ok; y += steps[pass])
                    ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data() + y * f.width), f.width) == GIF_OK;
        } else {
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()), f.width * f.height) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &err);
    // An empty result signals failure, so partly written output is dropped.
    return ok ? out : std::vector<std::uint8_t>{};
}

}  // namespace peer
