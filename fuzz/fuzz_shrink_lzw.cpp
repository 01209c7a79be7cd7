// The optimiser's LZW encoder on jobs described by the input: code size,
// which pixels may be transparent or prefer it, near colours (lossy),
// flexible parsing, the clear modes and fresh tables (planned, on one
// thread or several, or at positions the input gives, in order or not).
// The codes must decode, by the format layer's own decoder, to the indices
// the encoder reports, each one its pixel allows; under a byte limit the
// encode must stop exactly when the codes would pass it. giflib, framed as
// a one-row image, must read the same indices.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "gif/format/lzw_decoder.h"
#include "gif/optimizer/shrink_lzw.h"
#include "platform/stream.h"
#ifdef SCRIBBET_HAVE_GIFLIB
#include "gif/format/gif_builder.h"
#include "gif/format/peer_giflib.h"
#endif

namespace {

[[noreturn]] void Fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "%s at pixel %zu\n", what, at);
    std::abort();
}

// Enough pixels to fill string tables and plan fresh ones at 32 points;
// more only slow each input down (planning encodes the job many times).
constexpr std::size_t kMaxPixels = std::size_t{1} << 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int minCodeSize = 2 + in.Byte() % 7;
    const int colours = 1 << minCodeSize;
    const int flags = in.Byte();
    const int trans = (flags & 1) ? in.Byte() % colours : -1;
    const bool preferClear = (flags & 2) != 0;
    const int lossy = (flags & 4) ? in.Byte() % 16 : 0;
    const int cutMode = (flags >> 3) & 3;  // 0 none, 1 planned, 2 given ascending, 3 given anyhow
    const int workByte = in.Byte();
    const int work = 1 + workByte % 64;
    // Planned cuts costed on up to 4 threads must be those of one.
    const int threads = 1 + (workByte >> 6);

    // Pixels as (index, run, may-clear pattern) triples, so that short
    // inputs make long jobs with long strings.
    std::vector<std::uint8_t> want, mayClear, prefer;
    while (!in.Empty() && want.size() < kMaxPixels) {
        const int value = in.Byte() % colours;
        const int run = 1 + in.Byte() % 64 * (1 + (flags >> 5));
        const int pattern = in.Byte();
        for (int k = 0; k < run && want.size() < kMaxPixels; ++k) {
            const bool may = ((pattern >> (k % 8)) & 1) != 0;
            want.push_back(static_cast<std::uint8_t>(value));
            mayClear.push_back(may);
            prefer.push_back(may && preferClear && (pattern & 0x80) != 0);
        }
    }
    const std::size_t count = want.size();

    std::vector<std::uint8_t> cost;
    if (lossy > 0) {
        cost.assign(256 * 256, 255);
        for (int w = 0; w < colours; ++w)
            for (int v = 0; v < colours; ++v)
                if (std::abs(w - v) <= lossy) cost[static_cast<std::size_t>(w * 256 + v)] = static_cast<std::uint8_t>(std::abs(w - v));
    }

    gif::shrink::TLzwJob job;
    job.Want = want.data();
    job.MayClear = trans >= 0 ? mayClear.data() : nullptr;
    job.PreferClear = trans >= 0 && preferClear ? prefer.data() : nullptr;
    job.Count = static_cast<std::int64_t>(count);
    job.MinCodeSize = minCodeSize;
    job.Transparent = trans;
    job.Cost = lossy > 0 ? cost.data() : nullptr;
    job.Lookahead = (flags >> 6) & 3;
    job.ClearMode = work % 3;

    gif::shrink::TLzwCoder coder;
    std::vector<std::int64_t> cuts;
    if (cutMode == 1) {
        cuts = coder.PlanCuts(job, work, threads);
        if (threads > 1) {
            gif::shrink::TLzwCoder alone;
            if (alone.PlanCuts(job, work, 1) != cuts)
                Fail("cuts costed on threads differ", static_cast<std::size_t>(threads));
        }
        if (coder.PlanCuts(job, work, threads) != cuts) Fail("kept cuts differ", 0);
        for (std::size_t i = 0; i < cuts.size(); ++i)
            if (cuts[i] <= 0 || cuts[i] >= job.Count || (i > 0 && cuts[i] <= cuts[i - 1])) Fail("planned cut out of order", i);
    } else if (cutMode == 2 && count > 1) {
        // Ascending positions inside the job, spaced by the seed's bytes.
        std::int64_t at = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            at += 1 + (data[i % size] * 37 + static_cast<int>(i) * 11) % (1 + static_cast<int>(count / 8));
            if (at >= job.Count) break;
            cuts.push_back(at);
        }
    } else if (cutMode == 3) {
        // Any positions, in any order, repeated, outside the job: the
        // encoder passes over those at or before where it stands.
        for (std::size_t i = 0; i < 16; ++i)
            cuts.push_back(static_cast<std::int64_t>(data[(i * 7) % size] * 41 + data[(i * 3 + 1) % size]) - 64);
    }
    job.Cuts = cuts.data();
    job.CutCount = cuts.size();

    std::vector<std::uint8_t> codes, chosen(count);
    coder.Encode(job, codes, chosen.data());

    std::vector<std::uint8_t> file;
    gif::shrink::AppendImageData(file, minCodeSize, codes);
    platform::TMemoryStream stream;
    stream.Write(file.data(), static_cast<std::int64_t>(file.size()));
    stream.SetPosition(0);
    std::vector<std::uint8_t> decoded(count);
    bool warned = false;
    if (count > 0)
        gif::DecodeImageData(stream, decoded.data(), static_cast<int>(count), 1, false, 0,
                             [&](std::uint8_t, const std::string&) { warned = true; });
    if (warned) Fail("decoder warned", 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (decoded[i] != chosen[i]) Fail("decoded index differs from the chosen one", i);
        const int v = chosen[i], w = want[i];
        const bool allowed = v == w || (trans >= 0 && v == trans && mayClear[i]) ||
                             (lossy > 0 && v != trans && w != trans && std::abs(v - w) <= lossy);
        if (!allowed) Fail("pixel shows an index it does not allow", i);
    }

