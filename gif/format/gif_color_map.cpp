/*
 * Keeps colour tables as packed red, green, blue bytes, fills them from streams, palettes, bitmaps
 * or other tables, and reorders them by how often pixels use each entry. The base class does the
 * table work and calls virtual hooks where the owner matters: counting pixels, rewriting pixel
 * indices, passing on warnings and telling of changes. The global table's hooks reach the frames
 * of its header's image that have it as active table; the local table's hooks reach its one frame.
 * A sort counts, orders, remaps the pixels and then moves the entries, so that indices and colours
 * stay in step.
 */
#include "gif/format/gif_color_map.h"

#include <algorithm>
#include <cstring>

#include "gif/colour/gif_error.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_messages.h"
#include "gif/format/gif_owner.h"
#include "platform/bitmap.h"

namespace gif {

void TGIFColorMap::Assign(const platform::TPersistent* source) {
    if (auto* other = dynamic_cast<const TGIFColorMap*>(source)) {
        // Without this test ResetTable would empty the source before it is copied.
        if (other == this) return;
        ResetTable();
        capacity_ = other->capacity_;
        count_ = other->count_;
        sorted_ = other->sorted_;
        // Storage follows the capacity, not the count, because AppendColor writes straight into
        // the slot at count_ while count_ is below capacity_.
        entries_.assign(static_cast<std::size_t>(capacity_) * 3, 0);
        // An empty table has no storage to copy from (memcpy of a null pointer).
        if (count_ > 0) std::memcpy(entries_.data(), other->entries_.data(), static_cast<std::size_t>(count_) * 3);
        NotifyChanged();
        return;
    }
    TPersistent::Assign(source);
}

// Sends no change notice itself; the imports send theirs once the new entries are in place.
void TGIFColorMap::ResetTable() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
    capacity_ = 0;
    sorted_ = false;
}

// Grows in steps and keeps the entries already there: up to 16 gives 16, above that the next
// multiple of 32, capped at 256. So 17 gives 32, 33 gives 64 and 250 gives 256. It never shrinks
// the table.
void TGIFColorMap::ReserveEntries(int n) {
    if (n < capacity_) return;
    int capacity = n <= 16 ? 16 : (n + 31) / 32 * 32;
    capacity_ = std::min(capacity, MaxColorEntries);
    entries_.resize(static_cast<std::size_t>(capacity_) * 3, 0);
}

// One entry gives 1 bit, 3 entries give 2 and 256 give 8.
int TGIFColorMap::TableBits() const {
    if (count_ == 0) return 0;
    int bits = 1;
    while ((1 << bits) < count_) ++bits;
    return bits;
}

void TGIFColorMap::WriteEntries(platform::TStream& stream) const {
    if (count_ == 0) return;
    stream.WriteBuffer(entries_.data(), static_cast<std::int64_t>(count_) * 3);
    // The padding fills the table up to the size TableBits stands for: 5 colours need 3 bits and
    // thus 8 slots, so 3 zero entries (9 bytes) follow the 15 colour bytes.
    int padding = (1 << TableBits()) - count_;
    if (padding > 0) {
        std::uint8_t zeros[3 * MaxColorEntries] = {};
        stream.WriteBuffer(zeros, static_cast<std::int64_t>(padding) * 3);
    }
}

void TGIFColorMap::ReadEntries(platform::TStream& stream, int n) {
    ResetTable();
    n = std::clamp(n, 0, MaxColorEntries);
    ReserveEntries(n);
    ReadOrFail(stream, entries_.data(), static_cast<std::int64_t>(n) * 3);
    // Set after the read, so a stream that ends early leaves a table that counts as empty.
    count_ = n;
}

// With equal colours in the table the result depends on the sort flag: for red at 2 and 5 a sorted
// table answers 2, an unsorted one 5. The answer is -1 when the colour is absent or the table is
// empty.
int TGIFColorMap::FindColor(platform::TColor color) const {
    const std::uint8_t r = platform::GetRValue(color), g = platform::GetGValue(color), b = platform::GetBValue(color);
    auto matches = [&](int i) {
        const std::uint8_t* e = &entries_[static_cast<std::size_t>(i) * 3];
        return e[0] == r && e[1] == g && e[2] == b;
    };
    // A sorted table puts the most used of equal colours first.
    if (sorted_) {
        for (int i = 0; i < count_; ++i)
            if (matches(i)) return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (matches(i)) return i;
    }
    return -1;
}

