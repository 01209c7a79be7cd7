#include "gif/format/rle_encoder.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <cstring>

#include "gif/colour/gif_error.h"

namespace gif {

std::int64_t TRLEEncoder::IntegerSqrt(std::int64_t x) {
    if (x < 2) return x;
    std::int64_t r = 1;
    for (std::int64_t v = x; v > 0; v /= 4) r *= 2;
    // Newton's step from above; it settles on the floor or one above it.
    for (;;) {
        std::int64_t v = (x / r + r) / 2;
        if (v == r || v == r + 1) return r;
        r = v;
    }
}

std::int64_t TRLEEncoder::TriangleCount(std::int64_t count, std::int64_t n) {
    std::int64_t cost = 0;
    const std::int64_t per = n * (n + 1) / 2;
    if (per <= 0) return count;
    if (count >= per) {
        cost += (count / per) * n;
        count %= per;
    }
    if (count > 0 && count <= 64) {
        // Short runs are the common case; no square root needed.
        std::int64_t k = 1;
        while (k * (k + 1) < 2 * count) ++k;
        cost += k;
    } else if (count > 0) {
        std::int64_t k = IntegerSqrt(count);
        while (k * (k + 1) >= 2 * count) --k;
        while (k * (k + 1) < 2 * count) ++k;
        cost += k;
    }
    return cost;
}

void TRLEEncoder::EmitClear() {
    BeginStage();
    Restart();
    EndStage();
}

void TRLEEncoder::BeginStage() {
    StagePut = Stage;
    Bucket = BucketBits > 0 ? BitBucket & ((1u << BucketBits) - 1) : 0;
    BucketFill = BucketBits;
}

void TRLEEncoder::EndStage() {
    while (BucketFill >= 8) {
        *StagePut++ = static_cast<std::uint8_t>(Bucket);
        Bucket >>= 8;
        BucketFill -= 8;
    }
    DrainStage();
    BitBucket = static_cast<std::uint32_t>(Bucket);
    BucketBits = BucketFill;
}

void TRLEEncoder::DrainStage() {
    std::uint8_t* const at = StagePut;
    StagePut = Stage;
    if (at != Stage) SubBlocks->Write(Stage, at - Stage);
}

void TRLEEncoder::Pack(int code) {
    Bucket |= static_cast<std::uint64_t>(code) << BucketFill;
    BucketFill += CodeSize;
    if (BucketFill >= 32) {
        StoreWord(StagePut, Bucket);
        StagePut += 4;
        Bucket >>= 32;
        BucketFill -= 32;
        if (StagePut >= Stage + kStageSize) DrainStage();
    }
}

void TRLEEncoder::Restart() {
    BumpLimit = BumpInit;
    ClearLimit = ClearInit;
    CodesOut = 0;
    TableMax = 0;
    ClearPending = true;
    Pack(ClearMarker);
    CodeSize = InitialCodeSize;
}

// A code that is not a clear: the decoder adds an entry for it (except the
// first after a clear), so the code size follows its table.
// Inlined into the run loops: it runs once per code.
[[gnu::always_inline]] inline void TRLEEncoder::Plain(int code) {
    ClearPending = false;
    Pack(code);
    ++CodesOut;
    if (CodesOut >= BumpLimit) {
        ++CodeSize;
        BumpLimit += 1 << (CodeSize - 1);
    }
    if (CodesOut >= ClearLimit) Restart();
}

void TRLEEncoder::RestoreClearLimit() {
    ClearLimit = ClearInit;
    if (CodesOut >= ClearLimit) Restart();
}

namespace {

// How many bytes from p (before end) equal value; p itself does.
inline std::size_t RunLength(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t value) {
    const std::uint8_t* q = p + 1;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * value;
        while (end - q >= 8) {
            std::uint64_t word;
            std::memcpy(&word, q, 8);
            if (const std::uint64_t diff = word ^ pattern) return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(diff) / 8);
            q += 8;
        }
    }
    while (q != end && *q == value) ++q;
    return static_cast<std::size_t>(q - p);
}

}  // namespace

