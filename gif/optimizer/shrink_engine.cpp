// The optimiser's planning: which frames stay, each frame's rectangle,
// disposal, colour table and transparency, all chosen by the bytes they
// cost, and the file written from the plan.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

#include "gif/colour/gif_error.h"
#include "gif/optimizer/gif_optimizer.h"
#include "gif/optimizer/shrink_changes.h"
#include "gif/optimizer/shrink_lzw.h"

namespace gif {

int ColourDistance(std::uint32_t a, std::uint32_t b) {
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    const int s = dr * dr + dg * dg + db * db;
    // floor(sqrt(s / 3)) without rounding doubts: the largest d with 3d² <= s.
    int d = static_cast<int>(std::sqrt(s / 3.0));
    while (3 * d * d > s) --d;
    while (3 * (d + 1) * (d + 1) <= s) ++d;
    return d;
}

namespace {

using shrink::TLzwCoder;
using shrink::TLzwJob;

using shrink::kCutMaxPixelsPerByte;
using shrink::kCutMinBytes;
using shrink::kFlexibleMaxPixels;
using shrink::kKeepTableMinBytes;

constexpr int kGceBytes = 8;
constexpr int kDescriptorBytes = 10;

// ColourDistance(a, b) <= n, for opaque a and b.
bool Near(std::uint32_t a, std::uint32_t b, int n) {
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db < 3 * (n + 1) * (n + 1);
}

int BitsFor(int count) {
    int bits = 1;
    while ((1 << bits) < count) ++bits;
    return bits;
}

struct Rect {
    int X = 0, Y = 0, W = 0, H = 0;
    bool Empty() const { return W <= 0 || H <= 0; }
};

// Bounding box being grown point by point.
struct Box {
    int X0 = std::numeric_limits<int>::max(), Y0 = std::numeric_limits<int>::max(), X1 = -1, Y1 = -1;
    void Add(int x, int y) {
        X0 = std::min(X0, x);
        X1 = std::max(X1, x);
        Y0 = std::min(Y0, y);
        Y1 = std::max(Y1, y);
    }
    void Add(const Box& b) {
        if (b.X1 < 0) return;
        Add(b.X0, b.Y0);
        Add(b.X1, b.Y1);
    }
    bool Empty() const { return X1 < 0; }
    Rect ToRect() const { return Empty() ? Rect{} : Rect{X0, Y0, X1 - X0 + 1, Y1 - Y0 + 1}; }
};

// Colour -> index for at most 256 opaque colours (0 marks a free slot).
class ColourMap {
public:
    ColourMap() : keys_(kSlots, 0), values_(kSlots, 0) {}
    void Clear() {
        std::fill(keys_.begin(), keys_.end(), 0u);
        present_.fill(0);
        size_ = 0;
    }
    int Find(std::uint32_t colour) const {
        // Most colours looked up on a high-colour screen are not there: a
        // bit per hash of 12 bits turns nearly all of them away without a
        // probe, whose found-or-not branch the processor cannot foresee.
        const std::uint32_t bits = Bits(colour);
        if ((present_[bits >> 6] >> (bits & 63) & 1) == 0) return -1;
        std::uint32_t slot = Home(colour);
        while (keys_[slot] != 0) {
            if (keys_[slot] == colour) return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        return -1;
    }
    void Add(std::uint32_t colour, int index) {
        std::uint32_t slot = Home(colour);
        while (keys_[slot] != 0) slot = (slot + 1) & (kSlots - 1);
        keys_[slot] = colour;
        values_[slot] = static_cast<std::int16_t>(index);
        const std::uint32_t bits = Bits(colour);
        present_[bits >> 6] |= std::uint64_t{1} << (bits & 63);
        ++size_;
    }
    int Size() const { return size_; }

private:
    static constexpr std::uint32_t kSlots = 1024;
    static std::uint32_t Home(std::uint32_t c) { return (c * 0x9E3779B1u) >> 22; }
    static std::uint32_t Bits(std::uint32_t c) { return (c * 0x85EBCA77u) >> 20; }
    std::array<std::uint64_t, 64> present_{};
    std::vector<std::uint32_t> keys_;
    std::vector<std::int16_t> values_;
    int size_ = 0;
};

// A colour table: its colours in index order and the way back.
struct Table {
    std::vector<std::uint32_t> Colours;
    ColourMap Index;
    std::vector<std::uint8_t> Cost;  // lossy: 256 x 256, see TLzwJob
    void Build(const std::vector<std::uint32_t>& colours, int lossy) {
        Colours = colours;
        Index.Clear();
        for (std::size_t i = 0; i < colours.size(); ++i) Index.Add(colours[i], static_cast<int>(i));
        Cost.clear();
        if (lossy <= 0) return;
        Cost.assign(256 * 256, 255);
        const int n = static_cast<int>(colours.size());
        for (int w = 0; w < n; ++w)
            for (int v = 0; v < n; ++v) {
                const std::uint32_t a = colours[static_cast<std::size_t>(w)], b = colours[static_cast<std::size_t>(v)];
                if (w != v && !Near(a, b, lossy)) continue;
                Cost[static_cast<std::size_t>(w * 256 + v)] = static_cast<std::uint8_t>(std::min(ColourDistance(a, b), 254));
            }
    }
};

// Counts of colours (never 0) by open addressing; a clear costs the
// colours counted, not the table, which keeps its size from rectangle to
// rectangle (a photographic screen holds tens of thousands).
template <class Count>
class BasicColourTally {
public:
    void Add(std::uint32_t colour, Count n) {
        if ((used_.size() + 1) * 2 > keys_.size()) Grow();
        std::size_t slot = Home(colour);
        while (keys_[slot] != 0 && keys_[slot] != colour) slot = (slot + 1) & (keys_.size() - 1);
        if (keys_[slot] == 0) {
            keys_[slot] = colour;
            counts_[slot] = 0;
            used_.push_back(static_cast<std::uint32_t>(slot));
        }
        counts_[slot] += n;
    }
    bool Empty() const { return used_.empty(); }
    std::size_t Size() const { return used_.size(); }
    void Clear() {
        for (const std::uint32_t slot : used_) keys_[slot] = 0;
        used_.clear();
    }
    template <class F>
    void ForEach(F f) const {
        for (const std::uint32_t slot : used_) f(keys_[slot], counts_[slot]);
    }

private:
    std::size_t Home(std::uint32_t colour) const {
        return static_cast<std::size_t>((colour * 0x9E3779B1u) >> 7) & (keys_.size() - 1);
    }
    void Grow() {
        std::vector<std::pair<std::uint32_t, Count>> entries;
        ForEach([&](std::uint32_t colour, Count n) { entries.emplace_back(colour, n); });
        keys_.assign(std::max<std::size_t>(64, keys_.size() * 2), 0);
        counts_.assign(keys_.size(), 0);
        used_.clear();
        for (const auto& [colour, n] : entries) Add(colour, n);
    }
    std::vector<std::uint32_t> keys_, used_;
    std::vector<Count> counts_;
};
using ColourTally = BasicColourTally<std::uint32_t>;

// Colour counts of a rectangle: by global index while a colour is in the
// global table, in a tally otherwise.
struct ColourCounts {
    std::array<std::uint32_t, 256> InGlobal{};
    ColourTally Others;
    void Clear() {
        InGlobal.fill(0);
        Others.Clear();
    }
    // Most used first; only the first limit when fewer are wanted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranked(const Table& global,
                                                                std::size_t limit = ~std::size_t{0}) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (std::size_t i = 0; i < global.Colours.size(); ++i)
            if (InGlobal[i]) out.emplace_back(global.Colours[i], InGlobal[i]);
        Others.ForEach([&](std::uint32_t colour, std::uint32_t n) { out.emplace_back(colour, n); });
        auto order = [](const auto& x, const auto& y) { return x.second != y.second ? x.second > y.second : x.first < y.first; };
        if (limit < out.size()) {
            std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(limit), out.end(), order);
            out.resize(limit);
        } else {
            std::sort(out.begin(), out.end(), order);
        }
        return out;
    }
    // A stretch of n pixels of one colour: by its global index where it has one.
    void Add(std::uint32_t colour, std::uint32_t n, const Table& global) {
        const int at = global.Index.Find(colour);
        if (at >= 0)
            InGlobal[static_cast<std::size_t>(at)] += n;
        else
            Others.Add(colour, n);
    }
    void Add(const ColourCounts& other) {
        for (std::size_t i = 0; i < 256; ++i) InGlobal[i] += other.InGlobal[i];
        other.Others.ForEach([&](std::uint32_t colour, std::uint32_t n) { Others.Add(colour, n); });
    }
};

// One frame as written.
struct FramePlan {
    Rect Area;
    bool Local = false;
    std::vector<std::uint32_t> LocalColours;  // padded to a power of two when written
    int Transparent = -1;
    int MinCodeSize = 2;
    std::vector<std::uint8_t> Codes;
    int Disposal = 1;  // of this frame, set once the next frame is planned
    int ClearMode = 0;
    std::uint32_t Delay = 0;
    std::array<bool, 256> Used{};  // the indices the pixels use
    // A local table taken though the global one holds the colours: the
    // highest global index the frame would have used (-1 otherwise).
    int GlobalTop = -1;
};

// Bytes of a colour table of that many entries, as written (a power of two,
// at least two).
std::int64_t TableBytes(int entries) { return std::int64_t{3} << BitsFor(entries); }

// The highest index a frame's pixels use, or its transparent one when
// higher (-1: none).
int TopIndex(const FramePlan& plan) {
    for (int i = 255; i > plan.Transparent; --i)
        if (plan.Used[static_cast<std::size_t>(i)]) return i;
    return plan.Transparent;
}

// Entries of a frame's local table as written: its colours and the
// transparent index.
int LocalEntries(const FramePlan& plan) {
    return std::max<int>(static_cast<int>(plan.LocalColours.size()), plan.Transparent + 1);
}

// How a pixel of a frame's rectangle may be written.
enum Role : std::uint8_t { kPaint = 0, kMayClear = 1, kMustClear = 2 };

// The role of a pixel whose picture shows t where the base shows b: empty
// where nothing is to show, free to stay where the base shows t already (or,
// lossy, a colour within reach of it), else painted.
inline std::uint8_t RoleOf(std::uint32_t b, std::uint32_t t, int lossy) {
    if (t == 0) return kMustClear;
    if (b == t || (lossy > 0 && b != 0 && Near(b, t, lossy))) return kMayClear;
    return kPaint;
}

