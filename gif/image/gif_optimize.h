// Preparing an image for writing: one global colour table of the used
// colours (THistogram, TColorMapOptimizer), and the streamline choices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/format/gif_color_map.h"
#include "gif/format/gif_frame.h"

namespace gif {

class TGIFImage;

// A set of TStreamlineChoice, bit n standing for value n.
using TStreamlineChoices = std::uint8_t;
enum TStreamlineChoice : std::uint8_t {
    scTrimBorders = 0x01,
    scMergeFrames = 0x02,
    scTidyUp = 0x04,
    scPackColorMaps = 0x08,
    scColorReduction = 0x10,
};

// One entry of a counted colour table. After merging, a duplicate's count is
// 0 and MergedInto names the record that stands for its colour.
struct TUsageEntry {
    std::int32_t UseCount = 0;
    std::int32_t EntryIndex = 0;
    std::int32_t NewIndex = 256;
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    TUsageEntry* MergedInto = nullptr;

    // red + green * 256 + blue * 65536
    std::int32_t ColorKey() const { return Red | (Green << 8) | (Blue << 16); }
};

// The usage of one colour table by the frames counted into it.
class THistogram {
public:
    explicit THistogram(TGIFColorMap& table);
    THistogram(const THistogram&) = delete;
    THistogram& operator=(const THistogram&) = delete;

    // Counts the frame's pixels (out-of-range ones become 0, with a
    // warning); switches off transparency the frame does not use. Answers
    // whether the frame's transparent index is used; false for an empty
    // frame, which is not counted.
    bool CountFrame(TGIFSubImage& frame);
    // Keeps the used records, most used first; answers how many.
    int Prune();
    // Rewrites the counted frames' pixels to the records' NewIndex (the
    // transparent index to slot when useTransparency).
    void RemapFrames(bool useTransparency, std::uint8_t slot);

    int RecordCount() const { return recordCount_; }
    TGIFColorMap& CountedTable() const { return *table_; }
    const std::vector<TUsageEntry*>& Ranking() const { return ranking_; }
    const std::vector<TGIFSubImage*>& CountedFrames() const { return countedFrames_; }

private:
    TGIFColorMap* table_;
    int recordCount_;
    std::vector<TUsageEntry> usageEntries_;
    std::vector<TUsageEntry*> ranking_;
    std::vector<TGIFSubImage*> countedFrames_;
};

// Replaces every colour table of an image by one global table of the used
// colours, most used first, at most 256 (255 and a black transparent slot
// when transparency is used).
class TColorMapOptimizer {
public:
    explicit TColorMapOptimizer(TGIFImage& image) : image_(&image) {}

    void Gather();
    void MergeDuplicates();
    void ChooseColors();
    void ApplyTable();
    void RunUnification();

    std::vector<std::unique_ptr<THistogram>>& Histograms() { return histograms_; }
    std::vector<TUsageEntry*>& Pool() { return pool_; }
    const std::uint8_t* NewTable() const { return newTable_; }
    int NewCount() const { return newCount_; }
    bool TransparencyUsed() const { return transparencyUsed_; }
    std::uint8_t TransparentSlot() const { return transparentSlot_; }

private:
    TGIFImage* image_;
    std::vector<std::unique_ptr<THistogram>> histograms_;
    std::vector<TUsageEntry*> pool_;
    std::uint8_t newTable_[256 * 3] = {};
    int newCount_ = 0;
    bool transparencyUsed_ = false;
    std::uint8_t transparentSlot_ = 0;
};

}  // namespace gif