void TRLEEncoder::EncodePixels() {
    BumpInit = ClearMarker - 1;
    ClearInit = RootBits <= 3 ? 9 : ClearMarker - 2;
    MaxRunCodes = 4095 - FirstFreeCode;
    BeginStage();
    Restart();
    CurrentPixel = PixelData;
    RunPixel = -1;
    std::int64_t run = 0;

    // Pixels whose runs need no run codes (FlushRun would send them one by
    // one) go out from locals, a copy of the state; other runs go through
    // FlushRun on the members.
    const int bound = ColorBound;
    std::uint8_t* put = nullptr;
    std::uint64_t bucket = 0;
    int bucketBits = 0, size = 0, codesOut = 0, bumpLimit = 0, clearLimit = 0, tableMax = 0, tablePixel = 0;
    // The value whose runs the table holds, or -1: one compare per pixel.
    int specialPixel = -1;
    // The code count at which the code size grows or a clear is due.
    int nextLimit = 0;
    bool clearPending = false;
    auto load = [&] {
        put = StagePut;
        bucket = Bucket;
        bucketBits = BucketFill;
        size = CodeSize;
        codesOut = CodesOut;
        bumpLimit = BumpLimit;
        clearLimit = ClearLimit;
        nextLimit = std::min(bumpLimit, clearLimit);
        tableMax = TableMax;
        tablePixel = TablePixel;
        specialPixel = tableMax >= 2 ? tablePixel : -1;
        clearPending = ClearPending;
    };
    auto save = [&] {
        StagePut = put;
        Bucket = bucket;
        BucketFill = bucketBits;
        CodeSize = size;
        CodesOut = codesOut;
        BumpLimit = bumpLimit;
        ClearLimit = clearLimit;
        TableMax = tableMax;
        TablePixel = tablePixel;
        ClearPending = clearPending;
    };
    auto pack = [&](int code) {
        bucket |= static_cast<std::uint64_t>(code) << bucketBits;
        bucketBits += size;
        if (bucketBits >= 32) {
            StoreWord(put, bucket);
            put += 4;
            bucket >>= 32;
            bucketBits -= 32;
            if (put >= Stage + kStageSize) {
                StagePut = put;
                DrainStage();
                put = StagePut;
            }
        }
    };
    // Plain on the local copy.
    auto plain = [&](int code) {
        clearPending = false;
        pack(code);
        if (++codesOut < nextLimit) return;
        if (codesOut >= bumpLimit) {
            ++size;
            bumpLimit += 1 << (size - 1);
        }
        if (codesOut >= clearLimit) {
            bumpLimit = BumpInit;
            clearLimit = ClearInit;
            codesOut = 0;
            tableMax = 0;
            specialPixel = -1;
            clearPending = true;
            pack(ClearMarker);
            size = InitialCodeSize;
        }
        nextLimit = std::min(bumpLimit, clearLimit);
    };
    int runPixel = RunPixel;
    bool inLocals = true;
    auto flush = [&](std::int64_t count) {
        if (count == 1) {
            plain(runPixel);
            return;
        }
        save();
        RunPixel = runPixel;
        inLocals = false;
        FlushRun(count);
        load();
        inLocals = true;
    };
    load();

    const std::uint8_t* p = CurrentPixel;
    std::int64_t count = PixelsLeft;
    int last = -1;  // the pixel before p when it has been sent
    // Bytes packed before an error still reach the target.
    try {
        // Frames with a full table need no colour check: one value fewer
        // to keep per pixel. Others are scanned first and checked pixel by
        // pixel only when a value out of range is there to be found.
        const std::int64_t total = static_cast<std::int64_t>(FrameWidth) * FrameHeight;
        const bool check = bound < 256 && *std::max_element(PixelData, PixelData + total) >= bound;
        auto encode = [&](auto checked) {
            for (;;) {
                const std::uint8_t* const end = p + count;
                // A run still open at the end of the previous row goes on here.
                if (run > 0) {
                    if (p != end && *p == runPixel) {
                        const std::size_t same = RunLength(p, end, runPixel);
                        p += same;
                        run += static_cast<std::int64_t>(same);
                    }
                    if (p != end) {
                        flush(run);
                        run = 0;
                        last = runPixel;
                    }
                }
                while (p != end) {
                    // A run of at most 4 pixels goes out one by one unless a clear
                    // code is pending or the table holds runs of its value: that is
                    // FlushRun's own choice. Decided at the run's first pixel, so
                    // the lookahead must stay inside the row.
                    // Eight bytes at once where the row has them: byte i of
                    // diff is zero when pixel i equals pixel i - 1.
                    if constexpr (std::endian::native == std::endian::little) {
                        while (end - p >= 8) {
                            std::uint64_t word;
                            std::memcpy(&word, p, 8);
                            const int v = static_cast<std::uint8_t>(word);
                            if (checked && v >= bound) RaiseGifError(encmsg::ColorNotInTable);
                            const std::uint64_t diff = word ^ (word << 8);
                            const bool next = (diff & 0xFF00) == 0;
                            const bool longRun = (diff & 0xFFFFFFFF00ull) == 0;
                            const bool special = clearPending | (specialPixel == v);
                            if (((v != last) & next & special) | longRun) break;
                            plain(v);
                            last = v;
                            ++p;
                        }
                    }
                    while (end - p >= 5) {
                        const int v = *p;
                        if (checked && v >= bound) RaiseGifError(encmsg::ColorNotInTable);
                        const bool next = p[1] == v;
                        const bool longRun = next & (p[2] == v) & (p[3] == v) & (p[4] == v);
                        const bool special = clearPending | (specialPixel == v);
                        if (((v != last) & next & special) | longRun) break;
                        plain(v);
                        last = v;
                        ++p;
                    }
                    // The rest of a short run begun above.
                    while (p != end && *p == last) {
                        plain(last);
                        ++p;
                    }
                    if (p == end) break;
                    // One run through FlushRun; at the end of the row it stays open.
                    const std::uint8_t pixel = *p;
                    if (checked && pixel >= bound) RaiseGifError(encmsg::ColorNotInTable);
                    const std::size_t same = RunLength(p, end, pixel);
                    p += same;
                    runPixel = pixel;
                    run = static_cast<std::int64_t>(same);
                    if (p == end) break;
                    flush(run);
                    run = 0;
                    last = pixel;
                }
                if (!NextSpan(p, count)) break;
            }
        };
        if (check)
            encode(std::true_type{});
        else
            encode(std::false_type{});
    } catch (...) {
        if (inLocals) save();
        EndStage();
        throw;
    }
    save();
    RunPixel = runPixel;
    CurrentPixel = p;
    PixelsLeft = 0;
    if (run > 0) FlushRun(run);
    EndStage();
}

