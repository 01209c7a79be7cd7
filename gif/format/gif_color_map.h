// Colour tables: up to 256 entries of red, green, blue.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/palette.h"
#include "platform/stream.h"
#include "platform/types.h"

namespace platform {
class TBitmap;
}

namespace gif {

class TGIFHeader;
class TGIFSubImage;

struct TColorUsageRecord {
    std::int32_t UseCount = 0;
    std::int32_t EntryIndex = 0;
};
using TColorUsage = std::array<TColorUsageRecord, 256>;
// Byte i is the new index of old index i.
using TIndexMap = std::array<std::uint8_t, 256>;

inline constexpr int MaxColorEntries = 256;

class TGIFColorMap : public platform::TPersistent {
public:
    TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;
    const char* ClassName() const override { return "TGIFColorMap"; }

    virtual void ReportWarning(std::uint8_t severity, const std::string& message) = 0;
    virtual void CountUsage(TColorUsage& usage) = 0;
    virtual void RemapPixels(const TIndexMap& map) = 0;
    virtual bool SortByUsage() = 0;
    virtual void NotifyChanged() = 0;

    // From another colour table; other sources raise the conversion error.
    void Assign(const platform::TPersistent* source) override;

    int EntryCount() const { return count_; }
    int EntryCapacity() const { return capacity_; }
    bool IsSorted() const { return sorted_; }
    // Marks the entries as ordered by use (written as the sort flag).
    void SetSorted(bool value) { sorted_ = value; }
    // 3 bytes per entry: red, green, blue.
    const std::uint8_t* ColorEntries() const { return entries_.data(); }

    void ResetTable();
    void ReserveEntries(int n);
    // Entries, then zero entries up to a power of two; nothing when empty.
    void WriteEntries(platform::TStream& stream) const;
    // "Premature end of data" when fewer than n entries arrive.
    void ReadEntries(platform::TStream& stream, int n);

    int FindColor(platform::TColor color) const;
    int AppendColor(platform::TColor color);
    int AppendColorIfMissing(platform::TColor color);
    void RemoveColorAt(int index);
    platform::TColor ColorAt(int index);
    // 0 when empty, else the smallest b >= 1 with 2^b >= count.
    int TableBits() const;

    void ImportFromPalette(platform::HPALETTE palette);
    // quads: blue, green, red, reserved per entry.
    void ImportFromQuads(const std::uint8_t* quads, int n);
    void ImportFromTriples(const std::uint8_t* triples, int n);
    // The bitmap's own colour table, every entry used or not: for 1, 4 and
    // 8 bits per pixel its palette when that has 1..2^bpp entries, else the
    // 2^bpp colours its indices read as; none for deeper formats.
    void ImportFromDIBSection(const platform::TBitmap& bitmap);
    // Swaps red and blue of every entry: a table filled from colours with
    // the two exchanged is put right in one pass.
    void ExchangeRedAndBlue();
    // nullptr when the table is empty; the caller owns the palette.
    platform::UniquePalette ExportToPalette() const;

protected:
    // The shared part of SortByUsage.
    bool SortEntriesByUsage();

private:
    std::vector<std::uint8_t> entries_;
    int count_ = 0;
    int capacity_ = 0;
    bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* owner) : ownerHeader_(owner) {}
    ~TGIFGlobalColorMap() override;
    const char* ClassName() const override { return "TGIFGlobalColorMap"; }
    TGIFHeader* OwnerHeader() const { return ownerHeader_; }

    void ReportWarning(std::uint8_t severity, const std::string& message) override;
    void CountUsage(TColorUsage& usage) override;
    void RemapPixels(const TIndexMap& map) override;
    bool SortByUsage() override;
    void NotifyChanged() override;

private:
    TGIFHeader* ownerHeader_;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* owner) : ownerFrame_(owner) {}
    ~TGIFLocalColorMap() override;
    const char* ClassName() const override { return "TGIFLocalColorMap"; }
    TGIFSubImage* OwnerFrame() const { return ownerFrame_; }

    void ReportWarning(std::uint8_t severity, const std::string& message) override;
    void CountUsage(TColorUsage& usage) override;
    void RemapPixels(const TIndexMap& map) override;
    bool SortByUsage() override;
    void NotifyChanged() override;

private:
    TGIFSubImage* ownerFrame_;
};

}  // namespace gif