// Variant 1's minimum run lengths that pick runs by their colours, not
// their length: the runs of unchanged pixels of more than one colour prefer
// transparency, which makes them one symbol (kMixedRuns: each pixel still
// takes whichever index makes the longer string; kMixedStrict: those runs
// transparent and every other pixel its colour, a fixed choice whose
// strings the next rows repeat).
constexpr int kMixedRuns = -1;
// Effort 1: a change over more pixels than this is planned over the kept
// screen alone where that screen can show it.
constexpr std::int64_t kLeastEffortDisposalArea = std::int64_t{1} << 16;
constexpr int kMixedStrict = -2;

using shrink::TPictureChange;

// Stretches of one colour are mostly a pixel or two long on photographs: a
// call to memset for each costs more than the stores.
inline void FillBytes(std::uint8_t* p, std::uint8_t v, std::size_t n) {
    if (n >= 8) {
        std::memset(p, v, n);
        return;
    }
    if (n & 4) {
        const std::uint32_t w = v * 0x01010101u;
        std::memcpy(p, &w, 4);
        p += 4;
    }
    if (n & 2) {
        const std::uint16_t w = static_cast<std::uint16_t>(v * 0x0101u);
        std::memcpy(p, &w, 2);
        p += 2;
    }
    if (n & 1) *p = v;
}

// What a frame is painted over: the screen after the previous frame, with
// that frame's rectangle as its disposal leaves it.
struct BaseView {
    const std::uint32_t* Shown = nullptr;  // nullptr: the empty screen before the first frame
    int Width = 0;
    Rect Prev;                          // the previous frame's rectangle (empty: none)
    int Disposal = 1;                   // 1 keep, 2 to nothing, 3 to what was under it
    // Prev.W x Prev.H: under the previous frame; nullptr: nothing was
    // (the previous frame was the first painted).
    const std::uint32_t* Under = nullptr;
    // Pixels x0..x1-1 of row y: the screen's own where the disposal leaves
    // them, else a copy made in out.
    const std::uint32_t* Row(int y, int x0, int x1, std::uint32_t* out) const {
        if (Shown == nullptr) {
            // Nothing painted yet.
            std::fill(out, out + (x1 - x0), 0u);
            return out;
        }
        const std::uint32_t* row = Shown + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
        if (Disposal == 1 || Prev.Empty() || y < Prev.Y || y >= Prev.Y + Prev.H) return row + x0;
        const int a = std::max(x0, Prev.X), b = std::min(x1, Prev.X + Prev.W);
        if (a >= b) return row + x0;
        std::copy(row + x0, row + x1, out);
        if (Disposal == 2 || Under == nullptr) {
            std::fill(out + (a - x0), out + (b - x0), 0u);
        } else {
            const std::uint32_t* under = Under + static_cast<std::size_t>(y - Prev.Y) * static_cast<std::size_t>(Prev.W);
            std::copy(under + (a - Prev.X), under + (b - Prev.X), out + (a - x0));
        }
        return out;
    }
};

class Planner {
public:
    // globalSize: entries of the global table taken as written from the
    // start, so that no frame is charged for growing it that far.
    Planner(int width, int height, const std::vector<TPictureChange>& changes, const TShrinkSettings& settings,
            int globalSize = 0)
        : changes_(changes), settings_(settings), w_(width), h_(height),
          area_(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_)), globalUsed_(globalSize),
          threads_(shrink::TrialThreads(settings.Threads)), effort_(std::clamp(settings.Effort, 1, 3)) {}

    TShrinkResult Run(bool loops, std::uint16_t loopCount);
    // After Run, which wrote that many bytes: a global table size worth
    // planning again with, 0 when none.
    // The table grows with the frame that first needs an entry, and that
    // frame alone is charged for what later ones share; frames that took a
    // small local table for that reason may together pay for the growth.
    int GlobalSizeToTry(std::size_t written) const;

private:
    void BuildGlobalTable();
    // Where the pictures hold more colours than a table: the most painted,
    // or the colours of as many pictures as fit, whichever spares more
    // local tables.
    std::vector<std::uint32_t> CoverFrames(const std::vector<std::pair<std::int64_t, std::uint32_t>>& ranked,
                                           std::vector<std::uint32_t> mostPainted) const;
    // The best way to show the truth over base; false when base shows
    // something where the truth shows nothing. scan: where base and truth
    // may differ. extra: pixels the frame must cover so that its disposal
    // can clear them for the next frame. rival: the bytes of the best way
    // found so far over another base.
    bool PlanFrame(const BaseView& base, const Box& scan, const Box& extra, std::int64_t extraCost, std::int64_t rival,
                   FramePlan& plan, std::int64_t& bytes, std::vector<std::uint8_t>& chosen);
    // variant 0: unchanged pixels keep their colour; 2: all transparent;
    // 1: each picks what makes the longer string, transparent first in runs
    // of at least minRun unchanged pixels.
    // kStopped: the codes passed limit bytes, so the trial cannot be kept.
    enum class Trial { kNone, kStopped, kDone };
    Trial TryVariant(int variant, int minRun, int clearMode, std::int64_t limit, FramePlan& plan, std::int64_t& bytes,
                     std::vector<std::uint8_t>& chosen);
    // What every trial of a variant on the rectangle shares: the table, the
    // transparent index, the code size and the indices each pixel accepts.
    struct Prepared {
        bool Ok = false;
        bool Local = false;
        Table LocalTable;
        int Transparent = -1;
        int MinCodeSize = 2;
        std::array<bool, 256> Used{};
        std::vector<std::uint8_t> Want, MayClear;
        // Variant 1: the runs of unchanged pixels holding a pixel that may
        // be transparent, in order, and their lengths, longest first; the
        // runs of at least minRun are those that prefer transparency.
        std::vector<std::pair<std::size_t, std::size_t>> Runs;
        std::vector<std::int64_t> RunLengths;
        std::vector<char> RunMixed;  // per run: it holds more than one colour
        // How many runs prefer transparency with minRun: trials with the same
        // count encode the same job.
        std::size_t Preferring(int minRun) const {
            return static_cast<std::size_t>(std::upper_bound(RunLengths.begin(), RunLengths.end(), std::int64_t{minRun},
                                                             std::greater<>()) -
                                            RunLengths.begin());
        }
    };
    const Prepared& Prepare(int variant);
    // The rectangle as stretches of pixels of one role and one colour, in
    // the order they are encoded (made with the colour counts): their
    // lengths alone, the colour and role being their first pixel's in
    // colour_ and role_. On noise nearly every pixel is a stretch: a byte
    // a length, longer stretches split (the consumers take the pieces as
    // the same colour and role again).
    using Stretch = std::uint8_t;
    std::vector<Stretch> stretches_;
    void PrepareInto(int variant, Prepared& p);
    // Pixels of change's rectangle that go from something (in truth_) to
    // nothing.
    Box ClearNeed(const TPictureChange& change) const;
    // Whether the first pixels of rect_ that the base does not show already
    // bring more colours than a table holds, so that no way of writing the
    // frame over that base can work: known before the whole rectangle's
    // roles and colours (a disposal that leaves a high-colour screen to be
    // painted again). False also where that is not seen soon.
    bool TooManyToPaint(const BaseView& base);
    ColourTally toPaint_;
    void Paint(const FramePlan& plan, const std::vector<std::uint8_t>& chosen);
    // Row y (0 .. H-1) of plan's rectangle painted onto row, which holds its
    // W pixels: transparent ones stay as they are.
    void PaintRow(const FramePlan& plan, const std::vector<std::uint8_t>& chosen, int y, std::uint32_t* row) const;
    // Row y from x0 to x1 of what plan shows on an empty screen, in row_.
    const std::uint32_t* PaintedRow(const FramePlan& plan, const std::vector<std::uint8_t>& chosen, int y, int x0,
                                    int x1);
    void AddError();
    std::vector<std::uint8_t> Write(bool loops, std::uint16_t loopCount) const;
    // Frees what only planning uses.
    void ReleaseWork();
    // Frees the trials' buffers and the coder, which the next frame would
    // make again.
    void ReleaseTrials();

    const std::vector<TPictureChange>& changes_;
    const TShrinkSettings& settings_;
    int w_, h_;
    std::size_t area_;
    Table global_;
    int globalUsed_ = 0;
    int threads_;  // for planning fresh tables
    int effort_;   // TShrinkSettings::Effort, 1 to 3
    // Frames that took a local table though the global one held their
    // colours: those tables' bytes, and the highest global index needed.
    std::int64_t localSpared_ = 0;
    int localTop_ = -1;
    std::vector<FramePlan> frames_;
    TLzwCoder coder_;
    std::vector<std::uint32_t> truth_, shown_, under_;
    // Nothing lies under the previous frame (the first painted): under_
    // holds nothing, and a restore clears, as disposal 2 does.
    bool underNothing_ = false;

    // The rectangle being planned: colours, roles, index buffers.
    Rect rect_;
    // colour_: its colours row after row, colourCount_ of them; a view of
    // truth_'s rows where the rectangle spans the screen (a large still is
    // not held twice), else colourCopy_.
    const std::uint32_t* colour_ = nullptr;
    std::size_t colourCount_ = 0;
    std::vector<std::uint32_t> colourCopy_, row_;
    std::vector<std::uint8_t> role_;
    // role_ left empty: every role follows from the colour (RoleAt).
    bool rolesByColour_ = false;
    std::uint8_t RoleAt(std::size_t i) const {
        if (!rolesByColour_) return role_[i];
        return colour_[i] == 0 ? kMustClear : kPaint;
    }
    std::vector<std::uint8_t> prefer_;
    std::vector<std::uint8_t> strictWant_;  // kMixedStrict's indices
    std::vector<std::uint8_t> trialShown_;
    std::vector<std::uint8_t> codes_;
    // Per variant while one rectangle is planned (forced local tables apart).
    std::array<Prepared, 3> prepared_;
    std::array<bool, 3> preparedValid_{};
    // The rectangle's colours by role, counted once for every variant.
    void CountColours();
    bool counted_ = false;
    // Counting stopped at more painted colours than a table holds (the
    // stretches are then incomplete and unused).
    bool paintOver_ = false;
    ColourCounts paintCounts_, mayCounts_;
    bool anyMust_ = false, anyMay_ = false;
    // Unchanged pixels' colours, counted only when a plan needs them: a
    // high-colour screen holds tens of thousands, and most plans need to
    // know no more than that they are over 256 (kOver: counting stopped
    // there).
    enum class MayCount { kNone, kOver, kFull };
    MayCount mayCounted_ = MayCount::kNone;
    void CountMayColours(bool full);
    Prepared forced_;
    std::uint32_t delay_ = 0;
    // Trials on the best variant: a local table where the global one would
    // do, flexible parsing.
    bool forceLocal_ = false;
    int lookahead_ = 0;
    bool planCuts_ = false;
    std::vector<std::int64_t> cuts_;

    double squaredError_ = 0;
    std::int64_t errorSamples_ = 0;
};