void TRLEEncoder::FlushRun(std::int64_t count) {
    if (count == 1)
        Plain(RunPixel);
    else if (ClearPending)
        FlushAfterClear(count);
    else if (TableMax < 2 || TablePixel != RunPixel)
        EmitClearOrRepeat(count);
    else
        EmitRunWithCodes(count);
}

void TRLEEncoder::FlushAfterClear(std::int64_t count) {
    UnlimitClear();
    TablePixel = RunPixel;
    std::int64_t k = 1;
    while (count > 0) {
        if (k == 1) {
            TableMax = 1;
            Plain(RunPixel);
            count -= 1;
        } else if (count >= k) {
            TableMax = static_cast<std::int32_t>(k);
            Plain(static_cast<int>(FirstFreeCode + k - 2));
            count -= k;
        } else if (count == 1) {
            TableMax += 1;
            Plain(RunPixel);
            count = 0;
        } else {
            TableMax += 1;
            Plain(static_cast<int>(FirstFreeCode + count - 2));
            count = 0;
        }
        // A clear inside Plain starts the runs again from one pixel.
        k = CodesOut == 0 ? 1 : k + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::EmitClearOrRepeat(std::int64_t count) {
    std::int64_t with = 1 + TriangleCount(count, MaxRunCodes);
    if (with < count) {
        Restart();
        FlushAfterClear(count);
    } else {
        for (std::int64_t i = 0; i < count; ++i) Plain(RunPixel);
    }
}

void TRLEEncoder::EmitRunWithCodes(std::int64_t count) {
    std::int64_t reps = count / TableMax;
    std::int64_t left = count % TableMax;
    std::int64_t leftCodes = left > 0 ? 1 : 0;
    if (CodesOut + reps + leftCodes > MaxRunCodes) {
        reps = MaxRunCodes - CodesOut;
        left = count - reps * TableMax;
        leftCodes = 1 + TriangleCount(left, MaxRunCodes);
    }
    // A clear costs at least 2 codes, so 2 run codes never lose to it.
    if (reps + leftCodes > 2 && 1 + TriangleCount(count, MaxRunCodes) < reps + leftCodes) {
        Restart();
        FlushAfterClear(count);
        return;
    }
    UnlimitClear();
    const int runCode = FirstFreeCode + TableMax - 2;
    for (std::int64_t i = 0; i < reps; ++i) Plain(runCode);
    if (left > 0) {
        if (ClearPending)
            FlushAfterClear(left);
        else if (left == 1)
            Plain(RunPixel);
        else
            Plain(static_cast<int>(FirstFreeCode + left - 2));
    }
    RestoreClearLimit();
}

}  // namespace gif
