#include "gif/format/rle_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/colour/gif_error.h"
#include "gif/format/gif_messages.h"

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

namespace {
constexpr std::int64_t kShortTriangles = 1024;
}  // namespace

std::int64_t TRLEEncoder::TriangleCount(std::int64_t count, std::int64_t n) {
    std::int64_t cost = 0;
    const std::int64_t per = n * (n + 1) / 2;
    if (per <= 0) return count;
    if (count >= per) {
        cost += (count / per) * n;
        count %= per;
    }
    if (count > 0 && count < kShortTriangles) {
        // Short runs are the common case: a table, no square root.
        static constexpr auto kCodes = [] {
            std::array<std::uint8_t, kShortTriangles> codes{};
            std::int64_t k = 1;
            for (std::int64_t c = 1; c < kShortTriangles; ++c) {
                while (k * (k + 1) < 2 * c) ++k;
                codes[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(k);
            }
            return codes;
        }();
        cost += kCodes[static_cast<std::size_t>(count)];
    } else if (count > 0) {
        std::int64_t k = IntegerSqrt(count);
        while (k * (k + 1) >= 2 * count) --k;
        while (k * (k + 1) < 2 * count) ++k;
        cost += k;
    }
    return cost;
}

// The run functions below work on a State in the caller's locals and are
// all inlined into EncodePixels, so that the state stays in registers.
#define SCRIBBET_RLE_INLINE [[gnu::always_inline]] inline

std::uint8_t* TRLEEncoder::DrainStage(std::uint8_t* put) {
    if (put != Stage) SubBlocks->Write(Stage, put - Stage);
    return Stage;
}

SCRIBBET_RLE_INLINE TRLEEncoder::State TRLEEncoder::LoadState() {
    State s{};
    // The base's bucket holds fewer than 8 bits between writes.
    s.bucket = BucketBits > 0 ? BitBucket & ((1u << BucketBits) - 1) : 0;
    s.bucketBits = BucketBits;
    s.put = Stage;
    s.size = CodeSize;
    s.codesOut = CodesOut;
    s.bumpLimit = BumpLimit;
    s.clearLimit = ClearLimit;
    s.nextEvent = std::min(s.bumpLimit, s.clearLimit);
    s.tableMax = TableMax;
    s.tablePixel = TablePixel;
    s.runPixel = RunPixel;
    return s;
}

SCRIBBET_RLE_INLINE void TRLEEncoder::SaveState(const State& s) {
    CodeSize = s.size;
    CodesOut = s.codesOut;
    BumpLimit = s.bumpLimit;
    ClearLimit = s.clearLimit;
    TableMax = s.tableMax;
    TablePixel = s.tablePixel;
    RunPixel = s.runPixel;
    ClearPending = s.codesOut == 0;
    // Whole bytes go out; fewer than 8 bits stay for the base's end code.
    std::uint8_t* put = s.put;
    std::uint64_t bucket = s.bucket;
    int bucketBits = s.bucketBits;
    while (bucketBits >= 8) {
        *put++ = static_cast<std::uint8_t>(bucket);
        bucket >>= 8;
        bucketBits -= 8;
    }
    BitBucket = static_cast<std::uint32_t>(bucket);
    BucketBits = bucketBits;
    DrainStage(put);
}

// Two ways to pack a code, which mix freely: the bucket never holds more
// than 31 bits between codes. Pixel by pixel, the bucket goes out 32 bits
// at a time; its code size is steady there, so the branch on a full bucket
// is well predicted. The codes of runs come in short bursts whose code size
// changes from run to run, and that branch was mispredicted: there every
// code stores the bucket's eight bytes and moves on by its whole bytes.
template <bool Bytes>
SCRIBBET_RLE_INLINE void TRLEEncoder::Pack(State& s, int code) {
    s.bucket |= static_cast<std::uint64_t>(code) << s.bucketBits;
    s.bucketBits += s.size;
    if constexpr (Bytes) {
        StorePackedBytes(s.put, s.bucket);
        s.put += s.bucketBits >> 3;
        s.bucket >>= s.bucketBits & ~7;
        s.bucketBits &= 7;
        if (s.put >= Stage + kStageSize) s.put = DrainStage(s.put);
    } else if (s.bucketBits >= 32) {
        StorePackedBytes(s.put, s.bucket);
        s.put += 4;
        s.bucket >>= 32;
        s.bucketBits -= 32;
        if (s.put >= Stage + kStageSize) s.put = DrainStage(s.put);
    }
}

SCRIBBET_RLE_INLINE void TRLEEncoder::Restart(State& s) {
    s.bumpLimit = BumpInit;
    s.clearLimit = ClearInit;
    s.nextEvent = std::min(s.bumpLimit, s.clearLimit);
    s.codesOut = 0;
    s.tableMax = 0;
    Pack<true>(s, ClearMarker);
    s.size = InitialCodeSize;
}

SCRIBBET_RLE_INLINE void TRLEEncoder::SetClearLimit(State& s, int limit) {
    s.clearLimit = limit;
    if (s.codesOut >= s.clearLimit)
        Restart(s);
    else
        s.nextEvent = std::min(s.bumpLimit, s.clearLimit);
}

// The code count has reached a limit: the code size grows, or a clear.
SCRIBBET_RLE_INLINE void TRLEEncoder::Event(State& s) {
    if (s.codesOut >= s.bumpLimit) {
        ++s.size;
        s.bumpLimit += 1 << (s.size - 1);
    }
    SetClearLimit(s, s.clearLimit);
}

// A code that is not a clear: the decoder adds an entry for it (except the
// first after a clear), so the code size follows its table.
template <bool Bytes>
SCRIBBET_RLE_INLINE void TRLEEncoder::Plain(State& s, int code) {
    Pack<Bytes>(s, code);
    if (++s.codesOut >= s.nextEvent) [[unlikely]]
        Event(s);
}

SCRIBBET_RLE_INLINE void TRLEEncoder::RestoreClearLimit(State& s) { SetClearLimit(s, ClearInit); }

SCRIBBET_RLE_INLINE void TRLEEncoder::FlushAfterClear(State& s, std::int64_t count) {
    SetClearLimit(s, MaxRunCodes);
    s.tablePixel = s.runPixel;
    const int first = FirstFreeCode;
    std::int64_t k = 1;
    while (count > 0) {
        if (k == 1) {
            s.tableMax = 1;
            Plain<true>(s, s.runPixel);
            count -= 1;
        } else if (count >= k) {
            s.tableMax = static_cast<int>(k);
            Plain<true>(s, static_cast<int>(first + k - 2));
            count -= k;
        } else if (count == 1) {
            s.tableMax += 1;
            Plain<true>(s, s.runPixel);
            count = 0;
        } else {
            s.tableMax += 1;
            Plain<true>(s, static_cast<int>(first + count - 2));
            count = 0;
        }
        // A clear inside Plain starts the runs again from one pixel.
        k = s.codesOut == 0 ? 1 : k + 1;
    }
    RestoreClearLimit(s);
}

SCRIBBET_RLE_INLINE void TRLEEncoder::EmitClearOrRepeat(State& s, std::int64_t count) {
    const std::int64_t with = 1 + TriangleCount(count, MaxRunCodes);
    if (with < count) {
        Restart(s);
        FlushAfterClear(s, count);
    } else {
        for (std::int64_t i = 0; i < count; ++i) Plain<true>(s, s.runPixel);
    }
}

SCRIBBET_RLE_INLINE void TRLEEncoder::EmitRunWithCodes(State& s, std::int64_t count) {
    std::int64_t reps = count / s.tableMax;
    std::int64_t left = count % s.tableMax;
    std::int64_t leftCodes = left > 0 ? 1 : 0;
    if (s.codesOut + reps + leftCodes > MaxRunCodes) {
        reps = MaxRunCodes - s.codesOut;
        left = count - reps * s.tableMax;
        leftCodes = 1 + TriangleCount(left, MaxRunCodes);
    }
    // A clear costs at least 2 codes, so 2 run codes never lose to it.
    if (reps + leftCodes > 2 && 1 + TriangleCount(count, MaxRunCodes) < reps + leftCodes) {
        Restart(s);
        FlushAfterClear(s, count);
        return;
    }
    SetClearLimit(s, MaxRunCodes);
    const int runCode = FirstFreeCode + s.tableMax - 2;
    for (std::int64_t i = 0; i < reps; ++i) Plain<true>(s, runCode);
    if (left > 0) {
        if (s.codesOut == 0)
            FlushAfterClear(s, left);
        else if (left == 1)
            Plain<true>(s, s.runPixel);
        else
            Plain<true>(s, static_cast<int>(FirstFreeCode + left - 2));
    }
    RestoreClearLimit(s);
}

SCRIBBET_RLE_INLINE void TRLEEncoder::FlushRun(State& s, std::int64_t count) {
    if (count == 1)
        Plain(s, s.runPixel);
    else if (s.codesOut == 0)
        FlushAfterClear(s, count);
    else if (s.tableMax < 2 || s.tablePixel != s.runPixel)
        EmitClearOrRepeat(s, count);
    else
        EmitRunWithCodes(s, count);
}

void TRLEEncoder::EmitClear() {
    State s = LoadState();
    Restart(s);
    SaveState(s);
}

namespace {

// How many bytes from p (before end) equal value; p itself does.
inline std::size_t RunLength(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t value) {
    const std::uint8_t* q = p + 1;
#if defined(__SSE2__)
    // Sixteen bytes a compare: the drawings' runs are mostly long.
    const __m128i lanes = _mm_set1_epi8(static_cast<char>(value));
    while (end - q >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lanes))) ^ 0xFFFFu;
        if (differ) return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(differ));
        q += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * value;
        while (end - q >= 8) {
            std::uint64_t word;
            std::memcpy(&word, q, 8);
            if (const std::uint64_t diff = word ^ pattern)
                return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(std::countr_zero(diff) / 8);
            q += 8;
        }
    }
    while (q != end && *q == value) ++q;
    return static_cast<std::size_t>(q - p);
}

