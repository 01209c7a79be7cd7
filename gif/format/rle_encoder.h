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
    // Run lengths are 64-bit: one run may span a whole 65535 x 65535 frame.
    void Plain(int code);
    void Restart();
    void FlushRun(std::int64_t count);
    void FlushAfterClear(std::int64_t count);
    void EmitClearOrRepeat(std::int64_t count);
    void EmitRunWithCodes(std::int64_t count);
    void UnlimitClear() { ClearLimit = MaxRunCodes; }
    void RestoreClearLimit();
};

}  // namespace gif
