// The run-length frame encoder: single pixel codes, clear codes, and codes
// for runs of one value that a decoder's table is known to hold.
#pragma once

#include <cstdint>

#include "gif/format/gif_encoder.h"

namespace gif {

class TRLEEncoder final : public TGIFEncoder {
public:
    const char* ClassName() const override { return "TRLEEncoder"; }

    void EmitClear() override;

    // Floor of the square root.
    static std::int64_t IntegerSqrt(std::int64_t x);
    // Codes needed to send count pixels of one value right after a clear,
    // growing the run by one pixel per code, with n codes usable per clear.
    static std::int64_t TriangleCount(std::int64_t count, std::int64_t n);

    std::int32_t MaxRunCodes = 0;
    std::int32_t BumpInit = 0;
    std::int32_t ClearInit = 0;
    std::int32_t RunPixel = 0;
    std::int32_t TableMax = 0;
    std::int32_t TablePixel = 0;
    std::int32_t CodesOut = 0;
    std::int32_t ClearLimit = 0;
    std::int32_t BumpLimit = 0;

protected:
    void EncodePixels() override;

private:
    // Codes go into a 64-bit bucket, and from there into a staging block
    // that reaches the sub-block writer in pieces of kStageSize (handing
    // the writer one byte at a time cost a quarter of the time). A store
    // writes eight bytes, of which the whole bytes of the bucket count;
    // eight bytes of slack take the last one.
    static constexpr int kStageSize = 4096;

    // The working copy of the state while pixels are encoded. It lives in
    // locals: a store into the staging block may alias any member, so state
    // kept in members would be read again after every code. Run lengths are
    // 64-bit: one run may span a whole 65535 x 65535 frame. A clear code is
    // pending exactly while no code has followed it (codesOut == 0).
    // nextEvent is the lesser of the two limits, so that a code costs one
    // compare until one of them is reached.
    struct State {
        std::uint64_t bucket;
        std::uint8_t* put;
        int bucketBits, size, codesOut, nextEvent, bumpLimit, clearLimit, tableMax, tablePixel, runPixel;
    };
    // Takes the base's state over, staging empty / hands it back, staged
    // bytes and whole bytes of the bucket written on.
    State LoadState();
    void SaveState(const State& s);
    template <bool Bytes = false>
    void Pack(State& s, int code);
    void Restart(State& s);
    void SetClearLimit(State& s, int limit);
    void Event(State& s);
    template <bool Bytes = false>
    void Plain(State& s, int code);
    void RestoreClearLimit(State& s);
    void FlushRun(State& s, std::int64_t count);
    void FlushAfterClear(State& s, std::int64_t count);
    void EmitClearOrRepeat(State& s, std::int64_t count);
    void EmitRunWithCodes(State& s, std::int64_t count);
    bool EndRun(State& s, const std::uint8_t*& q, const std::uint8_t* end, std::int64_t& run, int& prev,
                int& specialPixel);
    // Where the pixel walk stands between pieces: a run of s.runPixel still
    // open before the piece, the pixel before it when that has been sent,
    // and the value whose runs the table holds (or -1). That value is
    // refreshed after every run that goes through FlushRun; a clear in
    // between leaves it stale, which can only send a short run through
    // FlushRun, and FlushRun then sends it one pixel at a time as well.
    struct Walk {
        std::int64_t run = 0;
        int prev = -1;
        int specialPixel = -1;
    };
    static constexpr std::int64_t kPieceSize = 16384;
    template <bool Checked>
    void EncodePiece(State& s, const std::uint8_t*& at, const std::uint8_t* end, Walk& w);
    const std::uint8_t* EncodeSpans(State& s);
    std::uint8_t* DrainStage(std::uint8_t* put);

    // Cache-line aligned: where the encoder happened to sit on the caller's
    // stack otherwise swung its speed by a third (24 against 35 ms).
    alignas(64) std::uint8_t Stage[kStageSize + 8] = {};
};

}  // namespace gif
