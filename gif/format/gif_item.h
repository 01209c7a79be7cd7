// Base classes of every GIF block object and of the owned block lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/format/gif_owner.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace gif {

// Version texts indexed by TGIFFormatVersion.
inline constexpr char GIFVersionText[3][4] = {"", "87a", "89a"};

// Every warning of the stream format uses this severity.
inline constexpr std::uint8_t WarningSeverity = 1;

class TGIFItem : public platform::TPersistent {
public:
    explicit TGIFItem(TGIFOwner* owner) : ownerImage_(owner) {}
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;
    const char* ClassName() const override { return "TGIFItem"; }

    TGIFOwner* OwnerImage() const { return ownerImage_; }

    virtual TGIFFormatVersion RequiredVersion() const { return fv87a; }
    // Hands the warning to the owning image; dropped when there is none.
    virtual void ReportWarning(std::uint8_t severity, const std::string& message);
    virtual void SaveToStream(platform::TStream& stream) = 0;
    virtual void LoadFromStream(platform::TStream& stream) = 0;

    void SaveItemToFile(const std::string& path);
    void LoadItemFromFile(const std::string& path);

protected:
    TGIFOwner* ownerImage_;
};

// An ordered list that owns its items; removing an item frees it.
class TGIFList : public platform::TPersistent {
public:
    explicit TGIFList(TGIFOwner* owner) : ownerImage_(owner) {}
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;
    ~TGIFList() override;
    const char* ClassName() const override { return "TGIFList"; }

    TGIFOwner* OwnerImage() const { return ownerImage_; }

    // Raises EListError "List index out of bounds (%d)" outside 0..count-1.
    TGIFItem* ItemAt(int index) const;
    int ItemCount() const { return static_cast<int>(items_.size()); }
    // Takes ownership; answers the new item's index.
    int Append(std::unique_ptr<TGIFItem> item);
    void DeleteAt(int index);
    void DeleteAll();
    // Takes the item out without freeing it (the caller or the item's own
    // destructor is then responsible); -1 when it is not listed.
    int Detach(TGIFItem* item);
    int IndexOf(const TGIFItem* item) const;

    virtual void ReportWarning(std::uint8_t severity, const std::string& message);
    virtual void SaveItemsToStream(platform::TStream& stream);
    virtual void LoadItemsFromStream(platform::TStream& stream, platform::TObject* parent) = 0;

protected:
    TGIFOwner* ownerImage_;
    std::vector<std::unique_ptr<TGIFItem>> items_;

private:
    // The item DeleteAt is freeing, taken out already.
    const TGIFItem* releasing_ = nullptr;
};

// Small stream helpers shared by the block readers. ReadExact answers
// whether all count bytes arrived.
bool ReadExact(platform::TStream& stream, void* buffer, std::int64_t count);
// One byte, or -1 at the end of the data.
int ReadByteOrEnd(platform::TStream& stream);
// Raises GIFException "Premature end of data" on a short read.
void ReadOrFail(platform::TStream& stream, void* buffer, std::int64_t count);

}  // namespace gif
