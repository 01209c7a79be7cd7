// The optimiser's LZW encoder: each pixel may accept more than one index
// (the transparent one where the picture under it is already right, near
// colours in lossy mode), and the encoder picks per pixel whatever makes the
// current string longer. The codes and their growth follow the usual GIF
// encoder, so any decoder reads the result.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gif::shrink {

// PlanCuts' work: about this many encodes of a job at most.
constexpr int kPlanCutsWork = 48;

// Codes of past encodes a coder keeps by default (see KeepResults).
constexpr std::size_t kKeptResultBytes = std::size_t{16} << 20;

struct TLzwJob {
    const std::uint8_t* Want = nullptr;      // the exact index of each pixel
    const std::uint8_t* MayClear = nullptr;  // non-zero: Transparent shows the same; nullptr: none may
    std::int64_t Count = 0;
    int MinCodeSize = 2;   // 2..8; every index used (Transparent too) is below 1 << MinCodeSize
    int Transparent = -1;  // -1: none
    // Non-zero (only where MayClear): Transparent is the first choice and
    // the exact index the other, each taken where it makes the longer
    // string. nullptr: the exact index first everywhere.
    const std::uint8_t* PreferClear = nullptr;
    // Lossy: Cost[want * 256 + index] is 0 for the exact index, 1..254 for an
    // index close enough (smaller is closer), 255 for one that is not.
    const std::uint8_t* Cost = nullptr;
    // 0: a full table is cleared at once. 1: it is kept (every reader here
    // takes that) while its strings stay at least 3/4 as long as in its best
    // stretch. 2: it is kept to the end.
    int ClearMode = 0;
    // Flexible parsing: each string may end up to this many pixels early
    // where the next string then reaches further. 0: longest strings.
    int Lookahead = 0;
    // Branches the longest-match search may take per string beyond the
    // first choice of each pixel; all its branches together walk at most 16
    // pixels per branch allowed.
    int SearchBudget = 48;
    // Where fresh string tables start: ascending pixel positions inside
    // (0, Count), as PlanCuts gives them (a cut at or before where the
    // encoder stands is passed over). With any, ClearMode is ignored and a
    // table that fills is kept until the next cut.
    const std::int64_t* Cuts = nullptr;
    std::size_t CutCount = 0;
    // The encode gives up once out holds more than this many bytes (a
    // trial that can no longer beat the best so far); Encode then returns
    // false.
    std::size_t StopAfterBytes = ~std::size_t{0};
};

class TLzwCoder {
public:
    TLzwCoder();
    ~TLzwCoder();
    TLzwCoder(TLzwCoder&&) noexcept;
    TLzwCoder& operator=(TLzwCoder&&) noexcept;
    // Results of past flexible encodes and of PlanCuts, found again when the
    // same job comes back (animations that repeat a stretch of frames give
    // the same jobs, a cycle or more apart): up to about `bytes` of codes,
    // the oldest dropped first; 0 keeps none. A job is known by a keyed
    // hash of everything it holds (128 bits, the key drawn per coder), and
    // a kept encode gives its pixels by decoding its codes, so that nothing
    // but codes is stored.
    void KeepResults(std::size_t bytes);
    // Appends the packed codes (clear first, end code last, without the
    // sub-block framing) to out. Chosen, when given, receives the index each
    // pixel shows after decoding. False: stopped at job.StopAfterBytes, out
    // and chosen then hold an unfinished encode.
    bool Encode(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen);
    // Table entries the longest-match search looked at in the last flexible
    // Encode: its work, which grows with the pixels, not their square.
    std::int64_t SearchSteps() const { return searchSteps_; }
    // Where fresh string tables make the codes fewest in bits: a shortest
    // path over positions every few pixels, each stretch costed by encoding
    // it from a fresh table (for at most a few table fills). Empty when no
    // cut pays, or when the stretches cannot reach the end (every one gave
    // up first). The work is about `work` encodes of the job at most,
    // whatever its size. threads > 1: the stretches are costed on that many
    // threads at once (this one among them), each with a coder of its own;
    // the cuts are the same whatever the count.
    std::vector<std::int64_t> PlanCuts(const TLzwJob& job, int work = kPlanCutsWork, int threads = 1);

private:
    struct Kept;
    // While a cut is planned: the cost of ending a stretch every Step
    // pixels, and where to give up.
    struct Probe {
        std::int64_t Step = 0;
        std::int64_t MaxCodes = 0;
        std::int64_t MaxPixels = 0;
        std::vector<std::int64_t> BitsAt;  // ending at from + Step * (k + 1)
        std::int64_t TotalBits = 0;        // reaching the end, end code included
        bool Stopped = false;
        // The pixels a stretch spells: it stops once past MaxPixels, within
        // its last string, no longer than a table's strings. Its chosen
        // buffer holds this many from its start on, not the whole frame
        // (one for each thread costing stretches).
        std::int64_t Window(std::int64_t count) const { return std::min(count, MaxPixels + 4096 + 1); }
    };
    // What costing one stretch gives, kept for the shortest path.
    struct ProbeResult {
        std::vector<std::int64_t> BitsAt;
        std::int64_t TotalBits = 0;
        bool Stopped = false;
        bool Done = false;
    };
    std::vector<std::int64_t> PlanCutsFresh(const TLzwJob& job, int work, int threads);
    bool EncodeExact(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen);
    // Lays out each pixel's first choice and other accepted index (jobs
    // without Cost).
    void PrepareChoices(const TLzwJob& job);
    // The flexible encode of the pixels from `from` on, with a fresh table.
    // choices: the coder whose PrepareChoices laid out the pixels' choices
    // (this one when null).
    bool EncodeFlexible(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen, std::int64_t from,
                        Probe* probe, const TLzwCoder* choices = nullptr);
    // Costs the stretches from k * probe.Step for every k < points on
    // threads threads (at least two), into results.
    void ProbeAll(const TLzwJob& job, const Probe& probe, std::int64_t points, int threads,
                  std::vector<ProbeResult>& results);
    // Sizes the string table for roots of minCodeSize bits and empties it
    // (and the children lists, which only the flexible encode keeps).
    void Start(int minCodeSize, bool lists);
    void Reset(bool lists);
    int Find(int prefix, int pixel) const {
        return child_[static_cast<std::size_t>(prefix) << shift_ | static_cast<std::size_t>(pixel)] - 1;
    }
    void Insert(int prefix, int pixel, int code, bool lists);

