#include "gif/format/lzw_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- TLZWStringTable

TLZWStringTable::TLZWStringTable() : Block(std::make_unique_for_overwrite<TBlock>()) {
    // Multiplicative: pixels next to each other in value land far apart.
    for (std::uint32_t v = 0; v < 256; ++v) Block->Spread[v] = (v * 0x9E3779B1u) >> (32 - kBucketBits);
    Reset();
}

void TLZWStringTable::Reset() { std::fill_n(Block->Buckets, kBuckets, ~std::uint64_t{0}); }

TLZWStringTable::TFound TLZWStringTable::Find(int prefix, int pixel) {
    const std::uint32_t key = EntryOf(prefix, pixel, 0);
    for (std::uint32_t b = Home(prefix, pixel);; b = (b + 1) & (kBuckets - 1)) {
        std::uint64_t& bucket = Block->Buckets[b];
        for (const std::uint32_t entry :
             {static_cast<std::uint32_t>(bucket), static_cast<std::uint32_t>(bucket >> 32)}) {
            if ((entry ^ key) < 4096) return {static_cast<int>(entry ^ key), nullptr};
            if (entry == kEmpty) return {-1, &bucket};
        }
    }
}

namespace {

#if defined(__GNUC__)
#define SCRIBBET_LZW_INLINE __attribute__((always_inline))
#else
#define SCRIBBET_LZW_INLINE
#endif

// c ? a : b. The loop's selections depend on whether a string was found,
// which on a dithered picture is a coin toss: as branches they were
// mispredicted about every other pixel.
template <typename T>
inline T Pick(std::uint32_t c, T a, T b) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("testl %[c], %[c]\n\tcmovne %[a], %[r]" : [r] "+r"(b) : [a] "r"(a), [c] "r"(c) : "cc");
    return b;
#else
    return c ? a : b;
#endif
}

// x when it is a code (below 4096), else r; as Pick.
inline std::uint32_t CodeOr(std::uint32_t x, std::uint32_t r) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("cmpl $4096, %[x]\n\tcmovb %[x], %[r]" : [r] "+r"(r) : [x] "r"(x) : "cc");
    return r;
#else
    return x < 4096 ? x : r;
#endif
}

inline std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The end of the run of v that starts at p, looking no further than stop;
// eight pixels a step where the machine order allows it.
inline const std::uint8_t* RunEnd(const std::uint8_t* p, const std::uint8_t* stop, std::uint8_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * v;
        while (stop - p >= 8) {
            if (const std::uint64_t diff = Load8(p) ^ pattern; diff != 0) return p + (std::countr_zero(diff) >> 3);
            p += 8;
        }
    }
    while (p != stop && *p == v) ++p;
    return p;
}

// The first j in [p, stop) where j[-1] .. j[7] are one value, else none.
// Reads p[-1] .. stop[30].
inline const std::uint8_t* FindRun(const std::uint8_t* p, const std::uint8_t* stop, const std::uint8_t* none) {
#if defined(__SSE2__)
    // Bit k of a mask: pixel k repeats pixel k - 1.
    auto repeats = [](const std::uint8_t* at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
    };
    if (p < stop) {
        std::uint32_t low = repeats(p);
        for (; p < stop; p += 16) {
            const std::uint32_t high = repeats(p + 16);
            std::uint32_t eight = low | high << 16;
            eight &= eight >> 1;
            eight &= eight >> 2;
            eight &= eight >> 4;
            if (eight & 0xFFFF) {
                const std::uint8_t* const at = p + std::countr_zero(eight & 0xFFFF);
                return at < stop ? at : none;
            }
            low = high;
        }
    }
#else
    for (; p < stop; ++p)
        if (Load8(p) == Load8(p - 1)) return p;
#endif
    return none;
}

// The first pixel in [p, end) not below bound, else end. The maximum of a
// block vectorises; only a block holding such a pixel is searched.
inline const std::uint8_t* FirstOutside(const std::uint8_t* p, const std::uint8_t* end, int bound) {
    if (bound > 0xFF) return end;
    while (end - p >= 64) {
        std::uint8_t top = 0;
        for (int i = 0; i < 64; ++i) top = std::max(top, p[i]);
        if (top >= bound) break;
        p += 64;
    }
    while (p != end && *p < bound) ++p;
    return p;
}