// The largest byte; a plain reduction, which the compiler vectorises
// (std::max_element keeps a position and runs one byte at a time). Out of
// line: inlined into the encoder loop it was left unvectorised.
[[gnu::noinline]] std::uint8_t MaxByte(const std::uint8_t* p, std::size_t n) {
    std::uint8_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, p[i]);
    return m;
}

// The colour check of a pixel value; a piece known to hold no value out of
// range goes without it.
template <bool Checked>
SCRIBBET_RLE_INLINE void CheckColour(int value, int bound) {
    if (Checked && value >= bound) RaiseGifError(gifmsg::ColorNotInTable);
}

// Whether a pixel of value v ends the pixels sent one by one, starting a
// run that goes through FlushRun. next: the pixel after it repeats it;
// longRun: the four after it do. A run of at most 4 pixels goes out one by
// one unless a clear code is pending or the table holds runs of its value
// (specialPixel): that is FlushRun's own choice, made here at the run's
// first pixel so that the lookahead stays in the piece.
SCRIBBET_RLE_INLINE bool RunStarts(int v, int prev, bool next, bool longRun, int codesOut, int specialPixel) {
    const bool special = (codesOut == 0) | (specialPixel == v);
    return ((v != prev) & next & special) | longRun;
}

}  // namespace

