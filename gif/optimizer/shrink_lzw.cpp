#include "gif/optimizer/shrink_lzw.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "gif/format/lzw_decoder.h"
#include "platform/stream.h"

// The encoder's steps are lambdas sharing its state; the compiler is told to
// keep the hot ones inline.
#if defined(__GNUC__)
#define SCRIBBET_INLINE __attribute__((always_inline))
#else
#define SCRIBBET_INLINE
#endif

namespace gif::shrink {

namespace {

// Codes packed least significant bit first.
class BitPacker {
public:
    explicit BitPacker(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(int code, int size) {
        bucket_ |= static_cast<std::uint64_t>(code) << bits_;
        bits_ += size;
        while (bits_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(bucket_));
            bucket_ >>= 8;
            bits_ -= 8;
        }
    }
    std::int64_t Bits() const { return static_cast<std::int64_t>(out_.size()) * 8 + bits_; }
    void Flush() {
        if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(bucket_));
        bucket_ = 0;
        bits_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t bucket_ = 0;
    int bits_ = 0;
};

// When a full string table is cleared. Classic: once entry 4094 is made.
// Deferred: the table fills up to 4095 and is kept, with no new strings,
// while its strings stay as long as in the best stretch since it filled:
// on pictures that change style a fresh table soon pays again, on those
// that do not the full one goes on paying.
class ClearWatch {
public:
    ClearWatch(bool deferred, double drop) : deferred_(deferred), drop_(drop) {}
    // After each code of a string of length pixels, with next the next free
    // code: whether the table is to be cleared before the next string (and
    // whether a string may still be added, in AddAllowed).
    bool Clear(int next, int length) {
        if (!deferred_) return next >= 4095;
        if (next < 4096) return false;
        pixels_ += length;
        if (++codes_ < kWindow) return false;
        const double rate = static_cast<double>(pixels_) / codes_;
        codes_ = 0;
        pixels_ = 0;
        if (rate > best_) best_ = rate;
        if (rate >= best_ * drop_) return false;
        best_ = 0;
        return true;
    }
    bool AddAllowed(int next) const { return deferred_ ? next < 4096 : true; }

private:
    static constexpr int kWindow = 256;
    bool deferred_;
    double drop_;
    int codes_ = 0;
    std::int64_t pixels_ = 0;
    double best_ = 0;
};

// A keyed hash of 128 bits (SipHash-1-3's rounds, two outputs): a job is
// known by it, so two jobs must not meet on one by chance, nor by a file
// made for it, which the key, drawn per coder, keeps out of reach.
class KeyedHash {
public:
    KeyedHash(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL ^ 0xee),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}
    void Word(std::uint64_t m) {
        v3_ ^= m;
        Round();
        v0_ ^= m;
    }
    // A field of any length: its words, then its length with the bytes
    // left over, so that fields one after another cannot run together.
    void Bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t m;
            std::memcpy(&m, p + i, 8);
            Word(m);
        }
        std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
        for (std::size_t k = 0; i + k < n; ++k) last |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
        Word(last);
    }
    std::pair<std::uint64_t, std::uint64_t> Finish() {
        v2_ ^= 0xee;
        for (int r = 0; r < 3; ++r) Round();
        const std::uint64_t first = v0_ ^ v1_ ^ v2_ ^ v3_;
        v1_ ^= 0xdd;
        for (int r = 0; r < 3; ++r) Round();
        return {first, v0_ ^ v1_ ^ v2_ ^ v3_};
    }

private:
    static std::uint64_t Rotate(std::uint64_t x, int b) { return x << b | x >> (64 - b); }
    void Round() {
        v0_ += v1_;
        v1_ = Rotate(v1_, 13) ^ v0_;
        v0_ = Rotate(v0_, 32);
        v2_ += v3_;
        v3_ = Rotate(v3_, 16) ^ v2_;
        v0_ += v3_;
        v3_ = Rotate(v3_, 21) ^ v0_;
        v2_ += v1_;
        v1_ = Rotate(v1_, 17) ^ v2_;
        v2_ = Rotate(v2_, 32);
    }
    std::uint64_t v0_, v1_, v2_, v3_;
};

}  // namespace