// The encoder's scratch, one allocation per frame, below the size at which
// the allocators map fresh pages.
struct TLZWScratch {
    // Codes wait here while their size holds and are packed in one pass.
    static constexpr int kCodes = 8192;
    std::uint16_t Codes[kCodes];
    // Room for kCodes packed at 12 bits, plus the slack of the last store.
    std::uint8_t Stage[kCodes * 12 / 8 + 16];
    // Where a code sits in its pixel's run slot (below): a guess, checked
    // against the slot on use, so a reset leaves it as it is.
    std::uint16_t RunPlace[4096];
    // Runs: the strings of one pixel repeated are remembered by length, so
    // that a run the table already holds is crossed in one step instead of
    // one lookup per pixel (drawings, empty frame areas and transparent
    // backgrounds are mostly runs). Pixel v is remembered in slot v % 32
    // while it owns that slot; a pixel whose slot another owns goes without,
    // until the next reset. Slot entry n is read only for n <= its top, and
    // each is written before the top passes it. Runs are remembered up to
    // 1023 pixels (a string that long takes half a million pixels of one
    // colour to build); longer ones go on pixel by pixel. Last, so that a
    // write past the last slot is a write past the allocation.
    static constexpr int kRunSlots = 32;
    static constexpr int kRunSpan = 1024;
    std::uint16_t RunCodes[kRunSlots * kRunSpan];
};

// The search past a full home bucket, out of the loop: the code of
// (prefix, pixel), or -1 after adding entry for it.
[[gnu::noinline]] int SearchOn(TLZWStringTable& strings, std::uint32_t prefix, std::uint32_t pixel,
                               std::uint32_t entry) {
    const TLZWStringTable::TFound found = strings.Find(static_cast<int>(prefix), static_cast<int>(pixel));
    if (found.Code < 0) TLZWStringTable::Add(*found.Room, entry);
    return found.Code;
}

// Where a stretch of the loop leaves off.
struct TStretchEnd {
    std::uint32_t Prefix, NextFree;
    std::uint16_t* Put;
};

// Encodes [q, stop), a stretch in which no pixel grows the code size or
// resets the table, without a branch that depends on the table (but the
// rare one for a full home bucket). Codes go to put. Out of line, with few
// values live, so that they all stay in registers.
[[gnu::noinline]] TStretchEnd EncodeStretch(TLZWStringTable& strings, const std::uint8_t* q,
                                            const std::uint8_t* const stop, std::uint32_t prefix,
                                            std::uint32_t nextFree, std::uint16_t* put) {
    TLZWStringTable::TBlock& block = *strings.Block;
    std::uint64_t* const buckets = block.Buckets;
    std::uint64_t* const sink = buckets + TLZWStringTable::kBuckets;
    const std::uint32_t* const spread = block.Spread;
    auto step = [&]() SCRIBBET_LZW_INLINE {
        const std::uint32_t pixel = *q;
        const std::uint32_t key = TLZWStringTable::EntryOf(static_cast<int>(prefix), static_cast<int>(pixel), 0);
        const std::uint32_t at = prefix ^ spread[pixel];
        const std::uint64_t bucket = buckets[at];
        // The store's address apart from the load's, which then needs no
        // address computed on the loop's critical path.
        std::uint32_t storeAt = at;
#if defined(__GNUC__)
        asm("" : "+r"(storeAt));
#endif
        std::uint64_t* home = buckets + storeAt;
        const std::uint32_t newer = static_cast<std::uint32_t>(bucket);
        const std::uint32_t older = static_cast<std::uint32_t>(bucket >> 32);
        // At most one entry holds the key. Absent, the string ends and the
        // pixel starts the next; a string's code is above every pixel.
        std::uint32_t next = CodeOr(older ^ key, CodeOr(newer ^ key, pixel));
        // A full home bucket without the key: the search goes on. Laundered
        // so that the two halves stay one branch.
        std::uint32_t added = next == pixel;
        std::uint32_t lost = added;
        std::uint32_t full = older != TLZWStringTable::kEmpty;
#if defined(__GNUC__)
        asm("" : "+r"(lost), "+r"(full));
#endif
        if (lost & full) [[unlikely]] {
            const int code = SearchOn(strings, prefix, pixel, key | nextFree);
            next = code >= 0 ? static_cast<std::uint32_t>(code) : pixel;
            added = code < 0;
            home = sink;
        }
        *put = static_cast<std::uint16_t>(prefix);
        put += added;
        *Pick(added, home, sink) = bucket << 32 | key | nextFree;
        nextFree += added;
        prefix = next;
    };
#if defined(__GNUC__)
    constexpr int kAhead = 4;
    // The bucket a string starting kAhead pixels on would look in first.
    for (; stop - q > kAhead + 1; ++q) {
        __builtin_prefetch(buckets + (q[kAhead] ^ spread[q[kAhead + 1]]));
        step();
    }
#endif
    for (; q != stop; ++q) step();
    return {prefix, nextFree, put};
}

}  // namespace

