/*
 * Implements what GIF blocks and their lists share: warnings go up to the owner image, and saving
 * a list saves its items in order. A list owns its items, which leave it either through DeleteAt,
 * which frees them, or through Detach, which only lets go. Because an item's destructor may itself
 * call Detach, DeleteAt records what it is freeing so that the two do not clash.
 */
#include "gif/format/gif_item.h"

#include <algorithm>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_messages.h"
#include "gif/format/gif_owner.h"
#include "platform/exceptions.h"

namespace gif {

void TGIFItem::ReportWarning(std::uint8_t severity, const std::string& message) {
    if (ownerImage_) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFItem::SaveItemToFile(const std::string& path) {
    platform::TFileStream file(path, platform::fmCreate);
    SaveToStream(file);
}

void TGIFItem::LoadItemFromFile(const std::string& path) {
    platform::TFileStream file(path, platform::fmOpenRead);
    LoadFromStream(file);
}

// Emptied item by item while the list is still intact, for destructors that call back into it.
TGIFList::~TGIFList() { DeleteAll(); }

TGIFItem* TGIFList::ItemAt(int index) const {
    if (index < 0 || index >= ItemCount()) platform::ListIndexError(index);
    return items_[static_cast<std::size_t>(index)].get();
}

int TGIFList::Append(std::unique_ptr<TGIFItem> item) {
    items_.push_back(std::move(item));
    return ItemCount() - 1;
}

void TGIFList::DeleteAt(int index) {
    if (index < 0 || index >= ItemCount()) platform::ListIndexError(index);
    // Out of the list first, so the item's own detach finds nothing.
    std::unique_ptr<TGIFItem> item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    // Nor need the list be searched for it: with many items that search
    // made emptying the list take the square of their count.
    const TGIFItem* outer = releasing_;
    // The previous value is put back afterwards, so a delete started from within an item's
    // destructor does not lose track of the outer one.
    releasing_ = item.get();
    item.reset();
    releasing_ = outer;
}

void TGIFList::DeleteAll() {
    // From the end, so that no item moves.
    while (!items_.empty()) DeleteAt(ItemCount() - 1);
}

int TGIFList::IndexOf(const TGIFItem* item) const {
    auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TGIFList::Detach(TGIFItem* item) {
    if (item != nullptr && item == releasing_) return -1;
    int index = IndexOf(item);
    if (index < 0) return -1;
    // Ownership is dropped before erasing, or the erase would delete an item that may already be
    // in its destructor.
    static_cast<void>(items_[static_cast<std::size_t>(index)].release());
    items_.erase(items_.begin() + index);
    return index;
}

void TGIFList::ReportWarning(std::uint8_t severity, const std::string& message) {
    if (ownerImage_) ownerImage_->ReportWarning(this, severity, message);
}

void TGIFList::SaveItemsToStream(platform::TStream& stream) {
    for (auto& item : items_) item->SaveToStream(stream);
}

bool ReadExact(platform::TStream& stream, void* buffer, std::int64_t count) {
    // A count of zero or less succeeds without touching the stream.
    return count <= 0 || stream.Read(buffer, count) == count;
}

int ReadByteOrEnd(platform::TStream& stream) {
    std::uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : -1;
}

void ReadOrFail(platform::TStream& stream, void* buffer, std::int64_t count) {
    if (!ReadExact(stream, buffer, count)) RaiseGifError(gifmsg::PrematureEnd);
}

}  // namespace gif