struct TLzwCoder::Kept {
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.first); }
    };
    struct Result {
        bool Finished = false;
        std::vector<std::uint8_t> Codes;  // finished: every code, end code included
        std::int64_t Steps = 0;
        // Not finished: the codes are known to be longer than this many bytes.
        std::size_t LongerThan = 0;
        std::vector<std::int64_t> Cuts;  // a plan
        std::size_t Bytes() const { return Codes.size() + Cuts.size() * sizeof(std::int64_t) + 96; }
    };

    explicit Kept(std::size_t limit) : Limit(limit) {
        // The key only has to be unknown to whoever made the file; a
        // system without a random device still gets one that differs per
        // run and coder.
        std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                                        reinterpret_cast<std::uintptr_t>(this));
        try {
            std::random_device device;
            seed ^= static_cast<std::uint64_t>(device()) << 32 | device();
        } catch (const std::exception&) {}
        std::mt19937_64 mix(seed);
        K0 = mix();
        K1 = mix();
    }

    Key Of(const TLzwJob& job, int kind, int work) const {
        KeyedHash h(K0, K1);
        const bool may = job.Transparent >= 0 && job.MayClear != nullptr;
        const bool prefer = may && job.PreferClear != nullptr;
        const std::int64_t scalars[] = {kind,
                                        work,
                                        job.Count,
                                        job.MinCodeSize,
                                        job.Transparent,
                                        job.ClearMode,
                                        job.Lookahead,
                                        job.SearchBudget,
                                        may,
                                        prefer,
                                        job.Cost != nullptr};
        h.Bytes(scalars, sizeof scalars);
        const auto n = static_cast<std::size_t>(job.Count);
        h.Bytes(job.Want, n);
        if (may) h.Bytes(job.MayClear, n);
        if (prefer) h.Bytes(job.PreferClear, n);
        if (job.Cost) h.Bytes(job.Cost, 256 * 256);
        h.Bytes(job.Cuts, job.Cuts ? job.CutCount * sizeof(std::int64_t) : 0);
        return h.Finish();
    }

    Result* Find(const Key& key) {
        const auto it = Results.find(key);
        return it == Results.end() ? nullptr : &it->second;
    }

    // Stores or replaces a result; the oldest go once over the limit.
    void Put(const Key& key, Result result) {
        const std::size_t bytes = result.Bytes();
        if (bytes > Limit / 2) return;
        const auto [it, added] = Results.try_emplace(key);
        if (added) {
            Order.push_back(key);
        } else {
            Bytes -= it->second.Bytes();
        }
        it->second = std::move(result);
        Bytes += bytes;
        while (Bytes > Limit && !Order.empty()) {
            const auto old = Results.find(Order.front());
            Order.pop_front();
            if (old == Results.end()) continue;
            Bytes -= old->second.Bytes();
            Results.erase(old);
        }
    }

    void Drop(const Key& key) {
        const auto it = Results.find(key);
        if (it == Results.end()) return;
        Bytes -= it->second.Bytes();
        Results.erase(it);
    }

    std::size_t Limit;
    std::size_t Bytes = 0;
    std::uint64_t K0 = 0, K1 = 0;
    std::unordered_map<Key, Result, KeyHash> Results;
    std::deque<Key> Order;  // first kept first; a key dropped before stays until it comes up
};

TLzwCoder::TLzwCoder()
    : firstChild_(4096, -1), sibling_(4096, -1), parentOf_(4096, 0), pixelOf_(4096, 0), spelledAt_(4096, 0) {
    set_.reserve(4096);
    KeepResults(kKeptResultBytes);
}

TLzwCoder::~TLzwCoder() = default;
TLzwCoder::TLzwCoder(TLzwCoder&&) noexcept = default;
TLzwCoder& TLzwCoder::operator=(TLzwCoder&&) noexcept = default;

void TLzwCoder::KeepResults(std::size_t bytes) {
    if (bytes == 0)
        kept_.reset();
    else
        kept_ = std::make_unique<Kept>(bytes);
}

void TLzwCoder::Start(int minCodeSize, bool lists) {
    const std::size_t size = std::size_t{4096} << minCodeSize;
    if (child_.size() < size) {
        child_.assign(size, 0);
        set_.clear();
    }
    shift_ = minCodeSize;
    Reset(lists);
}

void TLzwCoder::Reset(bool lists) {
    for (const std::uint32_t at : set_) child_[at] = 0;
    set_.clear();
    for (std::vector<std::uint16_t>& r : runs_) r.clear();
    if (lists) std::fill(firstChild_.begin(), firstChild_.end(), std::int16_t{-1});
}