int Planner::GlobalSizeToTry(std::size_t written) const {
    if (localTop_ < 0 || localTop_ < globalUsed_) return 0;
    const int size = 1 << BitsFor(localTop_ + 1);
    const std::int64_t growth = TableBytes(size) - (globalUsed_ > 0 ? TableBytes(globalUsed_) : 0);
    // The second plan costs as much as the first, and the wider codes take
    // back part of the tables: only a margin of 64 bytes and half a percent
    // of the file is worth it.
    const std::int64_t margin = std::max<std::int64_t>(64, static_cast<std::int64_t>(written / 200));
    return localSpared_ - growth > margin ? size : 0;
}

void Planner::BuildGlobalTable() {
    // Colours counted where pictures change (over every frame, so 64 bits).
    BasicColourTally<std::int64_t> counts;
    // The pictures are followed on a screen (the truth's, before Run
    // starts it again): a narrow change holds only what differs.
    std::vector<std::uint32_t>& screen = truth_;
    screen.assign(area_, 0);
    // Each change adds its rectangle's colours, as runs. Once a change
    // makes runs of about a pixel (a high-colour screen, whose unchanged
    // pixels differ from their neighbours), the pixels count instead: each
    // keeps how many changes covered it since it took its colour, which is
    // added when it loses that colour or at the end. Either way every
    // change adds the same, so the counts do not depend on when that is.
    std::vector<std::uint32_t> covered;
    std::vector<std::uint8_t> indexRow(static_cast<std::size_t>(w_));  // a packed row unpacked
    auto flush = [&](std::size_t i) {
        if (covered[i] != 0 && screen[i] != 0) counts.Add(screen[i], covered[i]);
    };
    for (const TPictureChange& change : changes_) {
        const std::size_t span = static_cast<std::size_t>(change.W);
        if (!covered.empty()) {
            for (int y = 0; y < change.H; ++y) {
                const std::size_t at = static_cast<std::size_t>(change.Y + y) * static_cast<std::size_t>(w_) +
                                       static_cast<std::size_t>(change.X);
                auto take = [&](std::size_t i, std::uint32_t c) {
                    if (c == screen[i]) {
                        ++covered[i];
                        return;
                    }
                    flush(i);
                    screen[i] = c;
                    covered[i] = 1;
                };
                if (!change.Narrow()) {
                    const std::uint32_t* in = change.Pixels.data() + static_cast<std::size_t>(y) * span;
                    for (std::size_t x = 0; x < span; ++x) take(at + x, in[x]);
                } else {
                    const std::uint8_t* in = change.IndexRow(y, indexRow.data());
                    for (std::size_t x = 0; x < span; ++x)
                        if (in[x] != 0 || change.AllNew)
                            take(at + x, change.Colours[static_cast<std::uint8_t>(in[x] - 1u)]);
                        else
                            ++covered[at + x];
                }
            }
            continue;
        }
        std::uint32_t run = 0;
        std::int64_t runLength = 0, runs = 0;
        auto count = [&](std::uint32_t c) {
            if (c == run) {
                ++runLength;
                return;
            }
            if (runLength && run) counts.Add(run, runLength);
            ++runs;
            run = c;
            runLength = 1;
        };
        for (int y = 0; y < change.H; ++y) {
            std::uint32_t* row = screen.data() + static_cast<std::size_t>(change.Y + y) * static_cast<std::size_t>(w_) +
                                 static_cast<std::size_t>(change.X);
            if (!change.Narrow()) {
                const std::uint32_t* in = change.Pixels.data() + static_cast<std::size_t>(y) * span;
                for (std::size_t x = 0; x < span; ++x) count(row[x] = in[x]);
            } else {
                const std::uint8_t* in = change.IndexRow(y, indexRow.data());
                for (std::size_t x = 0; x < span; ++x)
                    count(in[x] != 0 || change.AllNew ? (row[x] = change.Colours[static_cast<std::uint8_t>(in[x] - 1u)])
                                                      : row[x]);
            }
        }
        if (runLength && run) counts.Add(run, runLength);
        // (The last change, a still's only one, needs no counters after it.)
        const std::int64_t pixels = static_cast<std::int64_t>(span) * change.H;
        if (&change != &changes_.back() && pixels >= 4096 && runs * 4 > pixels) covered.assign(area_, 0);
    }
    if (!covered.empty())
        for (std::size_t i = 0; i < area_; ++i) flush(i);
    std::vector<std::pair<std::int64_t, std::uint32_t>> ranked;
    ranked.reserve(counts.Size());
    counts.ForEach([&](std::uint32_t colour, std::int64_t n) { ranked.emplace_back(n, colour); });
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < ranked.size() && i < 256; ++i) colours.push_back(ranked[i].second);
    if (ranked.size() > 256) colours = CoverFrames(ranked, colours);
    global_.Build(colours, settings_.Lossy);
}

std::vector<std::uint32_t> Planner::CoverFrames(const std::vector<std::pair<std::int64_t, std::uint32_t>>& ranked,
                                                std::vector<std::uint32_t> mostPainted) const {
    // Each picture's new colours, where it differs from the one before.
    std::vector<std::vector<std::uint32_t>> needs;
    std::vector<std::uint32_t> screen(area_, 0);
    ColourTally seen;
    std::vector<std::uint32_t> next;
    for (const TPictureChange& change : changes_) {
        seen.Clear();
        next.resize(static_cast<std::size_t>(change.W));
        for (int y = 0; y < change.H; ++y) {
            std::uint32_t* row = screen.data() + static_cast<std::size_t>(change.Y + y) * static_cast<std::size_t>(w_) +
                                 static_cast<std::size_t>(change.X);
            std::copy_n(row, change.W, next.data());
            change.ApplyRow(y, next.data());
            // Past 256 new colours no table holds the picture's: the screen
            // is still followed for the pictures after it.
            for (int x = 0; x < change.W; ++x) {
                if (next[x] != row[x] && next[x] != 0 && seen.Size() <= 256) seen.Add(next[x], 1);
                row[x] = next[x];
            }
        }
        std::vector<std::uint32_t> need;
        if (seen.Size() <= 256) seen.ForEach([&](std::uint32_t c, std::uint32_t) { need.push_back(c); });
        std::sort(need.begin(), need.end());
        needs.push_back(std::move(need));
    }
    // The local tables a global table spares: those of the pictures whose
    // new colours it holds.
    auto spared = [&](std::vector<std::uint32_t> table) {
        std::sort(table.begin(), table.end());
        std::int64_t bytes = 0;
        for (const auto& need : needs)
            if (!need.empty() && std::includes(table.begin(), table.end(), need.begin(), need.end()))
                bytes += std::int64_t{3} << BitsFor(static_cast<int>(need.size()) + 1);
        return bytes;
    };
    // The other candidate: the pictures' colours while they fit, those that
    // would need the largest tables first and of those the fewest colours,
    // then the most painted of the rest, all in the order of how much they
    // are painted.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < needs.size(); ++k)
        if (!needs[k].empty()) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int ta = BitsFor(static_cast<int>(needs[a].size()) + 1), tb = BitsFor(static_cast<int>(needs[b].size()) + 1);
        return ta != tb ? ta > tb : needs[a].size() < needs[b].size();
    });
    std::vector<std::uint32_t> cover;
    for (const std::size_t k : order) {
        const auto& need = needs[k];
        std::vector<std::uint32_t> merged;
        std::set_union(cover.begin(), cover.end(), need.begin(), need.end(), std::back_inserter(merged));
        if (merged.size() <= 256) cover = std::move(merged);
    }
    std::vector<std::uint32_t> filled;
    std::size_t others = 256 - cover.size();
    for (const auto& entry : ranked) {
        if (std::binary_search(cover.begin(), cover.end(), entry.second)) {
            filled.push_back(entry.second);
        } else if (others > 0) {
            filled.push_back(entry.second);
            --others;
        }
    }
    return spared(filled) > spared(mostPainted) ? filled : mostPainted;
}

Box Planner::ClearNeed(const TPictureChange& change) const {
    Box box;
    if (change.Narrow()) {
        // Narrow: a pixel that changes to nothing showed something before.
        const auto empty = std::find(change.Colours.begin(), change.Colours.end(), 0u);
        if (empty == change.Colours.end()) return box;
        // (0 for the 256th colour of a rectangle that is all new.)
        const auto k = static_cast<std::uint8_t>(empty - change.Colours.begin() + 1);
        std::vector<std::uint8_t> unpacked(static_cast<std::size_t>(change.W));
        for (int y = 0; y < change.H; ++y) {
            const std::uint8_t* next = change.IndexRow(y, unpacked.data());
            for (int x = 0; x < change.W; ++x)
                if (next[x] == k) box.Add(change.X + x, change.Y + y);
        }
        return box;
    }
    for (int y = 0; y < change.H; ++y) {
        const std::uint32_t* next = change.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(change.W);
        const std::uint32_t* now = truth_.data() + static_cast<std::size_t>(change.Y + y) * static_cast<std::size_t>(w_) +
                                   static_cast<std::size_t>(change.X);
        for (int x = 0; x < change.W; ++x)
            if (next[x] == 0 && now[x] != 0) box.Add(change.X + x, change.Y + y);
    }
    return box;
}

bool Planner::TooManyToPaint(const BaseView& base) {
    // Pixels to paint looked at, at most: where the colours stay few, the
    // look costs about as much as a few thousand colour look-ups.
    constexpr int kLook = 1024;
    const int lossy = settings_.Lossy;
    toPaint_.Clear();
    int looked = 0;
    for (int y = 0; y < rect_.H; ++y) {
        const std::uint32_t* b = base.Row(rect_.Y + y, rect_.X, rect_.X + rect_.W, row_.data());
        const std::uint32_t* t = truth_.data() + static_cast<std::size_t>(rect_.Y + y) * static_cast<std::size_t>(w_) +
                                 static_cast<std::size_t>(rect_.X);
        for (int x = 0; x < rect_.W; ++x) {
            // What the base shows already, four pixels at a time.
            while (x + 4 <= rect_.W && std::memcmp(b + x, t + x, 4 * sizeof(std::uint32_t)) == 0) x += 4;
            if (x >= rect_.W) break;
            if (RoleOf(b[x], t[x], lossy) != kPaint) continue;
            toPaint_.Add(t[x], 1);
            if (toPaint_.Size() > 256) return true;
            if (++looked >= kLook) return false;
        }
    }
    return false;
}

