/*
 * Reduces the colours of a picture to a bounded palette by keeping a tree of running colour
 * totals. Each pixel walks down to a leaf and adds to its sums; when there are too many leaves,
 * inner nodes are folded into leaves until the count fits, and the export averages each leaf.
 * Nodes sit in one vector and refer to each other by index, so the tree, the free list, the lists
 * of reducible nodes and the leaf cache have to change together.
 */
#include "gif/colour/octree.h"

#include <algorithm>
#include <new>

#include "gif/colour/colour_messages.h"
#include "gif/colour/gif_error.h"
#include "gif/colour/palettes.h"
#include "platform/exceptions.h"

namespace gif {

namespace {
constexpr std::int32_t kNone = TOctreeNode::kNoNode;
}

TColorQuantizer::TColorQuantizer(int limit, int depth)
    : colorLimit_(std::max(limit, 1)), leafDepth_(std::clamp(depth, 1, 8)), leafCache_(kLeafCacheSize) {
    // Index 0 is a real node, so the lists cannot keep the zeros they start with. Eight lists are
    // enough: with the depth clamped to 8, inner nodes sit at levels 0 to 7.
    reducibleLists_.fill(kNone);
}

std::int32_t TColorQuantizer::NewNode(int level) {
    std::int32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        // A reused slot still holds the totals and Terminal flag of its old node, so it is reset
        // whole.
        pool_[static_cast<std::size_t>(index)] = TOctreeNode{};
    } else {
        try {
            pool_.emplace_back();
        } catch (const std::bad_alloc&) {
            throw platform::EOutOfMemory(platform::msg::OutOfMemory);
        }
        index = static_cast<std::int32_t>(pool_.size() - 1);
    }
    TOctreeNode& node = pool_[static_cast<std::size_t>(index)];
    node.Terminal = level == leafDepth_;
    if (node.Terminal) {
        ++leafTotal_;
    } else {
        // An inner node goes to the front of its level's list, which is where MergeDeepest takes
        // from.
        node.NextReducible = reducibleLists_[static_cast<std::size_t>(level)];
        reducibleLists_[static_cast<std::size_t>(level)] = index;
    }
    return index;
}

void TColorQuantizer::InsertColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint32_t color = red | (green << 8) | (blue << 16);
    // The shift keeps the top 12 bits of the product, one of 4096 slots. Colours that share a slot
    // overwrite each other, so the full colour is compared as well as the generation.
    TLeafCacheEntry& cached = leafCache_[((color * 0x9E3779B1u) >> 20) & (kLeafCacheSize - 1)];
    std::int32_t node;
    if (cached.Generation == generation_ && cached.Color == color) {
        node = cached.Leaf;
    } else {
        if (treeRoot_ == kNone) treeRoot_ = NewNode(0);
        node = treeRoot_;
        for (int level = 0; !pool_[static_cast<std::size_t>(node)].Terminal; ++level) {
            // Level 0 reads the top bit of each channel. For red 200, green 100, blue 50 the
            // root's child is 4 (bits 1, 0, 0) and the child below it is 6 (bits 1, 1, 0).
            const int shift = 7 - level;
            const auto child = static_cast<std::size_t>((((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) |
                                                        ((blue >> shift) & 1));
            std::int32_t next = pool_[static_cast<std::size_t>(node)].Children[child];
            if (next == kNone) {
                next = NewNode(level + 1);  // may move the pool: index again below
                pool_[static_cast<std::size_t>(node)].Children[child] = next;
            }
            node = next;
        }
        cached = {color, generation_, node};
    }
    TOctreeNode& leaf = pool_[static_cast<std::size_t>(node)];
    ++leaf.PixelTotal;
    leaf.RedTotal += red;
    leaf.GreenTotal += green;
    leaf.BlueTotal += blue;
}

// Folding three leaves into their parent lowers the leaf total by two, but folding a single one
// leaves it unchanged, so a true answer does not mean there are fewer leaves. An empty tree
// answers false too.
bool TColorQuantizer::MergeDeepest() {
    int level = leafDepth_ - 1;
    while (level > 0 && reducibleLists_[static_cast<std::size_t>(level)] == kNone) --level;
    const std::int32_t index = reducibleLists_[static_cast<std::size_t>(level)];
    if (index == kNone) return false;  // only a root that is a leaf already
    // The leaves freed below may be handed out again as other nodes, so no cached index may
    // survive a merge. Generation 0 marks blank entries, which is why counting restarts at 1.
    if (++generation_ == 0) {          // wrapped: old entries could look current
        std::fill(leafCache_.begin(), leafCache_.end(), TLeafCacheEntry{});
        generation_ = 1;
    }
    TOctreeNode& node = pool_[static_cast<std::size_t>(index)];
    // The node must leave the list before it becomes a leaf, or a later call would merge it again.
    reducibleLists_[static_cast<std::size_t>(level)] = node.NextReducible;
    node.NextReducible = kNone;
    int merged = 0;
    for (std::int32_t& link : node.Children) {
        if (link == kNone) continue;
        // Deeper levels have no reducible nodes left, so every child is a leaf.
        const TOctreeNode& child = pool_[static_cast<std::size_t>(link)];
        node.RedTotal += child.RedTotal;
        node.GreenTotal += child.GreenTotal;
        node.BlueTotal += child.BlueTotal;
        node.PixelTotal += child.PixelTotal;
        // This grows only free_, not pool_, so the references to node and child stay valid. It
        // also sets the link to kNone.
        FreeSubtree(link);
        ++merged;
    }
    node.Terminal = true;
    leafTotal_ -= merged - 1;
    return true;
}

// Frees the children before the node and clears the link through the reference, so that no parent
// keeps an index NewNode may reuse.
void TColorQuantizer::FreeSubtree(std::int32_t& link) {
    if (link == kNone) return;
    TOctreeNode& node = pool_[static_cast<std::size_t>(link)];
    for (int i = 7; i >= 0; --i) FreeSubtree(node.Children[static_cast<std::size_t>(i)]);
    free_.push_back(link);
    link = kNone;
}

void TColorQuantizer::AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    InsertColor(red, green, blue);
    // One merge may not be enough, as a node with one child frees no leaf. The limit is at least
    // 1, which merging up to the root always reaches.
    while (leafTotal_ > colorLimit_ && MergeDeepest()) {}
}