// The run of s.runPixel, `run` pixels of it before q (none for a new run),
// goes on over the pixels from q that repeat that value. Reaching the end of
// the piece it stays open; otherwise it goes out through FlushRun, the walk
// notes the value whose runs the table now holds, and the answer is true.
SCRIBBET_RLE_INLINE bool TRLEEncoder::EndRun(State& s, const std::uint8_t*& q, const std::uint8_t* end,
                                             std::int64_t& run, int& prev, int& specialPixel) {
    if (*q == s.runPixel) {
        const std::size_t same = RunLength(q, end, static_cast<std::uint8_t>(s.runPixel));
        q += same;
        run += static_cast<std::int64_t>(same);
    }
    if (q == end) return false;
    FlushRun(s, run);
    specialPixel = s.tableMax >= 2 ? s.tablePixel : -1;
    run = 0;
    prev = s.runPixel;
    return true;
}

// One piece of a span, [q, end), with or without the colour check. The
// walk's state carries on from piece to piece and span to span; nothing
// here but the inlined helpers takes the address of it or of the run state
// (a lambda capturing them by reference did), so that they stay in
// registers across the stores into the staging block.
template <bool Checked>
SCRIBBET_RLE_INLINE void TRLEEncoder::EncodePiece(State& s, const std::uint8_t*& at, const std::uint8_t* const end,
                                                  Walk& w) {
    const int bound = ColorBound;
    const std::uint8_t* q = at;
    std::int64_t run = w.run;
    int prev = w.prev;
    int specialPixel = w.specialPixel;
    // A run still open at the end of the previous piece goes on here.
    if (run > 0) EndRun(s, q, end, run, prev, specialPixel);
    while (q != end) {
        // Pixels one by one up to the next run. Eight bytes at once where the
        // piece has them: byte i of diff is zero when pixel i equals pixel i - 1.
        if constexpr (std::endian::native == std::endian::little) {
            while (end - q >= 8) {
                std::uint64_t word;
                std::memcpy(&word, q, 8);
                const int v = static_cast<std::uint8_t>(word);
                CheckColour<Checked>(v, bound);
                const std::uint64_t diff = word ^ (word << 8);
                const bool next = (diff & 0xFF00) == 0;
                const bool longRun = (diff & 0xFFFFFFFF00ull) == 0;
                if (RunStarts(v, prev, next, longRun, s.codesOut, specialPixel)) break;
                Plain(s, v);
                prev = v;
                ++q;
            }
        }
        while (end - q >= 5) {
            const int v = *q;
            CheckColour<Checked>(v, bound);
            const bool next = q[1] == v;
            const bool longRun = next & (q[2] == v) & (q[3] == v) & (q[4] == v);
            if (RunStarts(v, prev, next, longRun, s.codesOut, specialPixel)) break;
            Plain(s, v);
            prev = v;
            ++q;
        }
        // The rest of a short run begun above.
        while (q != end && *q == prev) {
            Plain(s, prev);
            ++q;
        }
        if (q == end) break;
        // A run of the pixel at q (it may stay open at the end of the piece).
        const std::uint8_t pixel = *q;
        CheckColour<Checked>(pixel, bound);
        s.runPixel = pixel;
        if (!EndRun(s, q, end, run, prev, specialPixel)) break;
    }
    at = q;
    w.run = run;
    w.prev = prev;
    w.specialPixel = specialPixel;
}