bool Planner::PlanFrame(const BaseView& base, const Box& scan, const Box& extra, std::int64_t extraCost,
                        std::int64_t rival, FramePlan& plan, std::int64_t& bytes, std::vector<std::uint8_t>& chosen) {
    const int lossy = settings_.Lossy;
    Box changed;
    row_.resize(static_cast<std::size_t>(w_));
    if (!scan.Empty()) {
        const std::size_t scanBytes = static_cast<std::size_t>(scan.X1 - scan.X0 + 1) * sizeof(std::uint32_t);
        for (int y = scan.Y0; y <= scan.Y1; ++y) {
            const std::uint32_t* b = base.Row(y, scan.X0, scan.X1 + 1, row_.data()) - scan.X0;
            const std::uint32_t* t = truth_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
            if (std::memcmp(b + scan.X0, t + scan.X0, scanBytes) == 0) continue;
            int first = -1, last = -1;
            if (lossy <= 0) {
                // The row differs: its first and last differing pixels, and
                // whether any of them empties, in passes the compiler can
                // make wide.
                first = scan.X0;
                while (b[first] == t[first]) ++first;
                last = scan.X1;
                while (b[last] == t[last]) --last;
                std::uint32_t empties = 0;
                for (int x = first; x <= last; ++x)
                    empties |= static_cast<std::uint32_t>(b[x] != t[x]) & static_cast<std::uint32_t>(t[x] == 0);
                if (empties != 0) return false;
            } else {
                for (int x = scan.X0; x <= scan.X1; ++x) {
                    if (b[x] == t[x]) continue;
                    if (t[x] == 0) return false;
                    if (b[x] != 0 && Near(b[x], t[x], lossy)) continue;
                    if (first < 0) first = x;
                    last = x;
                }
            }
            if (first >= 0) {
                changed.Add(first, y);
                changed.Add(last, y);
            }
        }
    }
    changed.Add(extra);
    rect_ = changed.Empty() ? Rect{0, 0, 1, 1} : changed.ToRect();
    if (TooManyToPaint(base)) return false;
    const std::size_t n = static_cast<std::size_t>(rect_.W) * static_cast<std::size_t>(rect_.H);
    const bool view = rect_.X == 0 && rect_.W == w_;
    if (view) {
        colour_ = truth_.data() + static_cast<std::size_t>(rect_.Y) * static_cast<std::size_t>(w_);
    } else {
        colourCopy_.resize(n);
        colour_ = colourCopy_.data();
    }
    colourCount_ = n;
    // Over the empty screen nothing shows already: each pixel is to be
    // painted, or left empty where its picture shows nothing, as its colour
    // says (a large still keeps no byte a pixel for it).
    rolesByColour_ = base.Shown == nullptr;
    if (!rolesByColour_) role_.resize(n);
    bool anyMay = false;
    const std::size_t width = static_cast<std::size_t>(rect_.W);
    for (int y = 0; y < rect_.H; ++y) {
        const std::uint32_t* t = truth_.data() + static_cast<std::size_t>(rect_.Y + y) * static_cast<std::size_t>(w_) +
                                 static_cast<std::size_t>(rect_.X);
        if (!view) std::memcpy(colourCopy_.data() + static_cast<std::size_t>(y) * width, t, width * sizeof(std::uint32_t));
        if (rolesByColour_) continue;
        const std::uint32_t* b = base.Row(rect_.Y + y, rect_.X, rect_.X + rect_.W, row_.data());
        std::uint8_t* roles = role_.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t may = 0;
        if (lossy <= 0) {
            // kMustClear where nothing shows, else kMayClear where the base
            // shows it already, else kPaint; written without branches so that
            // the loop goes wide.
            static_assert(kPaint == 0 && kMayClear == 1 && kMustClear == 2);
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t tx = t[x];
                const auto r =
                    static_cast<std::uint8_t>(static_cast<unsigned>(tx == 0) << 1 |
                                              (static_cast<unsigned>(b[x] == tx) & static_cast<unsigned>(tx != 0)));
                roles[x] = r;
                may |= static_cast<std::uint8_t>(r & 1u);
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t r = RoleOf(b[x], t[x], lossy);
                roles[x] = r;
                may |= static_cast<std::uint8_t>(r == kMayClear);
            }
        }
        anyMay |= may != 0;
    }

    preparedValid_.fill(false);
    counted_ = false;
    bytes = std::numeric_limits<std::int64_t>::max();
    bool any = false;
    static const int kVariants[][2] = {{0, 0},  {2, 0},  {1, 1},          {1, 4},
                                       {1, 16}, {1, 64}, {1, kMixedRuns}, {1, kMixedStrict}};
    // Variant 1's run lengths that give jobs already encoded: the same job
    // gives the same bytes, which cannot beat themselves.
    std::vector<std::size_t> preferringTried;
    int bestVariant = 0, bestRun = 0, bestLookahead = 0;
    // A trial gives up once its codes alone outweigh the best so far (or
    // bound): what it would have written could not be kept. True when it
    // gave up.
    auto consider = [&](int variant, int minRun, int clearMode,
                        std::int64_t bound = std::numeric_limits<std::int64_t>::max()) {
        FramePlan candidate;
        std::int64_t size = 0;
        // The trial's pixels go to a buffer kept from trial to trial, and
        // swap places with the best one's.
        std::vector<std::uint8_t>& shown = trialShown_;
        const Trial trial = TryVariant(variant, minRun, clearMode, std::min(bytes, bound), candidate, size, shown);
        if (trial != Trial::kDone) return trial == Trial::kStopped;
        candidate.ClearMode = clearMode;
        size += extraCost;
        // The trials that follow on the choice made gain more on some bases
        // than on others: mixed runs, which pay on few frames, take over
        // only when clearly smaller (by 1% and 10 bytes; without that
        // margin the Muybridge animation comes out 624 bytes larger).
        if (minRun < 0 && any && size >= bytes - std::max<std::int64_t>(10, bytes / 100)) return false;
        if (size < bytes) {
            bytes = size;
            // Into the best plan's own buffer: a large frame's codes are
            // not held three times.
            candidate.Codes.swap(plan.Codes);
            candidate.Codes.assign(codes_.begin(), codes_.end());
            plan = std::move(candidate);
            std::swap(chosen, shown);
            bestVariant = variant;
            bestRun = minRun;
            bestLookahead = lookahead_;
            any = true;
        }
        return false;
    };
    // The flexible trials and those on the choice made gain less than a
    // fifth on the plain ones over the corpus (up to a third on frames of a
    // few dozen bytes): a base whose plain encodes cost a quarter more than
    // another base's best, and 64 bytes, does not get them. Where those
    // trials follow (unchanged pixels that may stay), the plain encodes
    // give up at that bound; the base has nothing then.
    const std::int64_t rivalBound = rival == std::numeric_limits<std::int64_t>::max() || !anyMay
                                        ? std::numeric_limits<std::int64_t>::max()
                                        : rival + rival / 4 + 64;
    bool overRival = false;
    for (const auto& [variant, minRun] : kVariants) {
        if (variant > 0 && !anyMay) break;
        // The least effort: transparency for every pixel that may take it
        // or for none, and the pixel-by-pixel choice.
        if (effort_ <= 1 && variant == 1 && minRun != 1) continue;
        if (variant == 1 && (any ? bytes - rival > rival / 4 + 64 : overRival)) return any;
        if (variant == 1) {
            const Prepared& p = Prepare(1);
            if (p.Ok && minRun < 0) {
                // None mixed: a trial preferring nothing, which the plain
                // variants cover near enough; all mixed: a minimum run of 1
                // (fixed: variant 2, all transparent).
                // Lossy, where near colours count as unchanged, nearly every
                // run is mixed and the trials only lose (moon_impact, 12 and
                // 20: 64 and 215 bytes more).
                const auto mixed = static_cast<std::size_t>(std::count(p.RunMixed.begin(), p.RunMixed.end(), 1));
                if (lossy > 0 || mixed == 0 || mixed == p.RunMixed.size()) continue;
            } else if (p.Ok) {
                const std::size_t preferring = p.Preferring(minRun);
                if (std::find(preferringTried.begin(), preferringTried.end(), preferring) != preferringTried.end()) continue;
                preferringTried.push_back(preferring);
            }
        }
        // Only the bound stops a plain encode before any has finished.
        if (variant != 1)
            overRival |= consider(variant, minRun, 0, rivalBound) && !any;
        else
            consider(variant, minRun, 0);
    }
    if (!any) return false;
    // Tables that fill up: keeping the full table may pay.
    int bestClear = 0;
    if (plan.Codes.size() > kKeepTableMinBytes && effort_ >= 2) {
        consider(bestVariant, bestRun, 1);
        consider(bestVariant, bestRun, 2);
        bestClear = plan.ClearMode;
    }
    // A few colours of a large global table: a small local one may cost
    // less than the wider codes.
    if (!plan.Local && plan.MinCodeSize > 3 && !frames_.empty()) {
        int used = 0;
        for (bool u : plan.Used) used += u;
        if (BitsFor(used + 1) + 1 < plan.MinCodeSize) {
            const int top = TopIndex(plan);
            forceLocal_ = true;
            consider(bestVariant, bestRun, bestClear);
            forceLocal_ = false;
            if (plan.Local) plan.GlobalTop = top;
        }
    }
    // Flexible parsing: slower, so only on the choice made, and not on
    // whole large screens, where it gains least for its time.
    if (colourCount_ <= kFlexibleMaxPixels && effort_ >= 2) {
        lookahead_ = 2;
        consider(bestVariant, bestRun, bestClear);
        lookahead_ = 0;
    }
    // Fresh string tables where the pictures change style: planned on the
    // choice made, over the best base so far, where the codes are long
    // enough for a table to fill or nearly.
    if (effort_ >= 3 && plan.Codes.size() > kCutMinBytes && colourCount_ < kCutMaxPixelsPerByte * plan.Codes.size() &&
        bytes < rival) {
        lookahead_ = bestLookahead;
        planCuts_ = true;
        consider(bestVariant, bestRun, bestClear);
        planCuts_ = false;
        lookahead_ = 0;
    }
    return any;
}