int TGIFColorMap::AppendColor(platform::TColor color) {
    if (count_ >= MaxColorEntries) RaiseGifError(gifmsg::TableOverflow);
    // A full 16-entry table asks for 17 here and gets room for 32.
    if (count_ >= capacity_) ReserveEntries(count_ + 1);
    // Taken after the reserve, since growing can move the storage and leave an earlier pointer
    // dangling.
    std::uint8_t* e = &entries_[static_cast<std::size_t>(count_) * 3];
    e[0] = static_cast<std::uint8_t>(platform::GetRValue(color));
    e[1] = static_cast<std::uint8_t>(platform::GetGValue(color));
    e[2] = static_cast<std::uint8_t>(platform::GetBValue(color));
    ++count_;
    // The new entry goes to the end whatever its use, so the order by use no longer holds.
    sorted_ = false;
    NotifyChanged();
    return count_ - 1;
}

// Looking first means that a full table of 256 raises just for a colour it does not hold.
int TGIFColorMap::AppendColorIfMissing(platform::TColor color) {
    int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

// Later entries move down by one to close the gap. Pixels are not remapped here: after entry 3 is
// removed, index 5 names what was entry 6.
void TGIFColorMap::RemoveColorAt(int index) {
    if (index < 0 || index >= count_) RaiseGifError(gifmsg::BadColorIndex);
    auto at = entries_.begin() + static_cast<std::ptrdiff_t>(index) * 3;
    std::copy(at + 3, entries_.begin() + static_cast<std::ptrdiff_t>(count_) * 3, at);
    --count_;
    sorted_ = false;
    NotifyChanged();
}

platform::TColor TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= count_) {
        ReportWarning(WarningSeverity, gifmsg::BadColorIndex);
        if (count_ == 0) RaiseGifError(gifmsg::TableEmpty);
        index = 0;
    }
    const std::uint8_t* e = &entries_[static_cast<std::size_t>(index) * 3];
    return platform::RGB(e[0], e[1], e[2]);
}

void TGIFColorMap::ImportFromPalette(platform::HPALETTE palette) {
    ResetTable();
    std::array<platform::TPaletteEntry, MaxColorEntries> pal{};
    int n = platform::GetPaletteEntries(palette, 0, MaxColorEntries, pal.data());
    if (n <= 0) return;
    ReserveEntries(n);
    for (int i = 0; i < n; ++i) {
        std::uint8_t* e = &entries_[static_cast<std::size_t>(i) * 3];
        e[0] = pal[static_cast<std::size_t>(i)].peRed;
        e[1] = pal[static_cast<std::size_t>(i)].peGreen;
        e[2] = pal[static_cast<std::size_t>(i)].peBlue;
    }
    count_ = n;
    NotifyChanged();
}

void TGIFColorMap::ImportFromQuads(const std::uint8_t* quads, int n) {
    ResetTable();
    n = std::clamp(n, 0, MaxColorEntries);
    if (n == 0) return;
    ReserveEntries(n);
    for (int i = 0; i < n; ++i) {
        std::uint8_t* e = &entries_[static_cast<std::size_t>(i) * 3];
        const std::uint8_t* q = quads + static_cast<std::size_t>(i) * 4;
        // Blue comes first in a quad, so the bytes 10, 20, 30, 0 are stored as 30, 20, 10 and the
        // fourth is dropped.
        e[0] = q[2];
        e[1] = q[1];
        e[2] = q[0];
    }
    count_ = n;
    NotifyChanged();
}

// The triples already have the stored byte order, so one copy does. They must not point into this
// table's own entries, which ResetTable releases before the copy.
void TGIFColorMap::ImportFromTriples(const std::uint8_t* triples, int n) {
    ResetTable();
    n = std::clamp(n, 0, MaxColorEntries);
    if (n == 0) return;
    ReserveEntries(n);
    count_ = n;
    std::memcpy(entries_.data(), triples, static_cast<std::size_t>(n) * 3);
    NotifyChanged();
}