// The pixel walk: spans (the frame, or its rows in interlace order) in
// pieces of at most kPieceSize. A frame whose table is not full is checked
// piece by piece just before the piece is encoded, while it is in the
// cache, and only a piece holding a value out of range goes through the
// checked loop (which raises the error where it meets the value). Where
// the pieces are cut does not change the codes. Answers where it ended.
SCRIBBET_RLE_INLINE const std::uint8_t* TRLEEncoder::EncodeSpans(State& s) {
    const std::uint8_t* q = PixelData;
    std::int64_t count = PixelsLeft;
    Walk w;
    for (;;) {
        const std::uint8_t* const spanEnd = q + count;
        while (q != spanEnd) {
            const std::uint8_t* const end = spanEnd - q > kPieceSize ? q + kPieceSize : spanEnd;
            if (ColorBound < 256 && MaxByte(q, static_cast<std::size_t>(end - q)) >= ColorBound)
                EncodePiece<true>(s, q, end, w);
            else
                EncodePiece<false>(s, q, end, w);
        }
        if (!NextSpan(q, count)) break;
    }
    if (w.run > 0) FlushRun(s, w.run);
    return q;
}

void TRLEEncoder::EncodePixels() {
    BumpInit = ClearMarker - 1;
    ClearInit = RootBits <= 3 ? 9 : ClearMarker - 2;
    MaxRunCodes = 4095 - FirstFreeCode;
    RunPixel = -1;
    State s = LoadState();
    Restart(s);

    const std::uint8_t* end = nullptr;
    // Bytes packed before an error still reach the target.
    try {
        end = EncodeSpans(s);
    } catch (...) {
        SaveState(s);
        throw;
    }
    SaveState(s);
    CurrentPixel = end;
    PixelsLeft = 0;
}

#undef SCRIBBET_RLE_INLINE

}  // namespace gif
