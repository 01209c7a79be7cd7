#include "gif/format/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gif/colour/gif_error.h"

namespace gif {

// ---- THashTable

THashTable::THashTable() : Slots(std::make_unique<std::uint32_t[]>(kSlotCount)) { ResetSlots(); }

void THashTable::ResetSlots() { std::memset(Slots.get(), 0xFF, sizeof(std::uint32_t) * kSlotCount); }

int THashTable::FindSlot(std::uint32_t key, bool matchKey) const {
    const int start = HashSlot(key);
    int slot = start;
    for (int i = 0; i < kDoublingProbes; ++i) {
        std::uint32_t entry = Slots[slot];
        if (IsEmpty(entry) || (matchKey && (entry >> 12) == key)) return slot;
        slot = NextProbe(slot);
    }
    slot = start;
    for (int i = 0; i < kSlotCount; ++i) {
        std::uint32_t entry = Slots[slot];
        if (IsEmpty(entry) || (matchKey && (entry >> 12) == key)) return slot;
        if (++slot == kSlotCount) slot = 0;
    }
    return -1;
}

void THashTable::InsertCode(std::uint32_t key, int code) {
    int slot = FindSlot(key, false);
    if (slot >= 0) Slots[slot] = (key << 12) | (static_cast<std::uint32_t>(code) & 0xFFF);
}

int THashTable::LookupCode(std::uint32_t key) const {
    int slot = FindSlot(key, true);
    if (slot < 0 || IsEmpty(Slots[slot])) return -1;
    return static_cast<int>(Slots[slot] & 0xFFF);
}

// ---- TLZWEncoder

void TLZWEncoder::EmitCode(int code) { Emit(code); }

void TLZWEncoder::EmitClear() { Clear(); }

inline void TLZWEncoder::Emit(int code) {
    PackCode(code);
    // Grow right after the code emitted while NextFreeCode had passed the
    // ceiling, which is where a decoder grows its own.
    if (NextFreeCode > CodeCeiling || ClearPending) {
        if (ClearPending) {
            CodeSize = InitialCodeSize;
            CodeCeiling = CodeLimit(CodeSize);
            ClearPending = false;
        } else {
            ++CodeSize;
            CodeCeiling = CodeSize == 12 ? 4096 : CodeLimit(CodeSize);
        }
    }
}

inline void TLZWEncoder::Clear() {
    ClearPending = true;
    Emit(ClearMarker);
    Strings->Reset();
    NextFreeCode = static_cast<std::int16_t>(ClearMarker + 2);
}

void TLZWStringTable::FreeDeleter::operator()(void* p) const noexcept { std::free(p); }

TLZWStringTable::TLZWStringTable(int rootBits, std::int64_t pixels) {
    const std::size_t directSize = std::size_t{4096} << rootBits;
    // A quarter of the table's entries in pixels: the frame then pays for
    // the pages its strings reach many times over.
    if (pixels >= std::max<std::int64_t>(kMinDirectPixels, static_cast<std::int64_t>(directSize >> 2))) {
        Direct.reset(static_cast<std::uint16_t*>(std::calloc(directSize, sizeof(std::uint16_t))));
        if (!Direct) throw std::bad_alloc();
        Set = std::make_unique_for_overwrite<std::uint32_t[]>(4096);
    } else {
        Slots = std::make_unique<std::uint32_t[]>(std::size_t{1} << kSlotBits);
        Reset();
    }
}

void TLZWStringTable::Reset() {
    if (Slots) std::memset(Slots.get(), 0xFF, sizeof(std::uint32_t) << kSlotBits);
    for (int k = 0; k < SetCount; ++k) Direct[Set[static_cast<std::size_t>(k)]] = 0;
    SetCount = 0;
}

namespace {

// The end of the run of v that starts at p, looking no further than stop;
// eight pixels a step where the machine order allows it.
inline const std::uint8_t* RunEnd(const std::uint8_t* p, const std::uint8_t* stop, std::uint8_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * v;
        while (stop - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (const std::uint64_t diff = word ^ pattern; diff != 0) return p + (std::countr_zero(diff) >> 3);
            p += 8;
        }
    }
    while (p != stop && *p == v) ++p;
    return p;
}

// The two forms of the string table behind one interface for the loop.
class HashedStrings {
public:
    explicit HashedStrings(TLZWStringTable& table) : table_(table), slots_(table.Slots.get()) {}
    // The code of (prefix, pixel), or -1; remembers the free slot for Insert.
    int Find(int prefix, int pixel, int /*nextFree*/) {
        key_ = static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(pixel);
        std::uint32_t slot = TLZWStringTable::Home(key_);
        std::uint32_t entry;
        while ((entry = slots_[slot]) != TLZWStringTable::kEmpty) {
            if ((entry >> 12) == key_) return static_cast<int>(entry & 0xFFF);
            slot = (slot + 1) & kMask;
        }
        slot_ = slot;
        return -1;
    }
    void Insert(int code) { slots_[slot_] = key_ << 12 | static_cast<std::uint32_t>(code); }
    void Reset() { table_.Reset(); }

private:
    static constexpr std::uint32_t kMask = (1u << TLZWStringTable::kSlotBits) - 1;
    TLZWStringTable& table_;
    std::uint32_t* slots_;
    std::uint32_t key_ = 0;
    std::uint32_t slot_ = 0;
};

class DirectStrings {
public:
    DirectStrings(TLZWStringTable& table, int rootBits) : table_(table), direct_(table.Direct.get()), shift_(rootBits) {}
    // 0 is never a string's code (those start after the clear and end codes).
    int Find(int prefix, int pixel, int /*nextFree*/) {
        index_ = static_cast<std::uint32_t>(prefix) << shift_ | static_cast<std::uint32_t>(pixel);
        const int code = direct_[index_];
        return code != 0 ? code : -1;
    }
    void Insert(int code) {
        direct_[index_] = static_cast<std::uint16_t>(code);
        table_.Set[static_cast<std::size_t>(table_.SetCount++)] = index_;
    }
    void Reset() { table_.Reset(); }

private:
    TLZWStringTable& table_;
    std::uint16_t* direct_;
    int shift_;
    std::uint32_t index_ = 0;
};

}  // namespace