void Planner::CountColours() {
    if (counted_) return;
    counted_ = true;
    paintOver_ = false;
    paintCounts_.Clear();
    mayCounted_ = MayCount::kNone;
    anyMust_ = anyMay_ = false;
    const std::size_t n = colourCount_;
    const std::uint8_t* const roles = rolesByColour_ ? nullptr : role_.data();
    const std::uint32_t* const colours = colour_;
    // Grown by hand: a store and a compare per stretch, kept inline on
    // screens where nearly every pixel is one.
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t r = RoleAt(i);
        const std::uint32_t c = colours[i];
        std::size_t end = i + 1;
        const std::size_t stop = i + std::min<std::size_t>(n - i, std::numeric_limits<Stretch>::max());
        // (By colour, one colour is one role.)
        if (roles == nullptr)
            while (end < stop && colours[end] == c) ++end;
        else
            while (end < stop && colours[end] == c && roles[end] == r) ++end;
        const Stretch length = static_cast<Stretch>(end - i);
        if (count == stretches_.size()) stretches_.resize(std::max<std::size_t>(1024, count * 2));
        stretches_[count++] = length;
        i = end;
        if (r == kMustClear) {
            anyMust_ = true;
            continue;
        }
        if (r == kMayClear) {
            anyMay_ = true;
            continue;
        }
        paintCounts_.Add(c, length, global_);
        // No table holds more: every plan of the rectangle fails, and
        // counting on (over whole high-colour screens) would be wasted.
        if (paintCounts_.Others.Size() > 256) {
            paintOver_ = true;
            break;
        }
    }
    stretches_.resize(count);
}

void Planner::CountMayColours(bool full) {
    if (mayCounted_ == MayCount::kFull || (!full && mayCounted_ == MayCount::kOver)) return;
    mayCounts_.Clear();
    mayCounted_ = MayCount::kFull;
    std::size_t begin = 0;
    for (const Stretch length : stretches_) {
        const std::size_t at = begin;
        begin += length;
        if (RoleAt(at) != kMayClear) continue;
        mayCounts_.Add(colour_[at], length, global_);
        if (!full && mayCounts_.Others.Size() > 256) {
            mayCounted_ = MayCount::kOver;
            return;
        }
    }
}

const Planner::Prepared& Planner::Prepare(int variant) {
    if (forceLocal_) {
        PrepareInto(variant, forced_);
        return forced_;
    }
    const std::size_t v = static_cast<std::size_t>(variant);
    if (!preparedValid_[v]) {
        PrepareInto(variant, prepared_[v]);
        preparedValid_[v] = true;
    }
    return prepared_[v];
}

void Planner::PrepareInto(int variant, Prepared& p) {
    p.Ok = false;
    p.RunLengths.clear();
    const std::size_t n = colourCount_;
    // Colours that must be in the table (painted ones; unchanged ones too
    // when they keep their colour) and those that may (unchanged pixels
    // that can also be transparent).
    CountColours();
    if (paintOver_) return;
    // Keeping every unchanged colour needs them all in one table: counting
    // stops once they cannot fit.
    if (variant == 0) CountMayColours(false);
    const ColourCounts& paint = paintCounts_;
    const ColourCounts* alsoRequired = variant == 0 ? &mayCounts_ : nullptr;
    const ColourCounts* optional = variant == 1 ? &mayCounts_ : nullptr;
    const bool needsClear = anyMust_ || (variant != 0 && anyMay_);

    const bool useGlobal = paint.Others.Empty() && (!alsoRequired || alsoRequired->Others.Empty()) && !forceLocal_;
    const Table* table = &global_;
    std::array<bool, 256>& used = p.Used;
    used.fill(false);
    // Indices an unchanged pixel may keep its colour with.
    std::array<bool, 256> optionalOk{};
    auto inGlobal = [&](const ColourCounts* counts, std::size_t i) { return counts && counts->InGlobal[i] != 0; };
    if (useGlobal) {
        if (optional) CountMayColours(true);
        for (std::size_t i = 0; i < 256; ++i)
            used[i] = paint.InGlobal[i] != 0 || inGlobal(alsoRequired, i) || inGlobal(optional, i);
    } else {
        const std::size_t reserve = needsClear ? 1 : 0;
        // More colours than a table holds: known before they are ranked.
        if (paint.Others.Size() + reserve > 256 || (alsoRequired && alsoRequired->Others.Size() + reserve > 256)) return;
        ColourCounts required = paint;
        if (alsoRequired) required.Add(*alsoRequired);
        const auto ranked = required.Ranked(global_);
        if (ranked.size() + reserve > 256) return;
        std::vector<std::uint32_t> colours;
        for (const auto& entry : ranked) colours.push_back(entry.first);
        // Free slots up to the table's power of two go to unchanged colours.
        const std::size_t capacity = (std::size_t{1} << BitsFor(static_cast<int>(std::max<std::size_t>(2, colours.size() + reserve)))) - reserve;
        if (optional && colours.size() < capacity) {
            CountMayColours(true);
            const auto extra = optional->Ranked(global_, capacity - colours.size());
            for (std::size_t i = 0; i < extra.size() && colours.size() < capacity; ++i) colours.push_back(extra[i].first);
        }
        p.LocalTable.Build(colours, settings_.Lossy);
        table = &p.LocalTable;
        for (std::size_t i = 0; i < colours.size(); ++i) used[i] = true;
    }
    p.Local = !useGlobal;
    int trans = -1;
    if (needsClear) {
        for (int i = 0; i < 256; ++i)
            if (!used[static_cast<std::size_t>(i)]) {
                trans = i;
                break;
            }
        if (trans < 0) return;
    }
    p.Transparent = trans;
    // The code size holds the required indices and the transparent one;
    // unchanged colours beyond it stay transparent.
    int top = trans;
    if (useGlobal) {
        for (int i = 255; i > top; --i)
            if (paint.InGlobal[static_cast<std::size_t>(i)] != 0 || inGlobal(alsoRequired, static_cast<std::size_t>(i))) {
                top = i;
                break;
            }
    } else {
        top = std::max(top, static_cast<int>(table->Colours.size()) - 1);
    }
    p.MinCodeSize = std::max(2, BitsFor(top + 1));
    const int limit = 1 << p.MinCodeSize;
    used.fill(false);
    for (int i = 0; i < limit && i < static_cast<int>(table->Colours.size()); ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const bool isRequired = useGlobal ? paint.InGlobal[at] != 0 || inGlobal(alsoRequired, at) : true;
        const bool isOptional = useGlobal ? inGlobal(optional, at) : true;
        if (i == trans) continue;
        optionalOk[static_cast<std::size_t>(i)] = isOptional;
        used[static_cast<std::size_t>(i)] = isRequired || isOptional;
    }

    std::vector<std::uint8_t>& want = p.Want;
    std::vector<std::uint8_t>& mayClear = p.MayClear;
    want.resize(n);
    mayClear.resize(variant == 1 ? n : 0);
    p.Runs.clear();
    // The colour looked up last (0, nothing, is never looked up), its index
    // and whether an unchanged pixel may keep it.
    std::uint32_t lastColour = 0;
    std::uint8_t lastIndex = 0;
    bool lastOptional = false;
    auto indexOf = [&](std::uint32_t colour) {
        if (colour != lastColour) {
            lastColour = colour;
            const int index = table->Index.Find(colour);
            lastIndex = static_cast<std::uint8_t>(index);
            lastOptional = index >= 0 && index < limit && optionalOk[static_cast<std::size_t>(index)];
        }
        return lastIndex;
    };
    const std::uint8_t transparent = static_cast<std::uint8_t>(trans);
    // Variant 2 paints only what changes; variant 0 keeps the rest too;
    // variant 1 lets unchanged pixels be transparent where their colour
    // may stay.
    const std::uint8_t clearAbove = variant == 2 ? kPaint : kMayClear;
    constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t begin = 0, unchangedBegin = kNone;
    bool unchangedMay = false;
    std::uint32_t unchangedColour = 0;
    bool unchangedMixed = false;
    p.RunMixed.clear();
    auto closeUnchanged = [&](std::size_t end) {
        if (unchangedBegin != kNone && unchangedMay) {
            p.Runs.emplace_back(unchangedBegin, end);
            p.RunMixed.push_back(unchangedMixed);
        }
        unchangedBegin = kNone;
        unchangedMay = false;
        unchangedMixed = false;
    };
    for (const Stretch length : stretches_) {
        const std::uint8_t role = RoleAt(begin);
        const std::uint32_t colour = colour_[begin];
        if (variant != 1) {
            FillBytes(want.data() + begin, role > clearAbove ? transparent : indexOf(colour), length);
        } else {
            std::uint8_t w = transparent, m = 0;
            if (role != kMustClear) {
                const std::uint8_t index = indexOf(colour);
                if (role == kPaint) {
                    w = index;
                } else if (lastOptional) {
                    w = index;
                    m = 1;
                }
            }
            FillBytes(want.data() + begin, w, length);
            FillBytes(mayClear.data() + begin, m, length);
            if (role == kMayClear) {
                if (unchangedBegin == kNone) {
                    unchangedBegin = begin;
                    unchangedColour = colour;
                }
                unchangedMixed |= colour != unchangedColour;
                unchangedMay |= m != 0;
            } else {
                closeUnchanged(begin);
            }
        }
        begin += length;
    }
    if (variant == 1) {
        closeUnchanged(n);
        for (const auto& [from, to] : p.Runs) p.RunLengths.push_back(static_cast<std::int64_t>(to - from));
        std::sort(p.RunLengths.begin(), p.RunLengths.end(), std::greater<>());
    }
    p.Ok = true;
}

