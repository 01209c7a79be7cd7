// The LZW frame encoder and its string table.
#pragma once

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
// that yields the same codes as the 8009-slot THashTable, faster.
// For large frames it is a direct table indexed by (prefix, pixel), 0 where
// there is no string (up to 2 MB at 8 bits per pixel); a reset clears only
// the entries set since the last one, so a reset costs its strings, not the
// table. Otherwise it is linear probing over 8192 slots with a
// multiplicative hash; the encoder holds at most 4094 strings, so a probe
// always meets an empty slot. Small frames take the hashed form because the
// direct table would cost them more in page faults than it saves in
// lookups; both give the same codes.
class TLZWStringTable {
public:
    static constexpr std::int64_t kMinDirectPixels = std::int64_t{1} << 16;
    static constexpr int kSlotBits = 13;
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    TLZWStringTable(int rootBits, std::int64_t pixels);
    bool IsDirect() const { return Direct != nullptr; }
    void Reset();
    static std::uint32_t Home(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

    struct FreeDeleter {
        void operator()(void* p) const noexcept;
    };
    // Direct form: (prefix << rootBits | pixel) -> code, 0 when none. Taken
    // zeroed from the allocator, so pages that no string reaches are never
    // touched. Set holds the entries written since the last reset.
    std::unique_ptr<std::uint16_t[], FreeDeleter> Direct;
    std::unique_ptr<std::uint32_t[]> Set;
    int SetCount = 0;
    // Hashed form: entries (key << 12) | code, kEmpty when free.
    std::unique_ptr<std::uint32_t[]> Slots;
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
    template <typename Table>
    void EncodeRest(Table& strings);
};

}  // namespace gif