void TLZWEncoder::EncodePixels() {
    Strings = std::make_unique<TLZWStringTable>(RootBits, PixelsLeft);
    struct Release {
        std::unique_ptr<TLZWStringTable>& table;
        ~Release() { table.reset(); }
    } release{Strings};

    Clear();
    CurrentPixel = PixelData;
    CurrentPrefix = TakePixel();
    if (Strings->IsDirect()) {
        DirectStrings strings(*Strings, RootBits);
        EncodeRest(strings);
    } else {
        HashedStrings strings(*Strings);
        EncodeRest(strings);
    }
    Emit(CurrentPrefix);
}

// The walk of EncodePixels after the first pixel, with its state in locals:
// the output buffer is bytes and would otherwise make every member reload
// after each write.
template <typename Table>
void TLZWEncoder::EncodeRest(Table& strings) {
    TGIFWriter& out = *SubBlocks;
    const int bound = ColorBound;
    const int clear = ClearMarker;
    int prefix = CurrentPrefix;
    int nextFree = NextFreeCode;
    int size = CodeSize;
    int ceiling = CodeCeiling;
    std::uint32_t bucket = BucketBits > 0 ? BitBucket & ((1u << BucketBits) - 1) : 0;
    int bucketBits = BucketBits;

    auto pack = [&](int code) {
        bucket |= static_cast<std::uint32_t>(code) << bucketBits;
        bucketBits += size;
        while (bucketBits >= 8) {
            out.PutByte(static_cast<std::uint8_t>(bucket));
            bucket >>= 8;
            bucketBits -= 8;
        }
    };

    // Runs: the strings of one pixel repeated are remembered by length, so
    // that a run the table already holds is crossed in one step instead of
    // one lookup per pixel (drawings, empty frame areas and transparent
    // backgrounds are mostly runs). runPixel >= 0: prefix is runPixel
    // repeated runLength times. Pixel v is remembered in slot v % 32 while
    // it owns that slot; a pixel whose slot another owns goes without, until
    // the next reset. Slot entry n is read only for n <= its top, and each
    // is written before the top passes it, so the rest is left unset. Runs
    // are remembered up to 1023 pixels (a string that long takes half a
    // million pixels of one colour to build); longer ones go on pixel by
    // pixel. The memo then stays at 64 KB, which the allocators hand out
    // from their heaps instead of mapping fresh pages for every frame.
    constexpr int kRunSlots = 32;
    constexpr std::size_t kRunSpan = 1024;
    auto runCodes = std::make_unique_for_overwrite<std::uint16_t[]>(kRunSlots * kRunSpan);
    int runTop[kRunSlots];
    int runOwner[kRunSlots];
    int runPixel = -1, runLength = 0;
    // Slot of pixel v, claimed when free; -1 when another pixel holds it.
    auto runSlot = [&](int v) {
        const int slot = v & (kRunSlots - 1);
        if (runOwner[slot] == v) return slot;
        if (runOwner[slot] >= 0) return -1;
        runOwner[slot] = v;
        runTop[slot] = 1;
        runCodes[static_cast<std::size_t>(slot) * kRunSpan + 1] = static_cast<std::uint16_t>(v);
        return slot;
    };
    auto resetRuns = [&] {
        for (int v = 0; v < kRunSlots; ++v) runOwner[v] = -1;
    };
    resetRuns();
    // The first pixel is the prefix already (one pixel long).
    runPixel = prefix;
    runLength = 1;
    int runAt = runSlot(prefix);

    const std::uint8_t* p = CurrentPixel;
    std::int64_t count = PixelsLeft - 1;
    for (;;) {
        const std::uint8_t* const end = p + count;
        while (p != end) {
            if (*p == runPixel && runAt >= 0 && runLength < runTop[runAt]) {
                const int reach = runTop[runAt] - runLength;
                const std::uint8_t* const stop = end - p > reach ? p + reach : end;
                const std::uint8_t* const q = RunEnd(p + 1, stop, static_cast<std::uint8_t>(runPixel));
                runLength += static_cast<int>(q - p);
                prefix = runCodes[static_cast<std::size_t>(runAt) * kRunSpan + static_cast<std::size_t>(runLength)];
                p = q;
                continue;
            }
            const int pixel = *p++;
            if (pixel >= bound) RaiseGifError(gifmsg::ColorNotInTable);
            const int code = strings.Find(prefix, pixel, nextFree);
            if (code >= 0) {
                prefix = code;
                if (pixel == runPixel)
                    ++runLength;
                else
                    runPixel = -1;
                continue;
            }
            pack(prefix);
            // Grow right after the code emitted while nextFree had passed the
            // ceiling, which is where a decoder grows its own.
            if (nextFree > ceiling) {
                ++size;
                ceiling = size == 12 ? 4096 : (1 << size) - 1;
            }
            // Code 4095 is never assigned: the table is reset once 4094 has been.
            if (nextFree < 4095) {
                strings.Insert(nextFree);
                // The longest run of a pixel is the one just extended, so the
                // new string is next after the slot's top when the slot has
                // followed this pixel since the reset.
                if (pixel == runPixel && runAt >= 0 && runTop[runAt] == runLength &&
                    static_cast<std::size_t>(runLength) + 1 < kRunSpan) {
                    runCodes[static_cast<std::size_t>(runAt) * kRunSpan + static_cast<std::size_t>(runLength) + 1] =
                        static_cast<std::uint16_t>(nextFree);
                    runTop[runAt] = runLength + 1;
                }
                ++nextFree;
            } else {
                pack(clear);
                size = InitialCodeSize;
                ceiling = (1 << size) - 1;
                strings.Reset();
                nextFree = clear + 2;
                resetRuns();
            }
            prefix = pixel;
            runPixel = pixel;
            runLength = 1;
            runAt = runSlot(pixel);
        }
        if (!NextSpan(p, count)) break;
    }

    CurrentPixel = p;
    PixelsLeft = 0;
    CurrentPrefix = static_cast<std::int16_t>(prefix);
    NextFreeCode = static_cast<std::int16_t>(nextFree);
    CodeSize = size;
    CodeCeiling = static_cast<std::int16_t>(ceiling);
    BitBucket = bucket;
    BucketBits = bucketBits;
}

}  // namespace gif