void TLZWEncoder::EncodePixels() {
    Strings = std::make_unique<TLZWStringTable>();
    struct Release {
        std::unique_ptr<TLZWStringTable>& table;
        ~Release() { table.reset(); }
    } release{Strings};

    Clear();
    CurrentPixel = PixelData;
    CurrentPrefix = TakePixel();
    EncodeRest();
    Emit(CurrentPrefix);
}

// The walk of EncodePixels after the first pixel, with its state in locals:
// the output buffer is bytes and would otherwise make every member reload
// after each write.
void TLZWEncoder::EncodeRest() {
    using TScratch = TLZWScratch;
    TLZWStringTable& strings = *Strings;
    auto scratch = std::make_unique_for_overwrite<TScratch>();
    std::uint16_t* const codes = scratch->Codes;
    std::uint16_t* const runPlace = scratch->RunPlace;
    std::fill_n(runPlace, 4096, std::uint16_t{0});
    TGIFWriter& out = *SubBlocks;
    const int clear = ClearMarker;
    int prefix = CurrentPrefix;
    int nextFree = NextFreeCode;
    int size = CodeSize;
    int ceiling = CodeCeiling;
    std::uint64_t bucket = BucketBits > 0 ? BitBucket & ((1u << BucketBits) - 1) : 0;
    int bucketBits = BucketBits;
    int pending = 0;

    // Packs the waiting codes, all of the current size, for the writer; the
    // bucket keeps fewer than 8 bits. Four codes (48 bits at most) join the
    // bucket at a time, which stores eight bytes and moves on by its whole
    // bytes, without a branch.
    auto flush = [&] {
        std::uint8_t* put = scratch->Stage;
        const int k4 = pending & ~3;
        auto add = [&](std::uint64_t bits, int count) {
            bucket |= bits << bucketBits;
            bucketBits += count;
            StorePackedBytes(put, bucket);
            put += bucketBits >> 3;
            bucket >>= bucketBits & ~7;
            bucketBits &= 7;
        };
        for (int k = 0; k < k4; k += 4) {
            const std::uint64_t group = std::uint64_t{codes[k]} | std::uint64_t{codes[k + 1]} << size |
                                        std::uint64_t{codes[k + 2]} << 2 * size |
                                        std::uint64_t{codes[k + 3]} << 3 * size;
            add(group, 4 * size);
        }
        for (int k = k4; k < pending; ++k) add(codes[k], size);
        pending = 0;
        if (put != scratch->Stage) out.Write(scratch->Stage, put - scratch->Stage);
    };
    auto emit = [&](int code) {
        codes[pending++] = static_cast<std::uint16_t>(code);
        if (pending == TScratch::kCodes) flush();
    };

    int runTop[TScratch::kRunSlots];
    int runOwner[TScratch::kRunSlots];
    auto resetRuns = [&] { std::fill_n(runOwner, TScratch::kRunSlots, -1); };
    resetRuns();

    // A string the table does not hold: out goes its prefix, then the code
    // size grows or the table is reset. Answers whether the string was added.
    auto miss = [&](int pre, int pixel, std::uint64_t* room) {
        emit(pre);
        // Grow right after the code emitted while nextFree had passed the
        // ceiling, which is where a decoder grows its own.
        if (nextFree > ceiling) {
            flush();
            ++size;
            ceiling = size == 12 ? 4096 : (1 << size) - 1;
        }
        // Code 4095 is never assigned: the table is reset once 4094 has been.
        if (nextFree < 4095) {
            TLZWStringTable::Add(*room, TLZWStringTable::EntryOf(pre, pixel, nextFree++));
            return true;
        }
        emit(clear);
        flush();
        size = InitialCodeSize;
        ceiling = (1 << size) - 1;
        strings.Reset();
        nextFree = clear + 2;
        resetRuns();
        return false;
    };

    const std::uint8_t* p = CurrentPixel;
    // The first span starts with the pixel already taken.
    const std::uint8_t* spanStart = p - 1;
    std::int64_t count = PixelsLeft - 1;
    for (;;) {
        const std::uint8_t* const spanEnd = p + count;
        // Checked before encoding; the codes before the pixel go out as they
        // would have had it been met on the way.
        const std::uint8_t* const end = FirstOutside(p, spanEnd, ColorBound);
        // From first on, a pixel's predecessor lies in this span; FindRun
        // looks below scanStop, so that its reads stay in it too.
        const std::uint8_t* const first = spanStart + 1;
        const std::uint8_t* const scanStop = end - std::min<std::ptrdiff_t>(end - first, 32);
        const std::uint8_t* nextRun = nullptr;
        const std::uint8_t* q = p;
        while (q != end) {
            if (nextRun < q) nextRun = FindRun(std::max(q, first), scanStop, end);
            // Up to the next run, pixels go through the loop below without a
            // branch that depends on the table. Each adds at most one string,
            // so none in this stretch grows the code size or resets.
            if (pending > TScratch::kCodes - 4096) flush();
            const std::ptrdiff_t room = std::min<std::ptrdiff_t>(nextRun - q, std::min(ceiling, 4094) + 1 - nextFree);
            if (room > 0) {
                const TStretchEnd stretch = EncodeStretch(strings, q, q + room, static_cast<std::uint32_t>(prefix),
                                                          static_cast<std::uint32_t>(nextFree), codes + pending);
                q += room;
                prefix = static_cast<int>(stretch.Prefix);
                nextFree = static_cast<int>(stretch.NextFree);
                pending = static_cast<int>(stretch.Put - codes);
                continue;
            }
            if (q == nextRun) {
                // A run of v: what the memo holds of it is crossed in one step.
                const std::uint8_t v = q[-1];
                const int slot = v & (TScratch::kRunSlots - 1);
                std::uint16_t* const memo = scratch->RunCodes + slot * TScratch::kRunSpan;
                auto claim = [&] {
                    if (runOwner[slot] < 0) {
                        runOwner[slot] = v;
                        runTop[slot] = 1;
                        memo[1] = v;
                        runPlace[v] = 1;
                    }
                    return runOwner[slot] == v;
                };
                bool owned = claim();
                // prefix is v repeated length times; 0 when not known.
                int length = 0;
                if (owned) {
                    const int at = runPlace[prefix];
                    if (at >= 1 && at <= runTop[slot] && memo[at] == prefix) length = at;
                }
                while (q != end && *q == v) {
                    if (length > 0 && owned && length < runTop[slot]) {
                        const int reach = runTop[slot] - length;
                        const std::uint8_t* const r = RunEnd(q, end - q > reach ? q + reach : end, v);
                        length += static_cast<int>(r - q);
                        prefix = memo[length];
                        q = r;
                        continue;
                    }
                    const TLZWStringTable::TFound found = strings.Find(prefix, v);
                    ++q;
                    if (found.Code >= 0) {
                        prefix = found.Code;
                        if (length > 0 && ++length == runTop[slot] + 1 && owned && length < TScratch::kRunSpan) {
                            memo[length] = static_cast<std::uint16_t>(prefix);
                            runPlace[prefix] = static_cast<std::uint16_t>(length);
                            runTop[slot] = length;
                        }
                        continue;
                    }
                    const int code = nextFree;
                    if (miss(prefix, v, found.Room)) {
                        if (length > 0 && owned && length == runTop[slot] && length + 1 < TScratch::kRunSpan) {
                            memo[length + 1] = static_cast<std::uint16_t>(code);
                            runPlace[code] = static_cast<std::uint16_t>(length + 1);
                            runTop[slot] = length + 1;
                        }
                    } else {
                        owned = claim();
                    }
                    prefix = v;
                    length = 1;
                }
                continue;
            }
            // The pixel that grows the code size or resets the table.
            const int pixel = *q++;
            const TLZWStringTable::TFound found = strings.Find(prefix, pixel);
            if (found.Code >= 0) {
                prefix = found.Code;
                continue;
            }
            miss(prefix, pixel, found.Room);
            prefix = pixel;
        }
        p = end;
        if (end != spanEnd) {
            flush();
            RaiseGifError(gifmsg::ColorNotInTable);
        }
        if (!NextSpan(p, count)) break;
        spanStart = p;
    }

    flush();
    CurrentPixel = p;
    PixelsLeft = 0;
    CurrentPrefix = static_cast<std::int16_t>(prefix);
    NextFreeCode = static_cast<std::int16_t>(nextFree);
    CodeSize = size;
    CodeCeiling = static_cast<std::int16_t>(ceiling);
    BitBucket = static_cast<std::uint32_t>(bucket);
    BucketBits = bucketBits;
}

}  // namespace gif