Planner::Trial Planner::TryVariant(int variant, int minRun, int clearMode, std::int64_t limit, FramePlan& plan,
                                   std::int64_t& bytes, std::vector<std::uint8_t>& chosen) {
    const std::size_t n = colourCount_;
    const Prepared& p = Prepare(variant);
    if (!p.Ok) return Trial::kNone;
    const Table* table = p.Local ? &p.LocalTable : &global_;
    plan.Local = p.Local;
    plan.Used = p.Used;
    plan.Transparent = p.Transparent;
    plan.MinCodeSize = p.MinCodeSize;
    int trans = p.Transparent;

    TLzwJob job;
    job.Want = p.Want.data();
    job.MayClear = variant == 1 ? p.MayClear.data() : nullptr;
    if (variant == 1) {
        prefer_.assign(n, 0);
        for (std::size_t r = 0; r < p.Runs.size(); ++r) {
            const auto [begin, end] = p.Runs[r];
            if (minRun < 0 ? p.RunMixed[r] != 0 : end - begin >= static_cast<std::size_t>(minRun))
                std::copy(p.MayClear.begin() + static_cast<std::ptrdiff_t>(begin),
                          p.MayClear.begin() + static_cast<std::ptrdiff_t>(end),
                          prefer_.begin() + static_cast<std::ptrdiff_t>(begin));
        }
        job.PreferClear = prefer_.data();
        if (minRun == kMixedStrict) {
            // Fixed: transparent where preferred, the colour elsewhere.
            strictWant_ = p.Want;
            for (std::size_t i = 0; i < n; ++i)
                if (prefer_[i] != 0) strictWant_[i] = static_cast<std::uint8_t>(trans);
            job.Want = strictWant_.data();
            job.MayClear = nullptr;
            job.PreferClear = nullptr;
        }
    }
    job.Count = static_cast<std::int64_t>(n);
    job.MinCodeSize = plan.MinCodeSize;
    job.Transparent = trans;
    job.Cost = settings_.Lossy > 0 ? table->Cost.data() : nullptr;
    job.ClearMode = clearMode;
    job.Lookahead = lookahead_;
    // Codes past the limit already make the frame too large: its other
    // bytes come on top of them.
    if (limit != std::numeric_limits<std::int64_t>::max()) job.StopAfterBytes = static_cast<std::size_t>(limit);
    if (planCuts_) {
        cuts_ = coder_.PlanCuts(job, shrink::kPlanCutsWork, threads_);
        if (cuts_.empty()) return Trial::kNone;
        job.Cuts = cuts_.data();
        job.CutCount = cuts_.size();
    }
    codes_.clear();
    chosen.resize(n);
    if (!coder_.Encode(job, codes_, chosen.data())) return Trial::kStopped;
    // The codes stay in codes_ (kept from trial to trial): the caller
    // copies them into a plan it keeps.
    plan.Codes.clear();
    plan.Area = rect_;
    if (plan.Local) {
        plan.LocalColours = table->Colours;
    }
    // A transparent index that no pixel ended up with is not written.
    if (trans >= 0 && std::find(chosen.begin(), chosen.end(), static_cast<std::uint8_t>(trans)) == chosen.end())
        plan.Transparent = trans = -1;

    bytes = kDescriptorBytes + shrink::ImageDataSize(codes_.size());
    if (plan.Local) bytes += TableBytes(LocalEntries(plan));
    if (trans >= 0 || delay_ != 0) bytes += kGceBytes;
    // Indices beyond what the global table holds so far grow it (the
    // first frame needs a table either way).
    if (!plan.Local && !frames_.empty())
        bytes += TableBytes(std::max(globalUsed_, TopIndex(plan) + 1)) - (globalUsed_ > 0 ? TableBytes(globalUsed_) : 0);
    return Trial::kDone;
}

void Planner::PaintRow(const FramePlan& plan, const std::vector<std::uint8_t>& chosen, int y,
                       std::uint32_t* row) const {
    const std::vector<std::uint32_t>& colours = plan.Local ? plan.LocalColours : global_.Colours;
    const std::uint8_t* in = chosen.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.Area.W);
    for (int x = 0; x < plan.Area.W; ++x) {
        const int v = in[x];
        if (v == plan.Transparent) continue;
        row[x] = colours[static_cast<std::size_t>(v)];
    }
}

const std::uint32_t* Planner::PaintedRow(const FramePlan& plan, const std::vector<std::uint8_t>& chosen, int y, int x0,
                                         int x1) {
    row_.assign(static_cast<std::size_t>(w_), 0u);
    if (y >= plan.Area.Y && y < plan.Area.Y + plan.Area.H)
        PaintRow(plan, chosen, y - plan.Area.Y, row_.data() + plan.Area.X);
    return row_.data() + x0;
}

void Planner::Paint(const FramePlan& plan, const std::vector<std::uint8_t>& chosen) {
    for (int y = 0; y < plan.Area.H; ++y)
        PaintRow(plan, chosen, y,
                 shown_.data() + static_cast<std::size_t>(plan.Area.Y + y) * static_cast<std::size_t>(w_) +
                     static_cast<std::size_t>(plan.Area.X));
}

void Planner::AddError() {
    if (!settings_.ComputePsnr) return;
    double sum = 0;
    for (std::size_t i = 0; i < area_; ++i) {
        const std::uint32_t a = shown_[i], b = truth_[i];
        if (a == b) continue;
        for (int s = 0; s < 24; s += 8) {
            const double d = static_cast<double>((a >> s) & 0xFF) - static_cast<double>((b >> s) & 0xFF);
            sum += d * d;
        }
    }
    squaredError_ += sum;
    errorSamples_ += static_cast<std::int64_t>(area_) * 3;
}

TShrinkResult Planner::Run(bool loops, std::uint16_t loopCount) {
    if (w_ <= 0 || h_ <= 0) RaiseGifError("Cannot optimize an image without a screen size");
    if (changes_.empty()) RaiseGifError("Cannot optimize an image without frames");
    BuildGlobalTable();
    truth_.assign(area_, 0);
    // The screen is made when the first frame is painted on it: a still
    // is planned without it (48 MB on a 4000 x 3000 picture).
    shown_.clear();
    const std::size_t count = changes_.size();
    const int lossy = settings_.Lossy;
    std::vector<std::uint8_t> chosen, bestChosen;

    for (std::size_t k = 0; k < count; ++k) {
        const TPictureChange& change = changes_[k];
        delay_ = change.Delay;
        // A picture equal to the one before shows nothing new: its time goes
        // to the frame before it (while the 16-bit delay holds it).
        if (change.W == 0 && !frames_.empty() && frames_.back().Delay + delay_ <= 0xFFFF) {
            frames_.back().Delay += delay_;
            AddError();
            continue;
        }
        Box changed;
        for (int y = 0; y < change.H; ++y)
            change.ApplyRow(y, truth_.data() + static_cast<std::size_t>(change.Y + y) * static_cast<std::size_t>(w_) +
                                   static_cast<std::size_t>(change.X));
        if (change.W > 0) {
            changed.Add(change.X, change.Y);
            changed.Add(change.X + change.W - 1, change.Y + change.H - 1);
        }
        // The next picture that differs: what it empties, this frame's
        // rectangle must cover so that its disposal can clear it.
        std::size_t nextIndex = k + 1;
        while (nextIndex < count && changes_[nextIndex].W == 0) ++nextIndex;
        Box extra = nextIndex < count ? ClearNeed(changes_[nextIndex]) : Box{};
        // Readers fill the screen around a first frame differently (some
        // with the background colour): a first picture with empty parts is
        // written whole, the empty parts transparent.
        if (frames_.empty() && std::find(truth_.begin(), truth_.end(), 0u) != truth_.end()) {
            extra.Add(0, 0);
            extra.Add(w_ - 1, h_ - 1);
        }

        // Lossy: a picture within reach of what is shown already is not
        // written, when the next frame can still be planned after it.
        if (lossy > 0 && !frames_.empty() && frames_.back().Delay + delay_ <= 0xFFFF) {
            bool same = true;
            for (int y = changed.Y0; y <= changed.Y1 && same && !changed.Empty(); ++y)
                for (int x = changed.X0; x <= changed.X1 && same; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
                    const std::uint32_t sh = shown_[i], t = truth_[i];
                    same = sh == t || (sh != 0 && t != 0 && Near(sh, t, lossy));
                }
            if (same && !extra.Empty()) {
                // The next frame is planned over one of the previous frame's
                // disposals: what it must clear has to lie in that frame.
                const Rect& r = frames_.back().Area;
                same = extra.X0 >= r.X && extra.Y0 >= r.Y && extra.X1 < r.X + r.W && extra.Y1 < r.Y + r.H;
            }
            if (same) {
                frames_.back().Delay += delay_;
                AddError();
                continue;
            }
        }

        FramePlan best;
        std::int64_t bestBytes = std::numeric_limits<std::int64_t>::max();
        int bestDisposal = 1;
        BaseView base;
        base.Shown = shown_.empty() ? nullptr : shown_.data();
        base.Width = w_;
        if (frames_.empty()) {
            FramePlan plan;
            std::int64_t bytes = 0;
            if (PlanFrame(base, changed, extra, 0, bestBytes, plan, bytes, chosen)) {
                best = std::move(plan);
                bestBytes = bytes;
                std::swap(bestChosen, chosen);
            }
        } else {
            const FramePlan& prev = frames_.back();
            const bool prevHasGce = prev.Transparent >= 0 || prev.Delay != 0;
            base.Prev = prev.Area;
            base.Under = underNothing_ ? nullptr : under_.data();
            Box scan = changed;
            scan.Add(prev.Area.X, prev.Area.Y);
            scan.Add(prev.Area.X + prev.Area.W - 1, prev.Area.Y + prev.Area.H - 1);
            // The three disposals of the previous frame give three screens
            // to paint on.
            // Away from what changes, clearing only makes more to paint.
            const bool meets = !changed.Empty() && changed.X0 < prev.Area.X + prev.Area.W && prev.Area.X <= changed.X1 &&
                               changed.Y0 < prev.Area.Y + prev.Area.H && prev.Area.Y <= changed.Y1;
            // The least effort tries the other two on a large change only
            // where the kept screen cannot take it (pixels that empty): they
            // seldom win there (over the test corpus 8 bytes in all) and cost
            // a tenth of the time.
            const Rect area = changed.ToRect();
            const bool keptWillDo = effort_ <= 1 && std::int64_t{area.W} * area.H > kLeastEffortDisposalArea;
            for (int disposal = 1; disposal <= (meets ? 3 : 1); ++disposal) {
                if (disposal > 1 && keptWillDo && bestBytes != std::numeric_limits<std::int64_t>::max()) break;
                // Restoring nothing is clearing: the same screen, on which
                // clearing, tried first, keeps a tie.
                if (disposal == 3 && underNothing_) break;
                base.Disposal = disposal;
                FramePlan plan;
                std::int64_t bytes = 0;
                const std::int64_t extraCost = disposal != 1 && !prevHasGce ? kGceBytes : 0;
                if (!PlanFrame(base, disposal == 1 ? changed : scan, extra, extraCost, bestBytes, plan, bytes, chosen))
                    continue;
                if (bytes < bestBytes) {
                    bestBytes = bytes;
                    best = std::move(plan);
                    bestChosen = chosen;
                    bestDisposal = disposal;
                }
            }
        }
        if (bestBytes == std::numeric_limits<std::int64_t>::max()) RaiseGifError("A frame needs more than 256 colours");
        // The screen and the truth can differ only where the truth changed,
        // where the previous frame was disposed of and where this one
        // paints: each is checked on its own (a box around all three can be
        // most of a large screen).
        std::array<Box, 3> check;
        check[0] = changed;
        if (!frames_.empty()) {
            FramePlan& prev = frames_.back();
            prev.Disposal = bestDisposal;
            // The previous frame's disposal, on the screen itself.
            for (int y = 0; y < prev.Area.H && bestDisposal != 1; ++y) {
                std::uint32_t* row = shown_.data() + static_cast<std::size_t>(prev.Area.Y + y) * static_cast<std::size_t>(w_) +
                                     static_cast<std::size_t>(prev.Area.X);
                if (bestDisposal == 2 || underNothing_)
                    std::fill(row, row + prev.Area.W, 0u);
                else
                    std::copy_n(under_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(prev.Area.W), prev.Area.W, row);
            }
            if (bestDisposal != 1) {
                check[1].Add(prev.Area.X, prev.Area.Y);
                check[1].Add(prev.Area.X + prev.Area.W - 1, prev.Area.Y + prev.Area.H - 1);
            }
        }
        // What lies under this frame, for a later restore: only the next
        // picture that differs may restore it (none after the last, where
        // a large still would hold one more screen for nothing).
        // Over the empty screen nothing lies under it, and nothing is kept
        // (a screen's worth where the first frame is whole).
        underNothing_ = shown_.empty();
        // Room for what later frames may cover of it, left untouched until
        // then: growing it frame by frame moves it about the heap.
        if (underNothing_ && nextIndex < count)
            under_.reserve(static_cast<std::size_t>(best.Area.W) * static_cast<std::size_t>(best.Area.H));
        under_.resize(nextIndex < count && !underNothing_
                          ? static_cast<std::size_t>(best.Area.W) * static_cast<std::size_t>(best.Area.H)
                          : 0);
        if (!underNothing_) {
            for (int y = 0; y < best.Area.H && nextIndex < count; ++y)
                std::copy_n(shown_.data() + static_cast<std::size_t>(best.Area.Y + y) * static_cast<std::size_t>(w_) +
                                static_cast<std::size_t>(best.Area.X),
                            best.Area.W,
                            under_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(best.Area.W));
        }
        best.Delay = delay_;
        // The first frame painted and the last (a still): no later frame
        // is planned over the screen, so it is checked row by row without
        // one (48 MB on a 4000 x 3000 picture), unless the error is counted.
        // Later pictures that are the same give this frame their delays,
        // until one would take it past what a frame holds and is planned.
        bool later = nextIndex < count;
        for (std::size_t j = k + 1, held = delay_; j < count && !later; ++j)
            later = (held += changes_[j].Delay) > 0xFFFF;
        const bool alone = shown_.empty() && !later && !settings_.ComputePsnr;
        if (shown_.empty()) {
            // Its trials' buffers go first.
            if (nextIndex >= count) {
                std::vector<std::uint8_t>().swap(chosen);
                ReleaseTrials();
            }
            if (!alone) shown_.assign(area_, 0);
        }
        if (!alone) Paint(best, bestChosen);
        check[2].Add(best.Area.X, best.Area.Y);
        check[2].Add(best.Area.X + best.Area.W - 1, best.Area.Y + best.Area.H - 1);
        for (const Box& box : check)
            for (int y = box.Y0; y <= box.Y1 && lossy <= 0 && !box.Empty(); ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(box.X0);
                const std::uint32_t* shown =
                    alone ? PaintedRow(best, bestChosen, y, box.X0, box.X1) : shown_.data() + at;
                if (std::memcmp(shown, truth_.data() + at, static_cast<std::size_t>(box.X1 - box.X0 + 1) * 4) != 0)
                    RaiseGifError("Optimized frame does not show its picture");
            }
        if (!best.Local) {
            globalUsed_ = std::max(globalUsed_, TopIndex(best) + 1);
        } else if (best.GlobalTop >= 0) {
            localSpared_ += TableBytes(LocalEntries(best));
            localTop_ = std::max(localTop_, best.GlobalTop);
        }
        frames_.push_back(std::move(best));
        AddError();
        if (settings_.Progress) settings_.Progress(static_cast<int>((k + 1) * 100 / count));
    }
    frames_.back().Disposal = 1;
    // The file is put together without the screens and trial buffers (a
    // second plan, with another global table, runs while this one lives).
    std::vector<std::uint8_t>().swap(chosen);
    std::vector<std::uint8_t>().swap(bestChosen);
    ReleaseWork();

    TShrinkResult result;
    result.Bytes = Write(loops, loopCount);
    result.FramesIn = static_cast<int>(count);
    result.FramesOut = static_cast<int>(frames_.size());
    frames_.clear();
    if (settings_.ComputePsnr) {
        result.Psnr = squaredError_ == 0 ? std::numeric_limits<double>::infinity()
                                         : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(errorSamples_) / squaredError_);
    }
    return result;
}