void TGIFColorMap::ImportFromDIBSection(const platform::TBitmap& bitmap) {
    ResetTable();
    std::array<std::uint8_t, MaxColorEntries * 4> quads{};
    int n = 0;
    const int bpp = bitmap.BitsPerPixel();
    if (bpp >= 1 && bpp <= 8) {
        const int capacity = 1 << bpp;
        const int count = platform::GetPaletteEntryCount(bitmap.Palette());
        // At 4 bits per pixel the capacity is 16: a palette of 10 entries gives 10, while one of 0
        // or 20 entries gives 16.
        n = count >= 1 && count <= capacity ? count : capacity;
        for (int i = 0; i < n; ++i) {
            const platform::TColor c = bitmap.PixelValueToColor(static_cast<std::uint32_t>(i));
            std::uint8_t* q = &quads[static_cast<std::size_t>(i) * 4];
            // Laid out blue first because ImportFromQuads reads it that way and turns it round
            // again.
            q[0] = static_cast<std::uint8_t>(platform::GetBValue(c));
            q[1] = static_cast<std::uint8_t>(platform::GetGValue(c));
            q[2] = static_cast<std::uint8_t>(platform::GetRValue(c));
        }
    }
    ImportFromQuads(quads.data(), n);
    // ImportFromQuads returns without a notice when n is 0, so a bitmap of a deeper format, which
    // leaves the table empty, is announced here.
    NotifyChanged();
}

void TGIFColorMap::ExchangeRedAndBlue() {
    for (int i = 0; i < count_; ++i)
        std::swap(entries_[static_cast<std::size_t>(i) * 3], entries_[static_cast<std::size_t>(i) * 3 + 2]);
    if (count_ > 0) NotifyChanged();
}

platform::UniquePalette TGIFColorMap::ExportToPalette() const {
    if (count_ == 0) return nullptr;
    std::vector<platform::TPaletteEntry> pal(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        const std::uint8_t* e = &entries_[static_cast<std::size_t>(i) * 3];
        // For Windows palettes this flag asks that the colour get an unused system palette slot
        // instead of being matched to an existing one.
        pal[static_cast<std::size_t>(i)] = {e[0], e[1], e[2], platform::PC_NOCOLLAPSE};
    }
    return platform::CreatePalette(platform::PaletteVersion, pal);
}