void TColorQuantizer::AddPicture(TDIBReader& reader) {
    // The loop steps three bytes per pixel, stored blue, green, red, so another layout would be
    // misread.
    if (reader.Format() != platform::TPixelFormat::pf24bit) RaiseGifError(colourmsg::UnsupportedPixelFormat);
    const int width = reader.Width(), height = reader.Height();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = reader.RowAddress(y);
        for (int x = 0; x < width; ++x, p += 3) AddColor(p[2], p[1], p[0]);
    }
}

void TColorQuantizer::Export(std::int32_t index, std::span<TRGBQuad> colors, int& count) const {
    const TOctreeNode& node = pool_[static_cast<std::size_t>(index)];
    if (node.Terminal) {
        // Leaves that do not fit are dropped without notice; the span needs LeafTotal() entries to
        // receive them all.
        if (count >= static_cast<int>(colors.size())) return;
        TRGBQuad& q = colors[static_cast<std::size_t>(count++)];
        q = {};
        if (node.PixelTotal > 0) {
            // Reds of 10 and 13 in one leaf give 23 / 2 = 11.
            q.rgbRed = static_cast<std::uint8_t>(node.RedTotal / node.PixelTotal);
            q.rgbGreen = static_cast<std::uint8_t>(node.GreenTotal / node.PixelTotal);
            q.rgbBlue = static_cast<std::uint8_t>(node.BlueTotal / node.PixelTotal);
        }
        return;
    }
    for (std::int32_t child : node.Children)
        if (child != kNone) Export(child, colors, count);
}

int TColorQuantizer::ExportColors(std::span<TRGBQuad> colors) const {
    int count = 0;
    if (treeRoot_ != kNone) Export(treeRoot_, colors, count);
    return count;
}

platform::UniquePalette MakeQuantizedPalette(TDIBReader& reader, int colors, int depth, bool withSystemColors) {
    colors = std::clamp(colors, 1, 256);
    int offset = 0;
    std::vector<platform::TPaletteEntry> entries(static_cast<std::size_t>(colors));
    if (withSystemColors) {
        entries.assign(256, platform::TPaletteEntry{});
        platform::TPaletteEntry system[20];
        const int got = platform::GetPaletteEntries(SystemPalette20(), 0, 20, system);
        for (int i = 0; i < 10 && i < got; ++i) entries[static_cast<std::size_t>(i)] = system[i];
        // System colours 10..19 move to the end: 236 + 10 = 246 up to 236 + 19 = 255. The
        // requested count is then replaced by the 236 slots left between the two groups.
        for (int i = 10; i < 20 && i < got; ++i) entries[static_cast<std::size_t>(236 + i)] = system[i];
        colors = 236;
        offset = 10;
    }
    std::array<TRGBQuad, 256> table{};
    {
        // The limit equals the number of slots copied below, so every leaf finds a place.
        TColorQuantizer quantizer(colors, depth);
        quantizer.AddPicture(reader);
        quantizer.ExportColors(table);
    }
    for (int i = 0; i < colors; ++i) {
        const TRGBQuad& q = table[static_cast<std::size_t>(i)];
        entries[static_cast<std::size_t>(offset + i)] = {q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved};
    }
    return platform::CreatePalette(entries);
}

platform::UniquePalette MakeQuantizedPaletteOfBitmap(platform::TBitmap& bitmap, int colors, int depth,
                                                     bool withSystemColors) {
    TDIBReader reader(bitmap, platform::TPixelFormat::pf24bit);
    return MakeQuantizedPalette(reader, colors, depth, withSystemColors);
}

}  // namespace gif