void Planner::ReleaseWork() {
    auto release = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    release(truth_);
    release(shown_);
    release(under_);
    release(row_);
    ReleaseTrials();
}

void Planner::ReleaseTrials() {
    auto release = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    release(colourCopy_);
    release(role_);
    release(prefer_);
    release(strictWant_);
    release(trialShown_);
    release(codes_);
    release(stretches_);
    release(cuts_);
    colour_ = nullptr;
    colourCount_ = 0;
    prepared_ = {};
    preparedValid_.fill(false);
    forced_ = {};
    coder_ = TLzwCoder();
}

void PutWord(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutTable(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colours, int bits) {
    for (int i = 0; i < (1 << bits); ++i) {
        const std::uint32_t c = static_cast<std::size_t>(i) < colours.size() ? colours[static_cast<std::size_t>(i)] : 0;
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
    }
}

std::vector<std::uint8_t> Planner::Write(bool loops, std::uint16_t loopCount) const {
    const bool loopBlock = loops && frames_.size() > 1;
    auto needsGce = [](const FramePlan& f) { return f.Delay != 0 || f.Transparent >= 0 || f.Disposal >= 2; };
    bool extensions = loopBlock;
    for (const FramePlan& f : frames_) extensions |= needsGce(f);

    // Reserved whole: grown by doubling, a large still's file would take
    // up to twice its size.
    std::size_t bound = 13 + 768 + 19 + 1;
    for (const FramePlan& f : frames_)
        bound += 8 + 10 + 768 + static_cast<std::size_t>(shrink::ImageDataSize(f.Codes.size()));
    std::vector<std::uint8_t> out;
    out.reserve(bound);
    for (const char* c = extensions ? "GIF89a" : "GIF87a"; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c));
    PutWord(out, w_);
    PutWord(out, h_);
    const bool global = globalUsed_ > 0;
    const int globalBits = BitsFor(std::max(globalUsed_, 2));
    out.push_back(global ? static_cast<std::uint8_t>(0x80 | (globalBits - 1) << 4 | (globalBits - 1)) : 0);
    out.push_back(0);  // background index
    out.push_back(0);  // aspect ratio
    if (global) PutTable(out, global_.Colours, globalBits);
    if (loopBlock) {
        for (const char* c = "\x21\xFF\x0BNETSCAPE2.0\x03\x01"; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        PutWord(out, loopCount);
        out.push_back(0);
    }
    for (const FramePlan& f : frames_) {
        if (needsGce(f)) {
            int trans = f.Transparent;
            // A frame restored to the background names a transparent index:
            // some readers restore to the background colour otherwise.
            if (trans < 0 && f.Disposal == 2)
                for (int i = 0; i < 256 && trans < 0; ++i)
                    if (!f.Used[static_cast<std::size_t>(i)]) trans = i;
            out.push_back(0x21);
            out.push_back(0xF9);
            out.push_back(4);
            out.push_back(static_cast<std::uint8_t>(f.Disposal << 2 | (trans >= 0 ? 1 : 0)));
            PutWord(out, static_cast<int>(f.Delay));
            out.push_back(static_cast<std::uint8_t>(trans >= 0 ? trans : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        PutWord(out, f.Area.X);
        PutWord(out, f.Area.Y);
        PutWord(out, f.Area.W);
        PutWord(out, f.Area.H);
        if (f.Local) {
            const int bits = BitsFor(LocalEntries(f));
            out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
            PutTable(out, f.LocalColours, bits);
        } else {
            out.push_back(0);
        }
        shrink::AppendImageData(out, f.MinCodeSize, f.Codes);
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace

}  // namespace gif

namespace gif::shrink {

TChangeRecorder::TChangeRecorder(int width, int height)
    : w_(width), h_(height), last_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)), 0) {}

namespace {

void PutCount(std::vector<std::uint8_t>& out, std::size_t n) {
    for (; n >= 0x80; n >>= 7) out.push_back(static_cast<std::uint8_t>(n | 0x80));
    out.push_back(static_cast<std::uint8_t>(n));
}

std::size_t TakeCount(const std::uint8_t*& p) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (b < 0x80) return n;
    }
}

// Each run of a packed row: skip pixels as before, then count indices at p.
template <class Each>
void ForEachRun(const std::uint8_t* p, std::size_t width, Each each) {
    for (std::size_t x = 0; x < width;) {
        x += TakeCount(p);
        if (x >= width) return;
        const std::size_t n = TakeCount(p);
        each(x, p, n);
        p += n;
        x += n;
    }
}

}  // namespace

void TPictureChange::PackRow(const std::uint8_t* row, std::size_t unchanged, std::vector<std::uint8_t>& runs) {
    const std::size_t width = static_cast<std::size_t>(W);
    if (RowStart.empty()) RowStart.push_back(0);
    // Past three quarters of the row, it goes whole: with fewer than a
    // quarter of its pixels as before, that is known at once.
    const std::size_t most = width - width / 4;
    if (!AllNew && unchanged >= width / 4) {
        // Runs of 0 shorter than this stay among the indices.
        constexpr std::size_t kSkipAtLeast = 4;
        runs.clear();
        runs.push_back(1);
        std::size_t x = 0;
        bool whole = false;  // the runs would not be shorter
        while (x < width && !whole) {
            std::size_t from = x;
            while (from < width && row[from] == 0) ++from;
            if (from == width) break;
            std::size_t end = from + 1, zeros = 0;
            // (A row that changes nearly everywhere is given up early.)
            for (; end < width && zeros < kSkipAtLeast && runs.size() + (end - from) <= most; ++end)
                zeros = row[end] == 0 ? zeros + 1 : 0;
            end -= zeros;
            whole = runs.size() + (end - from) > most;
            if (whole) break;
            PutCount(runs, from - x);
            PutCount(runs, end - from);
            runs.insert(runs.end(), row + from, row + end);
            x = end;
        }
        // The pixels after the last run stay too.
        if (x < width && !whole) PutCount(runs, width - x);
        if (!whole && runs.size() <= most) {
            Packed.insert(Packed.end(), runs.begin(), runs.end());
            RowStart.push_back(Packed.size());
            return;
        }
    }
    Packed.push_back(0);
    Packed.insert(Packed.end(), row, row + width);
    RowStart.push_back(Packed.size());
}

const std::uint8_t* TPictureChange::IndexRow(int y, std::uint8_t* out) const {
    const std::uint8_t* p = Packed.data() + RowStart[static_cast<std::size_t>(y)];
    if (*p++ == 0) return p;
    const std::size_t width = static_cast<std::size_t>(W);
    std::memset(out, 0, width);
    ForEachRun(p, width,
               [out](std::size_t x, const std::uint8_t* from, std::size_t n) { std::memcpy(out + x, from, n); });
    return out;
}

std::vector<std::uint8_t> TPictureChange::Indices() const {
    std::vector<std::uint8_t> all;
    if (!Narrow()) return all;
    const std::size_t width = static_cast<std::size_t>(W);
    all.resize(width * static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) {
        std::uint8_t* out = all.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* row = IndexRow(y, out);
        if (row != out) std::memcpy(out, row, width);
    }
    return all;
}

void TPictureChange::ApplyRow(int y, std::uint32_t* screen) const {
    if (!Narrow()) {
        std::copy_n(Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W), W, screen);
        return;
    }
    const std::uint8_t* p = Packed.data() + RowStart[static_cast<std::size_t>(y)];
    if (*p++ != 0) {
        ForEachRun(p, static_cast<std::size_t>(W), [&](std::size_t x, const std::uint8_t* from, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k)
                if (from[k] != 0) screen[x + k] = Colours[from[k] - 1u];
        });
        return;
    }
    const std::uint8_t* row = p;
    if (AllNew) {
        for (int x = 0; x < W; ++x) screen[x] = Colours[static_cast<std::uint8_t>(row[x] - 1u)];
        return;
    }
    for (int x = 0; x < W; ++x)
        if (row[x] != 0) screen[x] = Colours[row[x] - 1u];
}