    // (prefix << shift_ | pixel) -> code + 1, 0 when the table has no such
    // string: one look-up per pixel, and a reset clears only the entries
    // set since the last one (listed in set_).
    std::vector<std::uint16_t> child_;
    std::vector<std::uint32_t> set_;
    int shift_ = 0;
    // Children lists for the lossy search, which accepts many indices.
    std::vector<std::int16_t> firstChild_, sibling_, parentOf_;
    std::vector<std::uint8_t> pixelOf_;
    // The flexible encode's choices per pixel without Cost (see Encode):
    // primary_ and other_, or the job's Want where nothing may be
    // transparent (PrepareChoices sets them for the job at hand).
    std::vector<std::uint8_t> primary_, other_;
    const std::uint8_t* firstChoice_ = nullptr;
    const std::uint8_t* otherChoice_ = nullptr;
    // Where each string's pixels were first spelled in the flexible encode.
    std::vector<std::int64_t> spelledAt_;
    std::vector<std::uint8_t> scratchShown_, scratchCodes_;
    // Per pixel, the codes of its runs by length (1: the pixel), kept by
    // Insert and emptied by Reset.
    std::array<std::vector<std::uint16_t>, 256> runs_;
    std::int64_t searchSteps_ = 0;
    // PlanCuts' other threads' coders, kept from call to call (their
    // tables are the size of this one's).
    std::vector<std::unique_ptr<TLzwCoder>> helpers_;
    std::unique_ptr<Kept> kept_;
};

// The threads the optimiser's trials may use: requested when positive,
// otherwise as many as the machine runs at once, at most 4 (the costing of
// fresh tables, the part spread, is about three fifths of the time on
// photographs, and each thread keeps a copy of the frame's pixels shown).
int TrialThreads(int requested);

// Where the encoder's slower ways pay for their time (measured over the
// corpus), for every caller that tries them on a frame:
// - a full string table kept, once the codes reach this many bytes;
constexpr std::size_t kKeepTableMinBytes = 2000;
// - flexible parsing, up to this many pixels (whole large screens gain
//   least for its time);
constexpr std::size_t kFlexibleMaxPixels = 200000;
// - fresh tables planned, past this many bytes of codes (a string table
//   about half full) ...
constexpr std::size_t kCutMinBytes = 3000;
// ... and not where each byte holds this many pixels or more (plain
//   drawings, sparse changes over a large screen): a fresh table takes long
//   to grow strings as long again, and never paid there.
constexpr std::size_t kCutMaxPixelsPerByte = 48;

// The LZW data framed as a GIF frame's image data: code size byte, data
// sub-blocks of at most 255 bytes, the 0 terminator.
void AppendImageData(std::vector<std::uint8_t>& file, int minCodeSize, const std::vector<std::uint8_t>& codes);
inline std::int64_t ImageDataSize(std::size_t codeBytes) {
    return 2 + static_cast<std::int64_t>(codeBytes) + static_cast<std::int64_t>((codeBytes + 254) / 255);
}

}  // namespace gif::shrink