namespace {
// The quicksort whose handling of equal counts decides the order of equally
// used entries; largest count first.
void SortUsage(TColorUsage& u, int lo, int hi) {
    int i = 0;
    do {
        i = lo;
        int j = hi;
        const std::int32_t pivot = u[static_cast<std::size_t>((lo + hi) / 2)].UseCount;
        do {
            while (u[static_cast<std::size_t>(i)].UseCount > pivot) ++i;
            while (u[static_cast<std::size_t>(j)].UseCount < pivot) --j;
            // Equal counts are swapped too, so the sort is not stable: two entries used 5 times
            // each come out as 1, 0.
            if (i <= j) {
                std::swap(u[static_cast<std::size_t>(i)], u[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part is sorted by recursion, the right part by another round of the outer loop
        // with lo moved up to i.
        if (lo < j) SortUsage(u, lo, j);
        lo = i;
    } while (i < hi);
}
}  // namespace

bool TGIFColorMap::SortEntriesByUsage() {
    if (count_ <= 1) return false;
    // Also set when the order turns out to be right already; a table of 0 or 1 entries returns
    // above with its flag unchanged.
    sorted_ = true;
    TColorUsage usage{};
    // Each record carries its entry's old index, so after the sort usage[k].EntryIndex tells which
    // old entry belongs at place k.
    CountUsage(usage);
    SortUsage(usage, 0, count_ - 1);
    bool identity = true;
    for (int k = 0; k < count_; ++k)
        if (usage[static_cast<std::size_t>(k)].EntryIndex != k) identity = false;
    if (identity) return true;

    TIndexMap map{};
    // Start from the identity, so pixel values outside the table keep their value. The next loop
    // turns the sorted list round: if old entry 3 is now first, map[3] becomes 0.
    for (int k = 0; k < MaxColorEntries; ++k) map[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    for (int k = 0; k < count_; ++k)
        map[static_cast<std::size_t>(usage[static_cast<std::size_t>(k)].EntryIndex)] = static_cast<std::uint8_t>(k);
    // Done while count_ still has its old value, because SetTransparentIndex checks the remapped
    // index against the entry count.
    RemapPixels(map);

    // The entries are moved from a copy, since moving in place would overwrite some that are still
    // to be moved.
    std::vector<std::uint8_t> old(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_) * 3);
    for (int j = 0; j < count_; ++j)
        std::memcpy(&entries_[static_cast<std::size_t>(map[static_cast<std::size_t>(j)]) * 3],
                    &old[static_cast<std::size_t>(j) * 3], 3);
    int newCount = count_;
    for (int k = 0; k < count_; ++k) {
        // Largest counts come first, so the first zero ends the used part: counts 9, 4, 0, 0 leave
        // 2 entries.
        if (usage[static_cast<std::size_t>(k)].UseCount == 0) {
            newCount = k;
            break;
        }
    }
    count_ = newCount;
    NotifyChanged();
    return true;
}

namespace {
void ResetUsage(TColorUsage& usage) {
    for (int i = 0; i < MaxColorEntries; ++i) usage[static_cast<std::size_t>(i)] = {0, i};
}

// Adds to the counts without clearing them, so the global table can sum over several frames.
void CountFrame(TGIFSubImage& frame, TColorUsage& usage) {
    const std::uint8_t* p = frame.Data();
    for (std::int64_t i = 0, n = frame.PixelBytes(); i < n; ++i) ++usage[p[i]].UseCount;
}

void RemapFrame(TGIFSubImage& frame, const TIndexMap& map) {
    std::uint8_t* p = frame.Data();
    for (std::int64_t i = 0, n = frame.PixelBytes(); i < n; ++i) p[i] = map[p[i]];
    // The transparent index names a table entry just as a pixel does; left behind, it would make
    // another colour transparent.
    if (frame.IsTransparent() && frame.ControlExtension()) {
        auto* gce = frame.ControlExtension();
        gce->SetTransparentIndex(map[gce->TransparentIndex()]);
    }
}

// Frames whose active table is a different one are passed over, as their pixels index other
// colours. A null image means no frames.
template <typename F>
void ForFramesUsing(TGIFColorMap* table, TGIFOwner* image, F&& f) {
    if (!image) return;
    TGIFImageList& frames = image->Frames();
    for (int i = 0; i < frames.ItemCount(); ++i) {
        TGIFSubImage* frame = frames.FrameAt(i);
        if (frame->ActiveColorMap() == table) f(*frame);
    }
}
}  // namespace

// ---- Global table

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    ResetTable();
    // Virtual dispatch inside a destructor stops at this class; the qualified call makes that
    // plain.
    TGIFGlobalColorMap::NotifyChanged();
}

void TGIFGlobalColorMap::ReportWarning(std::uint8_t severity, const std::string& message) {
    if (ownerHeader_ && ownerHeader_->OwnerImage()) ownerHeader_->OwnerImage()->ReportWarning(this, severity, message);
}

void TGIFGlobalColorMap::CountUsage(TColorUsage& usage) {
    ResetUsage(usage);
    ForFramesUsing(this, ownerHeader_ ? ownerHeader_->OwnerImage() : nullptr,
                   [&](TGIFSubImage& frame) { CountFrame(frame, usage); });
}

void TGIFGlobalColorMap::RemapPixels(const TIndexMap& map) {
    ForFramesUsing(this, ownerHeader_ ? ownerHeader_->OwnerImage() : nullptr,
                   [&](TGIFSubImage& frame) { RemapFrame(frame, map); });
}

bool TGIFGlobalColorMap::SortByUsage() {
    TGIFOwner* image = ownerHeader_ ? ownerHeader_->OwnerImage() : nullptr;
    // Without frames every count would be zero and the sort could cut the table down to nothing.
    if (!image || image->Frames().ItemCount() == 0) return false;
    return SortEntriesByUsage();
}

void TGIFGlobalColorMap::NotifyChanged() {
    if (ownerHeader_ && ownerHeader_->OwnerImage()) ownerHeader_->OwnerImage()->SetPalette(nullptr);
}

// ---- Local table

TGIFLocalColorMap::~TGIFLocalColorMap() {
    ResetTable();
    TGIFLocalColorMap::NotifyChanged();
}

void TGIFLocalColorMap::ReportWarning(std::uint8_t severity, const std::string& message) {
    if (ownerFrame_) ownerFrame_->ReportWarningFrom(this, severity, message);
}

void TGIFLocalColorMap::CountUsage(TColorUsage& usage) {
    ResetUsage(usage);
    // Without a frame the counts stay zero, but the records still carry their indices.
    if (ownerFrame_) CountFrame(*ownerFrame_, usage);
}

void TGIFLocalColorMap::RemapPixels(const TIndexMap& map) {
    if (ownerFrame_) RemapFrame(*ownerFrame_, map);
}

bool TGIFLocalColorMap::SortByUsage() { return SortEntriesByUsage(); }

void TGIFLocalColorMap::NotifyChanged() {
    if (ownerFrame_) ownerFrame_->SetFramePalette(nullptr);
}

}  // namespace gif