inline void TLzwCoder::Insert(int prefix, int pixel, int code, bool lists) {
    const std::uint32_t at = static_cast<std::uint32_t>(prefix) << shift_ | static_cast<std::uint32_t>(pixel);
    // A string the table holds already: where strings may end early the
    // decoder's next entry can repeat one. It keeps its code, but the search
    // never needs it (the first copy leads to the same pixels and gets every
    // longer string), so it stays out of the table and the lists, which
    // would otherwise grow with every repeat.
    if (child_[at] != 0) return;
    child_[at] = static_cast<std::uint16_t>(code + 1);
    set_.push_back(at);
    // The strings of one pixel repeated, by length, for a string begun on a
    // run: the previous string one pixel longer is a longer run when it was
    // the longest run of this pixel (so a pixel's list has every length up
    // to its longest).
    std::vector<std::uint16_t>& chain = runs_[static_cast<std::size_t>(pixel)];
    if (prefix == pixel ? chain.empty() : !chain.empty() && chain.back() == prefix) {
        if (chain.empty()) chain.push_back(static_cast<std::uint16_t>(pixel));
        chain.push_back(static_cast<std::uint16_t>(code));
    }
    if (lists) {
        pixelOf_[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(pixel);
        parentOf_[static_cast<std::size_t>(code)] = static_cast<std::int16_t>(prefix);
        sibling_[static_cast<std::size_t>(code)] = firstChild_[static_cast<std::size_t>(prefix)];
        firstChild_[static_cast<std::size_t>(prefix)] = static_cast<std::int16_t>(code);
    }
}

namespace {

// The longest string the table holds for the pixels from a given one on,
// each pixel taking any index it accepts. A depth-first walk over the
// string table: the first choice of each pixel is followed to its end, and
// the branches off it share a budget of steps, so that the work per string
// stays its length plus a constant even where every pixel accepts two
// indices and the table holds both all along (long runs over a picture
// that is already right).
class LongestMatch {
public:
    // Steps the branches of one search may take in all, per branch allowed.
    static constexpr int kStepsPerBranch = 16;

    // primary, other: without Cost, each pixel's first choice and the other
    // index it accepts (its first choice when none), laid out beforehand so
    // that a step reads two bytes.
    // runs: the table's strings of one pixel repeated, by length.
    LongestMatch(const TLzwJob& job, const std::uint8_t* primary, const std::uint8_t* other,
                 const std::int16_t* firstChild, const std::int16_t* sibling, const std::uint8_t* pixelOf,
                 const std::uint16_t* child, int shift, const std::array<std::vector<std::uint16_t>, 256>& runs)
        : want_(job.Want),
          mayClear_(job.Transparent >= 0 ? job.MayClear : nullptr),
          cost_(job.Cost),
          preferClear_(mayClear_ != nullptr ? job.PreferClear : nullptr),
          primary_(primary),
          other_(other),
          count_(job.Count),
          trans_(job.Transparent),
          searchBudget_(job.SearchBudget),
          firstChild_(firstChild),
          sibling_(sibling),
          pixelOf_(pixelOf),
          child_(child),
          shift_(shift),
          runs_(runs) {}

    // Table entries looked at so far.
    std::int64_t Visited() const { return visited_; }

    // The index a pixel takes when the others make no longer string.
    int Primary(std::int64_t i) const {
        if (primary_) return primary_[i];
        return preferClear_ && preferClear_[i] ? trans_ : want_[i];
    }

    bool Accepts(std::int64_t i, int v) const {
        const int w = want_[i];
        if (v == w) return true;
        if (v == trans_) return mayClear_ != nullptr && mayClear_[i] != 0;
        return cost_ != nullptr && w != trans_ && cost_[w * 256 + v] != 255;
    }

    // From the string code (one pixel, at position at): the code of the
    // longest string and its length in pixels.
    std::pair<int, int> From(int root, std::int64_t at) {
        budget_ = searchBudget_ * kStepsPerBranch;
        bestCode_ = root;
        bestLength_ = 1;
        if (cost_) {
            Walk<true>(root, at + 1, 1, false);
        } else {
            // Pixels that accept only the root's index after it: the walk
            // would follow the table's strings of it repeated, one longer
            // each, as far as they go; taken in one step.
            const std::vector<std::uint16_t>& chain = runs_[static_cast<std::size_t>(root)];
            const std::int64_t most = std::min<std::int64_t>(static_cast<std::int64_t>(chain.size()), count_ - at);
            std::int64_t length = 1;
            auto same = [&] { return primary_[at + length] == root && other_[at + length] == root; };
            const std::int64_t first = std::min<std::int64_t>(most, 8);
            while (length < first && same()) ++length;
            if (length == 8) {
                // Eight pixels at a time through a long run (a frame's
                // pixels that must stay transparent around a few new ones).
                const std::uint64_t repeated = 0x0101010101010101ull * static_cast<std::uint8_t>(root);
                while (length + 8 <= most) {
                    std::uint64_t p, o;
                    std::memcpy(&p, primary_ + at + length, 8);
                    std::memcpy(&o, other_ + at + length, 8);
                    if ((p ^ repeated) != 0 || (o ^ repeated) != 0) break;
                    length += 8;
                }
                while (length < most && same()) ++length;
            }
            if (length > 1) ++visited_;
            const int code = length > 1 ? chain[static_cast<std::size_t>(length - 1)] : root;
            Walk<false>(code, at + length, static_cast<int>(length), false);
        }
        return {bestCode_, bestLength_};
    }

private:
    // Follows the first choice of each pixel as far as the table goes (or
    // the first other index allowed where the table lacks it); the other
    // indices branch off while the budget lasts. Each step of a branch, and
    // each branch taken, spends one. A walk's strings only grow, so its
    // last is its longest and is offered when it ends.
    template <bool Lossy>
    void Walk(int code, std::int64_t at, int length, bool branch) {
        auto end = [&] {
            if (length > bestLength_) {
                bestLength_ = length;
                bestCode_ = code;
            }
        };
        for (;;) {
            if (at >= count_ || (branch && --budget_ < 0)) return end();
            int follow = -1, other = -1;
            if constexpr (!Lossy) {
                // At most two indices are accepted: the table gives each
                // child directly. The lists never hold a string twice, so
                // there is at most one other child, as below.
                ++visited_;
                const int w = primary_[at], v = other_[at];
                const std::size_t row = static_cast<std::size_t>(code) << shift_;
                follow = child_[row | static_cast<std::size_t>(w)] - 1;
                if (v != w) other = child_[row | static_cast<std::size_t>(v)] - 1;
            } else {
                const int w = Primary(at);
                for (int c = firstChild_[code]; c >= 0; c = sibling_[c]) {
                    ++visited_;
                    if (pixelOf_[c] == w) {
                        follow = c;
                    } else if (Accepts(at, pixelOf_[c])) {
                        if (other < 0) {
                            other = c;
                        } else if (budget_ > 0) {
                            --budget_;
                            Walk<Lossy>(c, at + 1, length + 1, true);
                        }
                    }
                }
            }
            if (follow < 0) {
                follow = other;
            } else if (other >= 0 && budget_ > 0) {
                --budget_;
                Walk<Lossy>(other, at + 1, length + 1, true);
            }
            if (follow < 0) return end();
            code = follow;
            ++at;
            ++length;
        }
    }

    const std::uint8_t* want_;
    const std::uint8_t* mayClear_;
    const std::uint8_t* cost_;
    const std::uint8_t* preferClear_;
    const std::uint8_t* primary_;
    const std::uint8_t* other_;
    std::int64_t count_;
    int trans_;
    int searchBudget_;
    const std::int16_t* firstChild_;
    const std::int16_t* sibling_;
    const std::uint8_t* pixelOf_;
    const std::uint16_t* child_;
    int shift_;
    const std::array<std::vector<std::uint16_t>, 256>& runs_;
    std::int64_t visited_ = 0;
    int budget_ = 0;
    int bestCode_ = 0;
    int bestLength_ = 0;
};

}  // namespace

bool TLzwCoder::Encode(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen) {
    searchSteps_ = 0;
    const bool flexible = job.Cost != nullptr || (job.Transparent >= 0 && job.MayClear != nullptr);
    if (!flexible && job.Lookahead <= 0 && job.CutCount == 0) return EncodeExact(job, out, chosen);
    // Plain encodes are quick and their pixels are the job's own: only the
    // others are kept.
    const std::size_t before = out.size();
    const bool keep =
        kept_ && job.Count > 0 && job.Count <= std::numeric_limits<int>::max() && job.StopAfterBytes >= before;
    const std::size_t room = keep ? job.StopAfterBytes - before : 0;
    Kept::Key key{};
    std::size_t longerThan = 0;  // what a kept encode that gave up knew
    if (keep) {
        key = kept_->Of(job, 0, 0);
        if (const Kept::Result* known = kept_->Find(key)) {
            longerThan = known->LongerThan;
            if (!known->Finished && room <= known->LongerThan) return false;
            if (known->Finished) {
                if (known->Codes.size() > room) return false;
                bool decoded = chosen == nullptr;
                if (!decoded) {
                    // The pixels the codes give: what the encode chose.
                    std::vector<std::uint8_t>& framed = scratchCodes_;
                    framed.clear();
                    AppendImageData(framed, job.MinCodeSize, known->Codes);
                    platform::TMemoryStream stream;
                    stream.Write(framed.data(), static_cast<std::int64_t>(framed.size()));
                    stream.SetPosition(0);
                    bool warned = false;
                    try {
                        DecodeImageData(stream, chosen, static_cast<int>(job.Count), 1, false, 0,
                                        [&](std::uint8_t, const std::string&) { warned = true; });
                        decoded = !warned;
                    } catch (const std::exception&) {}
                }
                if (decoded) {
                    out.insert(out.end(), known->Codes.begin(), known->Codes.end());
                    searchSteps_ = known->Steps;
                    return true;
                }
                // Never expected; encoded again below.
                kept_->Drop(key);
            }
        }
    }
    PrepareChoices(job);
    const bool finished = EncodeFlexible(job, out, chosen, 0, nullptr);
    if (keep) {
        Kept::Result result;
        if (finished) {
            result.Finished = true;
            result.Codes.assign(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
            result.Steps = searchSteps_;
        } else {
            result.LongerThan = std::max(room, longerThan);
        }
        kept_->Put(key, std::move(result));
    }
    return finished;
}

void TLzwCoder::PrepareChoices(const TLzwJob& job) {
    // Without Cost a pixel accepts its exact index and, where the screen
    // shows it already, the transparent one: its first choice and the other
    // (the first again when there is none), as the search reads them.
    if (job.Cost != nullptr || job.Count <= 0) return;
    const std::size_t n = static_cast<std::size_t>(job.Count);
    const std::uint8_t* want = job.Want;
    const int trans = job.Transparent;
    const std::uint8_t* may = trans >= 0 ? job.MayClear : nullptr;
    const std::uint8_t* prefer = may != nullptr ? job.PreferClear : nullptr;
    // Nothing may be transparent: both choices are the exact index, read
    // from the job itself (a large still is not copied twice more).
    if (may == nullptr) {
        firstChoice_ = otherChoice_ = want;
        return;
    }
    primary_.resize(n);
    other_.resize(n);
    firstChoice_ = primary_.data();
    otherChoice_ = other_.data();
    std::uint8_t* first = primary_.data();
    std::uint8_t* second = other_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t w = want[i];
        const bool clearFirst = prefer != nullptr && prefer[i] != 0;
        const bool clearToo = may != nullptr && may[i] != 0 && trans != w;
        first[i] = clearFirst ? static_cast<std::uint8_t>(trans) : w;
        second[i] = clearFirst || clearToo ? (clearFirst ? w : static_cast<std::uint8_t>(trans)) : w;
    }
}

std::vector<std::int64_t> TLzwCoder::PlanCuts(const TLzwJob& job, int work, int threads) {
    // The plan does not depend on the threads that cost it.
    if (!kept_) return PlanCutsFresh(job, work, threads);
    const Kept::Key key = kept_->Of(job, 1, work);
    if (const Kept::Result* known = kept_->Find(key)) return known->Cuts;
    std::vector<std::int64_t> cuts = PlanCutsFresh(job, work, threads);
    Kept::Result result;
    result.Cuts = cuts;
    kept_->Put(key, std::move(result));
    return cuts;
}

std::vector<std::int64_t> TLzwCoder::PlanCutsFresh(const TLzwJob& job, int work, int threads) {
    // Stretches shorter than this gain too little from a fresh table to be
    // worth the search.
    constexpr std::int64_t kMinStep = 256;
    // A table kept full pays for a while at most; a stretch is costed for
    // this many codes, after which a cut is taken as needed. Long strings
    // (a plain picture) make few codes of many pixels: a stretch also
    // stops after this many pixels or two steps, whichever is more, so that
    // the work stays within about `work` encodes.
    constexpr std::int64_t kMaxStretchCodes = 3 * 4096;
    constexpr std::int64_t kMaxStretchPixels = std::int64_t{1} << 20;
    const std::int64_t n = job.Count;
    std::vector<std::int64_t> cuts;
    if (n < 4 * kMinStep || work < 1) return cuts;
    const std::int64_t step = std::max(kMinStep, (n + work - 1) / work);
    const std::int64_t points = (n + step - 1) / step;  // stretches start at k * step, k < points
    PrepareChoices(job);
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> best(static_cast<std::size_t>(points + 1), kNone);
    std::vector<std::int64_t> from(static_cast<std::size_t>(points + 1), -1);
    best[0] = 0;
    Probe probe;
    probe.Step = step;
    probe.MaxCodes = kMaxStretchCodes;
    probe.MaxPixels = std::max(kMaxStretchPixels, 2 * step);
    scratchShown_.resize(static_cast<std::size_t>(probe.Window(n)));
    // On one thread a stretch no cut reaches is never costed; spread over
    // several, every one is costed up front (the same results: the path
    // never starts from one that is not reached).
    std::vector<ProbeResult> results(static_cast<std::size_t>(points));
    if (threads > 1 && points > 1) ProbeAll(job, probe, points, threads, results);
    for (std::int64_t k = 0; k < points; ++k) {
        const std::int64_t before = best[static_cast<std::size_t>(k)];
        if (before == kNone) continue;
        ProbeResult& result = results[static_cast<std::size_t>(k)];
        if (!result.Done) {
            scratchCodes_.clear();
            EncodeFlexible(job, scratchCodes_, scratchShown_.data(), k * step, &probe);
            result = {std::move(probe.BitsAt), probe.TotalBits, probe.Stopped, true};
        }
        for (std::size_t q = 0; q < result.BitsAt.size(); ++q) {
            const std::int64_t end = k + static_cast<std::int64_t>(q) + 1;
            if (end >= points) break;
            const std::int64_t cost = before + result.BitsAt[q];
            if (cost < best[static_cast<std::size_t>(end)]) {
                best[static_cast<std::size_t>(end)] = cost;
                from[static_cast<std::size_t>(end)] = k;
            }
        }
        if (!result.Stopped && before + result.TotalBits < best[static_cast<std::size_t>(points)]) {
            best[static_cast<std::size_t>(points)] = before + result.TotalBits;
            from[static_cast<std::size_t>(points)] = k;
        }
    }
    if (best[static_cast<std::size_t>(points)] == kNone) return cuts;
    for (std::int64_t k = from[static_cast<std::size_t>(points)]; k > 0; k = from[static_cast<std::size_t>(k)])
        cuts.push_back(k * step);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

void TLzwCoder::ProbeAll(const TLzwJob& job, const Probe& probe, std::int64_t points, int threads,
                         std::vector<ProbeResult>& results) {
    const std::size_t others = static_cast<std::size_t>(std::min<std::int64_t>(threads, points) - 1);
    // Everything a helper needs is made here, so that a failure to get
    // memory comes on this thread; what a thread still throws is carried
    // back and thrown here once all have stopped.
    while (helpers_.size() < others) {
        helpers_.push_back(std::make_unique<TLzwCoder>());
        helpers_.back()->KeepResults(0);  // they only cost stretches
    }
    for (std::size_t i = 0; i < others; ++i) {
        TLzwCoder& helper = *helpers_[i];
        helper.Start(job.MinCodeSize, true);
        helper.scratchShown_.resize(static_cast<std::size_t>(probe.Window(job.Count)));
        helper.scratchCodes_.reserve(scratchCodes_.capacity());
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](TLzwCoder& coder) {
        try {
            Probe mine = probe;
            for (std::int64_t k = next++; k < points && !failed; k = next++) {
                coder.scratchCodes_.clear();
                coder.EncodeFlexible(job, coder.scratchCodes_, coder.scratchShown_.data(), k * probe.Step, &mine, this);
                results[static_cast<std::size_t>(k)] = {std::move(mine.BitsAt), mine.TotalBits, mine.Stopped, true};
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(others);
    for (std::size_t i = 0; i < others; ++i) {
        // A thread the system refuses leaves its share to the others.
        try {
            pool.emplace_back(run, std::ref(*helpers_[i]));
        } catch (const std::system_error&) {
            break;
        }
    }
    run(*this);
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

int TrialThreads(int requested) {
    if (requested > 0) return requested;
    const unsigned machine = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(machine, 1u, 4u));
}

bool TLzwCoder::EncodeFlexible(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen,
                               std::int64_t from, Probe* probe, const TLzwCoder* choices) {
    if (choices == nullptr) choices = this;
    const int clear = 1 << job.MinCodeSize;
    BitPacker packer(out);
    int size = job.MinCodeSize + 1;
    int limit = 1 << size;
    int next = clear + 2;
    Start(job.MinCodeSize, true);
    packer.Put(clear, size);
    if (probe) {
        probe->BitsAt.clear();
        probe->Stopped = false;
    }
    // Probes have their own bounds.
    const std::size_t stopAfter = probe ? ~std::size_t{0} : job.StopAfterBytes;
    if (job.Count <= from) {
        packer.Put(clear + 1, size);
        if (probe) probe->TotalBits = packer.Bits();
        packer.Flush();
        return out.size() <= stopAfter;
    }
    const bool lossless = job.Cost == nullptr;
    LongestMatch match(job, lossless ? choices->firstChoice_ : nullptr, lossless ? choices->otherChoice_ : nullptr,
                       firstChild_.data(), sibling_.data(), pixelOf_.data(), child_.data(), shift_, runs_);
    // A probe's pixels go to a window that starts at from (see Probe).
    const std::int64_t origin = probe ? from : 0;
    std::uint8_t* shown = chosen;
    if (!shown) {
        scratchShown_.resize(static_cast<std::size_t>(job.Count));
        shown = scratchShown_.data();
    }
    // The pixels of a string: a copy of where it was first spelled (a
    // string's first pixels are its prefix's, spelled before it). The
    // string made of the previous one and its own first pixel reads that
    // pixel as it writes it, hence the forward copy where they overlap.
    auto spell = [&](int code, std::int64_t at, int length) {
        if (code < clear) {
            shown[at - origin] = static_cast<std::uint8_t>(code);
            return;
        }
        const std::uint8_t* src = shown + (spelledAt_[static_cast<std::size_t>(code)] - origin);
        std::uint8_t* to = shown + (at - origin);
        if (src + length <= to)
            std::memcpy(to, src, static_cast<std::size_t>(length));
        else
            for (int k = 0; k < length; ++k) to[k] = src[k];
    };
    // The first pixel of a string: the index that starts the longest match,
    // that match's code and its length (the exact index wins ties); length
    // 0 when the pixel accepts no other index, so that nothing was searched.
    struct Root {
        int Index, Code, Length;
    };
    // The longest string the table holds starting with each index: a bound
    // that spares searches which could not beat what is found already.
    std::array<int, 256> longest;
    longest.fill(1);
    auto root = [&](std::int64_t at, int previous) -> Root {
        const int primary = match.Primary(at);
        auto other = [&](int v) { return v >= 0 && v != primary && match.Accepts(at, v); };
        if (!other(job.Want[at]) && !other(job.Transparent) && !other(previous)) return {primary, primary, 0};
        Root best{primary, 0, 0};
        std::tie(best.Code, best.Length) = match.From(primary, at);
        auto consider = [&](int v) {
            if (v < 0 || v == best.Index || v == primary || longest[static_cast<std::size_t>(v)] <= best.Length ||
                !match.Accepts(at, v))
                return;
            const auto [code, length] = match.From(v, at);
            if (length > best.Length) best = {v, code, length};
        };
        consider(job.Want[at]);
        consider(job.Transparent);
        consider(previous);
        return best;
    };
    // The longest string from a pixel on, whatever index it starts with.
    // Without Cost the previous pixel adds no index a pixel accepts, and the
    // table is the one the next string's search sees: the root and match
    // found where flexible parsing ends the string are kept for it.
    struct Reached {
        std::int64_t At = -1;
        Root R{};
        int Code = 0, Length = 0;
    };
    const bool keepReach = lossless && job.Lookahead > 0;
    std::array<Reached, 4> reached{};
    auto reach = [&](std::int64_t start, int previous, Reached* keep) {
        if (start >= job.Count) return 0;
        const Root r = root(start, previous);
        const auto [code, length] = r.Length > 0 ? std::pair{r.Code, r.Length} : match.From(r.Index, start);
        if (keep) *keep = {start, r, code, length};
        return length;
    };
    // A string cut back to its first keep pixels: the prefix's code.
    auto cutBack = [&](int& code, int& length, int keep) {
        for (int k = length; k > keep; --k) code = parentOf_[static_cast<std::size_t>(code)];
        length = keep;
    };
    // Flexible parsing: a shorter string may let the next one reach
    // further; the decoder is the same, only the strings differ.
    std::int64_t at = from;
    Reached ahead{};  // kept for the string after the current one
    auto shorten = [&](int& code, int& length, int start) SCRIBBET_INLINE {
        ahead.At = -1;
        if (job.Lookahead <= 0 || length < 2) return;
        const std::int64_t here = at;
        std::size_t slot = 0, bestSlot = 0;
        auto keep = [&]() -> Reached* { return keepReach && slot < reached.size() ? &reached[slot] : nullptr; };
        const int shortest = std::max(1, length - job.Lookahead);
        // The longest string from a pixel on is no longer than the longest
        // the table holds for an index it may start with: a shorter string
        // that could not reach past the best found is not searched, and
        // when none could reach past the whole string and one more pixel,
        // nothing is.
        auto bound = [&](int k) {
            const std::int64_t there = here + k;
            int most = std::max(longest[static_cast<std::size_t>(match.Primary(there))], longest[job.Want[there]]);
            if (job.Transparent >= 0) most = std::max(most, longest[static_cast<std::size_t>(job.Transparent)]);
            return k + most;
        };
        const int floor = length + (here + length < job.Count ? 1 : 0);
        bool hope = false;
        for (int k = length - 1; k >= shortest && !hope; --k) hope = bound(k) > floor;
        if (!hope) return;
        int bestLength = length;
        int bestReach = length + reach(here + length, -1, keep());
        for (int k = length - 1; k >= shortest; --k) {
            ++slot;
            if (bound(k) <= bestReach) continue;
            const int total = k + reach(here + k, -1, keep());
            if (total > bestReach) {
                bestReach = total;
                bestLength = k;
                bestSlot = slot;
            }
        }
        cutBack(code, length, bestLength);
        if (bestLength == 1) code = start;
        if (keepReach && bestSlot < reached.size()) ahead = reached[bestSlot];
    };
    // Planned cuts: a string stops at the next one, where a fresh table
    // starts.
    const bool cutting = job.CutCount > 0 && probe == nullptr;
    std::size_t cutIndex = 0;
    // The next cut after a position; cuts at or before it (out of order,
    // or at the start) are passed over, so that every string keeps a pixel.
    auto cutAfter = [&](std::int64_t here) {
        while (cutting && cutIndex < job.CutCount && job.Cuts[cutIndex] <= here) ++cutIndex;
        return cutting && cutIndex < job.CutCount ? std::min(job.Cuts[cutIndex], job.Count) : job.Count;
    };
    std::int64_t nextCut = cutAfter(at);
    auto stopAtCut = [&](int& code, int& length) {
        if (at + length > nextCut) cutBack(code, length, static_cast<int>(nextCut - at));
    };
    // Between planned cuts, and in a stretch being costed, a full table is
    // kept: the cuts are the only clears.
    const bool keepFull = cutting || probe != nullptr;
    ClearWatch watch(keepFull || job.ClearMode != 0, !keepFull && job.ClearMode == 1 ? 0.75 : 0.0);
    std::int64_t codes = 0;
    std::int64_t nextSample = probe ? from + probe->Step : job.Count;
    int first = root(at, -1).Index;
    auto [code, length] = match.From(first, at);
    shorten(code, length, first);
    stopAtCut(code, length);
    for (;;) {
        if (probe) {
            // Ending the stretch inside or after this string: its code so
            // far, then a clear at this width instead of the next stretch's
            // own first clear.
            const std::int64_t bits = packer.Bits() + 2 * size - (job.MinCodeSize + 1);
            for (; nextSample <= at + length && nextSample < job.Count; nextSample += probe->Step)
                probe->BitsAt.push_back(bits);
            if (++codes > probe->MaxCodes || at - from > probe->MaxPixels) {
                probe->Stopped = true;
                break;
            }
        }
        packer.Put(code, size);
        if (out.size() > stopAfter) return false;
        if (next >= limit && size < 12) {
            ++size;
            limit <<= 1;
        }
        spell(code, at, length);
        const int lastPixel = chosen ? chosen[at + length - 1 - origin] : -1;
        at += length;
        if (at >= job.Count) break;
        const bool kept = ahead.At == at;
        const Root r = kept ? ahead.R : root(at, lastPixel);
        first = r.Index;
        // The root's search stands unless the table changes where it looked:
        // the new string extends the previous one, which the search reaches
        // only when that string starts with the same index.
        bool searched = (kept || r.Length > 0) && shown[at - length - origin] != first;
        const std::pair<int, int> found = kept ? std::pair{ahead.Code, ahead.Length} : std::pair{r.Code, r.Length};
        const bool cut = at == nextCut;
        if (cut || watch.Clear(next, length)) {
            packer.Put(clear, size);
            size = job.MinCodeSize + 1;
            limit = 1 << size;
            next = clear + 2;
            Reset(true);
            longest.fill(1);
            searched = false;
            if (cut) nextCut = cutAfter(at);
        } else if (watch.AddAllowed(next)) {
            spelledAt_[static_cast<std::size_t>(next)] = at - length;
            Insert(code, first, next++, true);
            int& most = longest[shown[at - length - origin]];
            most = std::max(most, length + 1);
        }
        if (searched)
            std::tie(code, length) = found;
        else
            std::tie(code, length) = match.From(first, at);
        shorten(code, length, first);
        stopAtCut(code, length);
    }
    if (probe && probe->Stopped) {
        packer.Flush();
        searchSteps_ = match.Visited();
        return true;
    }
    packer.Put(clear + 1, size);
    if (probe) probe->TotalBits = packer.Bits();
    packer.Flush();
    searchSteps_ = match.Visited();
    return out.size() <= stopAfter;
}

bool TLzwCoder::EncodeExact(const TLzwJob& job, std::vector<std::uint8_t>& out, std::uint8_t* chosen) {
    const int clear = 1 << job.MinCodeSize;
    const std::uint8_t* want = job.Want;
    BitPacker packer(out);
    int size = job.MinCodeSize + 1;
    int limit = 1 << size;
    int next = clear + 2;
    Start(job.MinCodeSize, false);
    packer.Put(clear, size);
    if (job.Count <= 0) {
        packer.Put(clear + 1, size);
        packer.Flush();
        return out.size() <= job.StopAfterBytes;
    }
    if (chosen) std::memcpy(chosen, want, static_cast<std::size_t>(job.Count));
    ClearWatch watch(job.ClearMode != 0, job.ClearMode == 1 ? 0.75 : 0.0);
    // A string begun on a run takes the longest run string (runs_) that the
    // run covers in one step: the search could only walk that chain.
    // at: the string's first pixel, then its last.
    auto startString = [&](std::int64_t& at, int pixel) {
        const std::vector<std::uint16_t>& chain = runs_[static_cast<std::size_t>(pixel)];
        std::size_t length = 1;
        while (length < chain.size() && at + 1 < job.Count && want[at + 1] == pixel) {
            ++length;
            ++at;
        }
        return length == 1 ? pixel : static_cast<int>(chain[length - 1]);
    };
    std::int64_t first = 0;
    int prefix = startString(first, want[0]);
    std::int64_t start = 0;
    for (std::int64_t i = first + 1; i < job.Count; ++i) {
        const int w = want[i];
        const int code = Find(prefix, w);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        packer.Put(prefix, size);
        if (out.size() > job.StopAfterBytes) return false;
        if (next >= limit && size < 12) {
            ++size;
            limit <<= 1;
        }
        if (watch.Clear(next, static_cast<int>(i - start))) {
            packer.Put(clear, size);
            size = job.MinCodeSize + 1;
            limit = 1 << size;
            next = clear + 2;
            Reset(false);
        } else if (watch.AddAllowed(next)) {
            Insert(prefix, w, next++, false);
        }
        start = i;
        prefix = startString(i, w);
    }
    packer.Put(prefix, size);
    if (next >= limit && size < 12) ++size;
    packer.Put(clear + 1, size);
    packer.Flush();
    return out.size() <= job.StopAfterBytes;
}

void AppendImageData(std::vector<std::uint8_t>& file, int minCodeSize, const std::vector<std::uint8_t>& codes) {
    file.push_back(static_cast<std::uint8_t>(minCodeSize));
    std::size_t at = 0;
    while (at < codes.size()) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        file.push_back(static_cast<std::uint8_t>(n));
        file.insert(file.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                    codes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    file.push_back(0);
}

}  // namespace gif::shrink