template <class Row>
void TChangeRecorder::Record(int x0, int x1, int y0, int y1, std::uint16_t delay, Row at) {
    TPictureChange change;
    change.Delay = delay;
    if (y0 >= 0) {
        const std::size_t width = static_cast<std::size_t>(w_);
        change.X = x0;
        change.Y = y0;
        change.W = x1 - x0 + 1;
        change.H = y1 - y0 + 1;
        const std::size_t span = static_cast<std::size_t>(change.W), n = span * static_cast<std::size_t>(change.H);
        // A row at a time (a whole first frame of a large screen is not
        // copied at 32 bits a pixel once more), into last_ once looked at.
        row_.resize(span);
        // Narrow while the changed pixels bring at most 255 colours (0,
        // nothing shown, among them).
        indexRow_.resize(span);
        // Packed in a buffer with room for every row whole (a byte more
        // each), kept from change to change: where the rows fill most of it
        // (a first picture, a video's frames) the change takes it as it is,
        // otherwise a copy at its size.
        change.Packed = std::move(packing_);
        change.Packed.clear();
        change.Packed.reserve(n + static_cast<std::size_t>(change.H));
        ColourMap index;
        int empty = 0;  // the index of 0 once it is a colour
        bool narrow = true;
        bool anyBefore = false;        // a pixel as before was met (index 0 taken)
        std::uint32_t lastColour = 0;  // the colour last looked up, and its index
        int lastIndex = 0;
        for (int y = 0; y < change.H && narrow; ++y) {
            at(y0 + y, x0, x1 + 1, row_.data());
            const std::uint32_t* now = row_.data();
            std::uint32_t* before =
                last_.data() + static_cast<std::size_t>(y0 + y) * width + static_cast<std::size_t>(x0);
            std::uint8_t* out = indexRow_.data();
            std::size_t same = 0;  // pixels of the row as before
            for (std::size_t x = 0; x < span; ++x) {
                const std::uint32_t c = now[x];
                if (c == before[x]) {
                    if (change.AllNew) {
                        narrow = false;
                        break;
                    }
                    anyBefore = true;
                    out[x] = 0;
                    ++same;
                    continue;
                }
                if (c == lastColour && lastIndex > 0) {
                    out[x] = static_cast<std::uint8_t>(lastIndex);
                    continue;
                }
                int k = c == 0 ? empty : index.Find(c) + 1;
                if (k <= 0) {
                    if (change.Colours.size() == (anyBefore ? 255u : 256u)) {
                        narrow = false;
                        break;
                    }
                    change.Colours.push_back(c);
                    k = static_cast<int>(change.Colours.size());
                    change.AllNew = k == 256;
                    if (c == 0)
                        empty = k;
                    else
                        index.Add(c, k - 1);
                }
                out[x] = static_cast<std::uint8_t>(k);
                lastColour = c;
                lastIndex = k;
            }
            if (!narrow) break;
            change.PackRow(out, same, rowRuns_);
            std::copy_n(now, span, before);
        }
        packing_ = std::move(change.Packed);
        if (narrow && packing_.size() >= packing_.capacity() / 4 * 3) {
            change.Packed = std::move(packing_);
            packing_ = {};
        } else if (narrow) {
            change.Packed.assign(packing_.begin(), packing_.end());
        } else {
            change.AllNew = false;
            std::vector<std::uint8_t>().swap(change.Packed);
            std::vector<std::size_t>().swap(change.RowStart);
            std::vector<std::uint32_t>().swap(change.Colours);
            change.Pixels.resize(n);
            for (int y = 0; y < change.H; ++y) {
                std::uint32_t* pixels = change.Pixels.data() + static_cast<std::size_t>(y) * span;
                at(y0 + y, x0, x1 + 1, pixels);
                std::copy_n(pixels, span,
                            last_.data() + static_cast<std::size_t>(y0 + y) * width + static_cast<std::size_t>(x0));
            }
        }
    }
    changes_.push_back(std::move(change));
}

void TChangeRecorder::Add(const std::uint32_t* pixels, std::uint16_t delay, const platform::TRect* changed) {
    lastIndices_ = nullptr;
    const std::size_t width = static_cast<std::size_t>(w_);
    platform::TRect area{0, 0, w_, h_};
    if (changed) platform::IntersectRect(area, *changed, platform::TRect{0, 0, w_, h_});
    const std::size_t span = area.IsEmpty() ? 0 : static_cast<std::size_t>(area.Width());
    int x0 = w_, x1 = -1, y0 = -1, y1 = -1;
    for (int y = area.Top; y < area.Bottom && span > 0; ++y) {
        const std::uint32_t* a = pixels + static_cast<std::size_t>(y) * width;
        const std::uint32_t* b = last_.data() + static_cast<std::size_t>(y) * width;
        if (std::memcmp(a + area.Left, b + area.Left, span * 4) == 0) continue;
        int first = area.Left;
        while (a[first] == b[first]) ++first;
        int last = area.Right - 1;
        while (a[last] == b[last]) --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        if (y0 < 0) y0 = y;
        y1 = y;
    }
    Record(x0, x1, y0, y1, delay, [&](int y, int from, int to, std::uint32_t* out) {
        std::copy(pixels + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(from),
                  pixels + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(to), out);
    });
}

void TChangeRecorder::AddIndexed(const std::uint8_t* indices, const std::array<std::uint32_t, 256>& colours,
                                 std::uint16_t delay) {
    const std::size_t width = static_cast<std::size_t>(w_);
    // Equal indices through equal tables show equal colours; the colours
    // decide only where the indices differ (a table may hold a colour twice).
    const std::uint8_t* before = lastIndices_ != nullptr && lastColours_ == colours ? lastIndices_ : nullptr;
    int x0 = w_, x1 = -1, y0 = -1, y1 = -1;
    for (int y = 0; y < h_; ++y) {
        const std::uint8_t* a = indices + static_cast<std::size_t>(y) * width;
        int first = 0, last = w_ - 1;
        if (before) {
            const std::uint8_t* b = before + static_cast<std::size_t>(y) * width;
            if (std::memcmp(a, b, width) == 0) continue;
            // Eight indices at a time up to the first that differ, then
            // the colours (a table may hold one twice).
            for (;;) {
                while (first + 8 <= w_) {
                    std::uint64_t u, v;
                    std::memcpy(&u, a + first, 8);
                    std::memcpy(&v, b + first, 8);
                    if (u != v) {
                        first += std::countr_zero(u ^ v) / 8;
                        break;
                    }
                    first += 8;
                }
                while (first < w_ && a[first] == b[first]) ++first;
                if (first == w_ || colours[a[first]] != colours[b[first]]) break;
                ++first;
            }
            if (first == w_) continue;
            for (;;) {
                while (last >= 8) {
                    std::uint64_t u, v;
                    std::memcpy(&u, a + last - 7, 8);
                    std::memcpy(&v, b + last - 7, 8);
                    if (u != v) {
                        last -= std::countl_zero(u ^ v) / 8;
                        break;
                    }
                    last -= 8;
                }
                while (a[last] == b[last]) --last;
                if (colours[a[last]] != colours[b[last]]) break;
                --last;
            }
        } else {
            const std::uint32_t* b = last_.data() + static_cast<std::size_t>(y) * width;
            while (first < w_ && colours[a[first]] == b[first]) ++first;
            if (first == w_) continue;
            while (colours[a[last]] == b[last]) --last;
        }
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        if (y0 < 0) y0 = y;
        y1 = y;
    }
    Record(x0, x1, y0, y1, delay, [&](int y, int from, int to, std::uint32_t* out) {
        const std::uint8_t* row = indices + static_cast<std::size_t>(y) * width;
        for (int x = from; x < to; ++x) *out++ = colours[row[x]];
    });
    lastIndices_ = indices;
    lastColours_ = colours;
}

TShrinkResult ShrinkChanges(int width, int height, const std::vector<TPictureChange>& changes, bool loops,
                            std::uint16_t loopCount, const TShrinkSettings& settings) {
    Planner planner(width, height, changes, settings);
    TShrinkResult result = planner.Run(loops, loopCount);
    if (const int size = settings.Effort >= 2 ? planner.GlobalSizeToTry(result.Bytes.size()) : 0; size > 0) {
        // The second plan reports no progress: the first one's reached 100.
        TShrinkSettings quiet = settings;
        quiet.Progress = nullptr;
        Planner grown(width, height, changes, quiet, size);
        TShrinkResult other = grown.Run(loops, loopCount);
        if (other.Bytes.size() < result.Bytes.size()) result = std::move(other);
    }
    return result;
}

}  // namespace gif::shrink

namespace gif {

TShrinkResult ShrinkAnimation(const TShrinkAnimation& animation, const TShrinkSettings& settings) {
    if (animation.Width <= 0 || animation.Height <= 0) RaiseGifError("Cannot optimize an image without a screen size");
    const std::size_t area = static_cast<std::size_t>(animation.Width) * static_cast<std::size_t>(animation.Height);
    std::vector<shrink::TPictureChange> changes;
    {
        shrink::TChangeRecorder recorder(animation.Width, animation.Height);
        for (const TShrinkPicture& picture : animation.Pictures) {
            if (picture.Pixels.size() != area) RaiseGifError("Picture size does not match the screen");
            recorder.Add(picture.Pixels.data(), picture.Delay);
        }
        changes = std::move(recorder.Changes());
    }
    return shrink::ShrinkChanges(animation.Width, animation.Height, changes, animation.Loops, animation.LoopCount,
                                 settings);
}

}  // namespace gif