#ifdef SCRIBBET_HAVE_GIFLIB
    // The same codes as a file of one row (the table as wide as the code
    // size), read by giflib.
    if (count > 0) {
        const int width = static_cast<int>(count);
        giftest::Bytes gif = giftest::Header(width, 1, colours);
        giftest::Append(gif, {0x2C, 0, 0, 0, 0});
        giftest::AppendWord(gif, width);
        giftest::Append(gif, {1, 0, 0});
        giftest::Append(gif, file);
        gif.push_back(0x3B);
        const peer::Decoded theirs = peer::Decode(gif);
        if (!theirs.error.empty()) {
            std::fprintf(stderr, "giflib: %s\n", theirs.error.c_str());
            Fail("giflib refuses the codes", 0);
        }
        if (theirs.frames.size() != 1 || theirs.frames[0].pixels.size() != count) Fail("giflib reads another image", 0);
        for (std::size_t i = 0; i < count; ++i)
            if (theirs.frames[0].pixels[i] != chosen[i]) Fail("giflib reads another index", i);
    }
#endif

    // A byte limit: the same codes when they fit it, a stop when they do not
    // (the coder kept the encode above: its codes, and the pixels they
    // decode to, come back), and the same again from a coder that keeps
    // nothing.
    const std::size_t limit = codes.size() * static_cast<std::size_t>(work % 10) / 8;
    job.StopAfterBytes = limit;
    const std::vector<std::uint8_t> shown = chosen;
    for (const bool keeps : {true, false}) {
        gif::shrink::TLzwCoder plain;
        plain.KeepResults(0);
        std::vector<std::uint8_t> limited;
        std::fill(chosen.begin(), chosen.end(), 0xEE);
        const bool finished = (keeps ? coder : plain).Encode(job, limited, chosen.data());
        if (finished != (codes.size() <= limit)) Fail("stop at a byte limit misreported", limit);
        if (finished && limited != codes) Fail("codes differ under a byte limit they fit", limit);
        if (finished && chosen != shown) Fail("pixels differ under a byte limit they fit", limit);
    }
    return 0;
}
