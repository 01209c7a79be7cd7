// File layout: the header with the logical screen descriptor and global
// colour table, the frame list and the trailer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gif/format/gif_color_map.h"
#include "gif/format/gif_item.h"
#include "platform/types.h"

namespace gif {

class TGIFSubImage;

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    const char* ClassName() const override { return "TGIFImageList"; }
    TGIFSubImage* FrameAt(int index) const;
    // Frames until the trailer, an unknown block byte or the end of data.
    // parent must be the owning image.
    void LoadItemsFromStream(platform::TStream& stream, platform::TObject* parent) override;
    void SaveItemsToStream(platform::TStream& stream) override;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFOwner* owner);
    ~TGIFHeader() override;
    const char* ClassName() const override { return "TGIFHeader"; }

    void Assign(const platform::TPersistent* source) override;
    TGIFFormatVersion RequiredVersion() const override;
    void ResetHeader();

    int ScreenWidth() const { return screen_[0] | (screen_[1] << 8); }
    int ScreenHeight() const { return screen_[2] | (screen_[3] << 8); }
    // Low 16 bits are stored.
    void SetScreenWidth(int value);
    void SetScreenHeight(int value);
    std::uint8_t PackedFields() const { return screen_[4]; }
    std::uint8_t BackgroundIndex() const { return screen_[5]; }
    void SetBackgroundIndex(std::uint8_t value) { screen_[5] = value; }
    std::uint8_t AspectRatio() const { return screen_[6]; }
    void SetAspectRatio(std::uint8_t value) { screen_[6] = value; }
    // The seven descriptor bytes as on disk.
    const std::array<std::uint8_t, 7>& ScreenDescriptor() const { return screen_; }

    TGIFGlobalColorMap& GlobalColorMap() { return *globalColorMap_; }
    const TGIFGlobalColorMap& GlobalColorMap() const { return *globalColorMap_; }
    platform::TColor BackgroundColor() { return globalColorMap_->ColorAt(BackgroundIndex()); }
    int TableBits() const { return globalColorMap_->TableBits(); }
    int ColorResolution() const { return TableBits() - 1; }

    void PreparePackedFields();
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

private:
    std::unique_ptr<TGIFGlobalColorMap> globalColorMap_;
    std::array<std::uint8_t, 7> screen_{};
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    const char* ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
};

}  // namespace gif
