// Octree colour quantisation: every pixel colour is filed into a tree whose
// levels split red, green and blue bits from the top down; whenever the tree
// holds more leaves than allowed, the most recently created node of the
// deepest level that still has children is merged into one leaf. The leaves
// that remain, in tree order, give the palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gif/colour/dib.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

namespace gif {

// Nodes live in the quantizer's pool and link by index (kNoNode for none).
// Totals are 64-bit so that no leaf can overflow, whatever the picture size.
struct TOctreeNode {
    static constexpr std::int32_t kNoNode = -1;
    bool Terminal = false;
    std::int64_t PixelTotal = 0;
    std::int64_t RedTotal = 0;
    std::int64_t GreenTotal = 0;
    std::int64_t BlueTotal = 0;
    std::int32_t NextReducible = kNoNode;
    std::array<std::int32_t, 8> Children{kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode, kNoNode};
};

class TColorQuantizer {
public:
    // limit: most leaves allowed after each pixel (below 1 counts as 1).
    // depth: level of new leaves, 1..8 (values outside are clamped); 8 gives
    // one colour per leaf until merges happen.
    TColorQuantizer(int limit, int depth);

    // Files every pixel of a picture read at 24 bits per pixel, rows top to
    // bottom, each left to right. Another format raises GIFException
    // "Unsupported PixelFormat".
    void AddPicture(TDIBReader& reader);
    // Files one colour and merges while there are too many leaves.
    void AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // One colour, without the merge step.
    void InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // One reduction step; false when no node is left to merge.
    bool MergeDeepest();
    // Writes one entry per leaf in tree order (blue, green, red, 0; each the
    // leaf's average, fractions dropped), at most colors.size(); answers how
    // many were written.
    int ExportColors(std::span<TRGBQuad> colors) const;

    int LeafTotal() const { return leafTotal_; }
    int ColorLimit() const { return colorLimit_; }
    int LeafDepth() const { return leafDepth_; }
    // Nodes alive now (leaves and inner nodes).
    int NodeCount() const { return static_cast<int>(pool_.size() - free_.size()); }

private:
    std::int32_t NewNode(int level);
    void FreeSubtree(std::int32_t& link);
    void Export(std::int32_t node, std::span<TRGBQuad> colors, int& count) const;

    std::vector<TOctreeNode> pool_;
    std::vector<std::int32_t> free_;
    std::int32_t treeRoot_ = TOctreeNode::kNoNode;
    int leafTotal_ = 0;
    std::array<std::int32_t, 8> reducibleLists_{};
    int colorLimit_;
    int leafDepth_;
    // Leaves of recently filed colours, so that a repeated colour skips the
    // walk. A merge can move any colour to another leaf, so it empties the
    // cache by starting a new generation.
    struct TLeafCacheEntry {
        std::uint32_t Color = 0;
        std::uint32_t Generation = 0;
        std::int32_t Leaf = TOctreeNode::kNoNode;
    };
    static constexpr std::size_t kLeafCacheSize = 4096;
    std::vector<TLeafCacheEntry> leafCache_;
    std::uint32_t generation_ = 1;
};

// A palette of `colors` entries (clamped to 1..256) for the picture behind
// `reader` (24 bits per pixel). With withSystemColors: 256 entries, the 20
// system colours at 0..9 and 246..255 and 236 picture colours at 10..245.
// Entries after the last leaf are black with flags 0.
platform::UniquePalette MakeQuantizedPalette(TDIBReader& reader, int colors, int depth, bool withSystemColors);
// The same for a bitmap, which is converted to 24 bits per pixel in place.
platform::UniquePalette MakeQuantizedPaletteOfBitmap(platform::TBitmap& bitmap, int colors, int depth,
                                                     bool withSystemColors);

}  // namespace gif
