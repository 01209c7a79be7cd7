// The LZW frame encoder and its string table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gif/format/gif_encoder.h"
#include "platform/object.h"

namespace gif {

// Open-addressing table of (prefix code, pixel) -> code. An entry holds
// (key << 12) | code; an entry whose top 20 bits are all 1 is empty.
class THashTable : public platform::TObject {
public:
    static constexpr int kSlotCount = 8009;
    // The doubling probe visits at most this many different slots (0 and the
    // cycle of 4004 it leads into).
    static constexpr int kDoublingProbes = 4005;

    THashTable();
    const char* ClassName() const override { return "THashTable"; }

    void ResetSlots();
    // The doubling probe covers only half the slots. Should all of them be
    // taken, the search goes on slot by slot from the start slot (lookups
    // follow the same path), so no string is lost and every search ends: at
    // most 8009 slots are visited. Only a table with all 8009 slots taken
    // drops a further insert; the encoder holds at most 4089 strings.
    void InsertCode(std::uint32_t key, int code);
    int LookupCode(std::uint32_t key) const;  // -1 when absent

    static int HashSlot(std::uint32_t key) { return static_cast<int>((key ^ (key >> 4)) % kSlotCount); }
    static int NextProbe(int slot) {
        int next = slot != 0 ? 2 * slot - kSlotCount : -1;
        return next < 0 ? next + kSlotCount : next;
    }

    std::unique_ptr<std::uint32_t[]> Slots;

private:
    static bool IsEmpty(std::uint32_t entry) { return (entry >> 12) == 0xFFFFFu; }
    // Along the probe path of key: the first empty slot, or (when matchKey)
    // the first slot holding key; -1 when the path has neither.
    int FindSlot(std::uint32_t key, bool matchKey) const;
};

// The LZW encoder's string table: an exact map (prefix code, pixel) -> code
// that yields the same codes as the 8009-slot THashTable, built for a loop
// without data-dependent branches. 8192 buckets of two entries, each
// (key << 12) | code with key = prefix << 8 | pixel, kEmpty when free; a
// bucket is one 64-bit word, newest entry in the low half, so adding to a
// bucket with room is one store of (bucket << 32) | entry. The home bucket
// is prefix ^ Spread[pixel], one xor on the loop's critical path; a key
// whose home bucket is full goes to the first bucket with room after it
// (wrapping), and a search goes the same way until the key or a free entry.
// The encoder holds at most 4094 strings, so a search always ends. At 64 KB
// the table stays in the first two cache levels, where a table indexed by
// (prefix, pixel) spread its strings over 2 MB.
class TLZWStringTable {
public:
    static constexpr int kBucketBits = 13;
    static constexpr std::uint32_t kBuckets = 1u << kBucketBits;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct TFound {
        int Code;             // -1 when absent
        std::uint64_t* Room;  // then: the bucket the string goes to
    };

    TLZWStringTable();
    void Reset();
    std::uint32_t Home(int prefix, int pixel) const {
        return static_cast<std::uint32_t>(prefix) ^ Block->Spread[static_cast<std::size_t>(pixel)];
    }
    static std::uint32_t EntryOf(int prefix, int pixel, int code) {
        return (static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(pixel)) << 12 |
               static_cast<std::uint32_t>(code);
    }
    static void Add(std::uint64_t& bucket, std::uint32_t entry) { bucket = bucket << 32 | entry; }
    TFound Find(int prefix, int pixel);

    // The spread of each pixel value beside the buckets, so that the loop
    // reaches both from one register. The last bucket takes the writes the
    // loop makes for strings it found, so that it stores without a branch.
    struct TBlock {
        std::uint32_t Spread[256];
        std::uint64_t Buckets[kBuckets + 1];
    };
    std::unique_ptr<TBlock> Block;
};

class TLZWEncoder final : public TGIFEncoder {
public:
    const char* ClassName() const override { return "TLZWEncoder"; }

    void EmitCode(int code) override;
    void EmitClear() override;

    std::int16_t CurrentPrefix = 0;
    std::int16_t NextFreeCode = 0;
    std::unique_ptr<TLZWStringTable> Strings;

protected:
    void EncodePixels() override;

private:
    void Emit(int code);
    void Clear();
    void EncodeRest();
};

}  // namespace gif
