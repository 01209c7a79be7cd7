// The optimiser's LZW encoder: whatever each pixel is allowed to show, the
// codes must decode (by a plain decoder written here) to exactly the indices
// the encoder reports, and an exact job must match the exact encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gif/optimizer/shrink_lzw.h"

namespace {

using gif::shrink::TLzwCoder;
using gif::shrink::TLzwJob;

// Each pixel its wanted index or, where may, the transparent one (first
// where prefer); strings may end early.
TLzwJob FlexibleJob(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& may,
                    const std::vector<std::uint8_t>& prefer, int minCodeSize, int transparent) {
    TLzwJob job;
    job.Want = want.data();
    job.MayClear = may.data();
    job.PreferClear = prefer.data();
    job.Count = static_cast<std::int64_t>(want.size());
    job.MinCodeSize = minCodeSize;
    job.Transparent = transparent;
    job.Lookahead = 2;
    return job;
}

// A textbook GIF LZW decoder: grows the code size when the next entry
// reaches the current limit, stops adding at 4096 entries.
std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& codes, int minCodeSize) {
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<std::vector<std::uint8_t>> table;
    auto reset = [&] {
        table.assign(static_cast<std::size_t>(clear + 2), {});
        for (int i = 0; i < clear; ++i) table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i)};
    };
    reset();
    int size = minCodeSize + 1;
    std::size_t bit = 0;
    auto read = [&]() -> int {
        int code = 0;
        for (int k = 0; k < size; ++k, ++bit) {
            if (bit / 8 >= codes.size()) return -1;
            code |= ((codes[bit / 8] >> (bit % 8)) & 1) << k;
        }
        return code;
    };
    std::vector<std::uint8_t> out;
    int previous = -1;
    for (;;) {
        const int code = read();
        if (code < 0 || code == end) break;
        if (code == clear) {
            reset();
            size = minCodeSize + 1;
            previous = -1;
            continue;
        }
        std::vector<std::uint8_t> entry;
        if (code < static_cast<int>(table.size())) {
            entry = table[static_cast<std::size_t>(code)];
        } else {
            EXPECT_EQ(code, static_cast<int>(table.size())) << "code beyond the table";
            if (previous < 0) return out;
            entry = table[static_cast<std::size_t>(previous)];
            entry.push_back(entry[0]);
        }
        if (previous >= 0 && table.size() < 4096) {
            auto added = table[static_cast<std::size_t>(previous)];
            added.push_back(entry[0]);
            table.push_back(added);
        }
        if (static_cast<int>(table.size()) >= (1 << size) && size < 12) ++size;
        out.insert(out.end(), entry.begin(), entry.end());
        previous = code;
    }
    return out;
}

struct Case {
    const char* name;
    int count;
    int colours;      // exact indices drawn from 0..colours-1
    int run;          // mean run length of one index
    int clearEvery;   // 0: no pixel may be transparent; n: about one in n
    bool preferClear;
    int lossy;        // 0: exact; else every index within lossy of the exact one is allowed
    int lookahead = 0;
    int clearMode = 0;
    // Fresh tables: -1 where PlanCuts puts them; n > 0 at pixel 1 and every
    // n pixels (strings cut short at each).
    int cuts = 0;
};

class ShrinkLzw : public ::testing::TestWithParam<Case> {};

TEST_P(ShrinkLzw, DecodesToTheChosenIndicesWhichEachPixelAllows) {
    const Case c = GetParam();
    std::mt19937 random(7);
    std::vector<std::uint8_t> want(static_cast<std::size_t>(c.count)), mayClear(want.size()), prefer(want.size());
    const int trans = c.colours;
    int value = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (random() % static_cast<unsigned>(c.run) == 0) value = static_cast<int>(random() % static_cast<unsigned>(c.colours));
        want[i] = static_cast<std::uint8_t>(value);
        mayClear[i] = c.clearEvery > 0 && random() % static_cast<unsigned>(c.clearEvery) == 0;
        prefer[i] = mayClear[i] && c.preferClear;
    }
    std::vector<std::uint8_t> cost;
    if (c.lossy > 0) {
        cost.assign(256 * 256, 255);
        for (int w = 0; w < c.colours; ++w)
            for (int v = 0; v < c.colours; ++v)
                if (std::abs(w - v) <= c.lossy) cost[static_cast<std::size_t>(w * 256 + v)] = static_cast<std::uint8_t>(std::abs(w - v));
    }
    int bits = 2;
    while ((1 << bits) < c.colours + 1) ++bits;
    TLzwJob job;
    job.Want = want.data();
    job.MayClear = c.clearEvery > 0 ? mayClear.data() : nullptr;
    job.PreferClear = c.preferClear ? prefer.data() : nullptr;
    job.Count = c.count;
    job.MinCodeSize = bits;
    job.Transparent = trans;
    job.Cost = c.lossy > 0 ? cost.data() : nullptr;
    job.Lookahead = c.lookahead;
    job.ClearMode = c.clearMode;
    std::vector<std::int64_t> cuts;
    // The coder is reused, as the planner reuses it: first on a job of
    // another code size, whose strings must not leak into this one.
    TLzwCoder coder;
    std::vector<std::uint8_t> noise(5000), codes, chosen(want.size());
    for (auto& v : noise) v = static_cast<std::uint8_t>(random() % 256);
    TLzwJob before;
    before.Want = noise.data();
    before.Count = static_cast<std::int64_t>(noise.size());
    before.MinCodeSize = bits == 8 ? 2 : 8;
    for (auto& v : noise) v = static_cast<std::uint8_t>(v % (1 << before.MinCodeSize));
    before.Lookahead = 1;
    std::vector<std::uint8_t> shownBefore(noise.size());
    coder.Encode(before, codes, shownBefore.data());
    ASSERT_EQ(Decode(codes, before.MinCodeSize), shownBefore);
    if (c.cuts < 0) {
        cuts = coder.PlanCuts(job);  // may be none
    } else if (c.cuts > 0) {
        cuts.push_back(1);
        for (std::int64_t at = c.cuts; at < c.count; at += c.cuts) cuts.push_back(at);
    }
    job.Cuts = cuts.data();
    job.CutCount = cuts.size();
    codes.clear();
    coder.Encode(job, codes, chosen.data());
    ASSERT_EQ(Decode(codes, bits), chosen);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int v = chosen[i], w = want[i];
        const bool allowed = v == w || (v == trans && mayClear[i] && c.clearEvery > 0) ||
                             (c.lossy > 0 && v != trans && std::abs(v - w) <= c.lossy);
        ASSERT_TRUE(allowed) << "pixel " << i << " shows " << v << " for " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ShrinkLzw,
    ::testing::Values(Case{"one_pixel", 1, 2, 1, 0, false, 0}, Case{"exact_runs", 20000, 4, 30, 0, false, 0},
                      // Enough strings to fill the table and clear it.
                      Case{"exact_noise_fills_table", 60000, 200, 1, 0, false, 0},
                      Case{"flexible", 30000, 16, 8, 3, false, 0}, Case{"flexible_prefer_clear", 30000, 16, 8, 3, true, 0},
                      Case{"lossy", 30000, 64, 2, 0, false, 3}, Case{"lossy_flexible", 30000, 64, 2, 4, true, 5},
                      Case{"lossy_flexible_lookahead", 30000, 64, 2, 4, true, 5, 2},
                      // Long runs make strings that repeat the string before
                      // them and their own first pixel.
                      Case{"flexible_long_runs_lookahead", 60000, 4, 300, 2, true, 0, 2, 1},
                      Case{"exact_noise_lookahead_kept_table", 60000, 200, 1, 0, false, 0, 2, 2},
                      Case{"exact_noise_planned_cuts", 60000, 200, 1, 0, false, 0, 0, 0, -1},
                      Case{"flexible_planned_cuts_lookahead", 60000, 16, 8, 3, true, 0, 2, 0, -1},
                      Case{"lossy_flexible_planned_cuts", 60000, 64, 2, 4, true, 5, 0, 0, -1},
                      Case{"exact_runs_cut_often", 20000, 4, 30, 0, false, 0, 0, 0, 777},
                      Case{"flexible_long_runs_cut_often", 60000, 4, 300, 2, true, 0, 2, 0, 1001}),
    [](const auto& param) { return std::string(param.param.name); });

// Runs of about 5 pixels, and of about 700, whose strings the flexible
// search takes a run at a time (past 255 pixels in more than one step).
TEST(ShrinkLzwExact, FlexibleJobWithNothingFlexibleEncodesAsTheExactOneAndBothStopAtALimit) {
    for (const unsigned run : {5u, 700u}) {
        SCOPED_TRACE(run);
        std::mt19937 random(3);
        std::vector<std::uint8_t> want(50000), none(want.size(), 0);
        int value = 0;
        for (auto& p : want) {
            if (random() % run == 0) value = static_cast<int>(random() % 40);
            p = static_cast<std::uint8_t>(value);
        }
        TLzwJob exact;
        exact.Want = want.data();
        exact.Count = static_cast<std::int64_t>(want.size());
        exact.MinCodeSize = 6;
        TLzwJob flexible = exact;
        flexible.Transparent = 41;
        flexible.MayClear = none.data();
        TLzwCoder coder;
        std::vector<std::uint8_t> a, b, chosen(want.size());
        coder.Encode(exact, a, chosen.data());
        coder.Encode(flexible, b, chosen.data());
        EXPECT_EQ(a, b);

        // A byte limit: met, the same codes; passed, the encode says so, on
        // both paths.
        for (TLzwJob job : {exact, flexible}) {
            std::vector<std::uint8_t> out;
            job.StopAfterBytes = a.size();
            EXPECT_TRUE(coder.Encode(job, out, chosen.data()));
            EXPECT_EQ(out, a);
            out.clear();
            job.StopAfterBytes = a.size() - 1;
            EXPECT_FALSE(coder.Encode(job, out, chosen.data()));
            out.clear();
            job.StopAfterBytes = a.size() / 2;
            EXPECT_FALSE(coder.Encode(job, out, chosen.data()));
            EXPECT_LE(out.size(), a.size() / 2 + 8) << "stops soon after the limit";
        }
    }
}

// Where pixels may show two indices and strings may end early, the
// decoder's next entry often repeats a string the table holds. Repeats once
// piled up as children of one string and the search walked them all at
// every step: about 1,750 table entries looked at per pixel here, growing
// with the picture. Now a few per pixel.
TEST(ShrinkLzwSearch, WorkPerPixelStaysSmall) {
    for (int clearMode : {0, 2}) {
        SCOPED_TRACE(clearMode);
        const std::int64_t count = 80000;
        std::vector<std::uint8_t> want(static_cast<std::size_t>(count)), mayClear(want.size(), 1), prefer(want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            want[i] = i % 4 == 0 ? 2 : 0;
            prefer[i] = i % 2;
        }
        TLzwJob job;
        job.Want = want.data();
        job.MayClear = mayClear.data();
        job.PreferClear = prefer.data();
        job.Count = count;
        job.Transparent = 1;
        job.Lookahead = 2;
        job.ClearMode = clearMode;
        std::vector<std::uint8_t> out, chosen(want.size());
        TLzwCoder coder;
        coder.Encode(job, out, chosen.data());
        EXPECT_EQ(Decode(out, job.MinCodeSize), chosen);
        EXPECT_LT(coder.SearchSteps(), 100 * count);
    }
}

// A picture that changes style: pieces of one long phrase, then pieces of
// another in other colours. A table full of the first phrase's strings is
// worth keeping while they last and worthless after; a fresh table where the
// style changes beats both clearing whenever the table fills and keeping it.
TEST(ShrinkLzwCuts, FreshTableWhereTheStyleChangesPays) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> want;
    auto pieces = [&](int first, std::size_t until) {
        std::vector<std::uint8_t> phrase(300);
        for (auto& v : phrase) v = static_cast<std::uint8_t>(first + static_cast<int>(random() % 8));
        while (want.size() < until) {
            const auto from = static_cast<std::ptrdiff_t>(random() % 200);
            want.insert(want.end(), phrase.begin() + from, phrase.begin() + from + 60);
        }
    };
    pieces(0, 150000);
    const std::size_t change = want.size();
    pieces(8, 300000);
    TLzwJob job;
    job.Want = want.data();
    job.Count = static_cast<std::int64_t>(want.size());
    job.MinCodeSize = 7;
    TLzwCoder coder;
    std::vector<std::uint8_t> chosen(want.size());
    std::size_t smallest = ~std::size_t{0};
    for (int mode : {0, 1, 2}) {
        job.ClearMode = mode;
        std::vector<std::uint8_t> out;
        coder.Encode(job, out, chosen.data());
        smallest = std::min(smallest, out.size());
    }
    const std::vector<std::int64_t> cuts = coder.PlanCuts(job);
    ASSERT_FALSE(cuts.empty());
    // The stretches are costed every few thousand pixels here.
    EXPECT_TRUE(std::any_of(cuts.begin(), cuts.end(), [&](std::int64_t at) {
        return at >= static_cast<std::int64_t>(change) - 8000 && at <= static_cast<std::int64_t>(change) + 8000;
    }));
    job.Cuts = cuts.data();
    job.CutCount = cuts.size();
    std::vector<std::uint8_t> out;
    coder.Encode(job, out, chosen.data());
    EXPECT_EQ(Decode(out, job.MinCodeSize), want);
    EXPECT_LT(out.size(), smallest);
}

// Cuts out of order, repeated, at the start or past the end are passed
// over: every string keeps a pixel and the codes still decode.
TEST(ShrinkLzwCuts, CutsAtOrBeforeWhereTheEncoderStandsArePassedOver) {
    std::vector<std::uint8_t> want(3000);
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(i / 7 % 5);
    const std::vector<std::int64_t> cuts{-5, 0, 700, 700, 300, 701, 2999, 3000, 9000};
    TLzwJob job;
    job.Want = want.data();
    job.Count = static_cast<std::int64_t>(want.size());
    job.MinCodeSize = 3;
    job.Cuts = cuts.data();
    job.CutCount = cuts.size();
    TLzwCoder coder;
    std::vector<std::uint8_t> out, chosen(want.size());
    coder.Encode(job, out, chosen.data());
    EXPECT_EQ(Decode(out, job.MinCodeSize), want);
}

}  // namespace

// Costing the stretches on several threads plans the same cuts as on one
// (the threads share the pixels' choices, each with a table of its own),
// also on a coder used again for a shorter job than it has threads for.
TEST(ShrinkLzwCuts, SameCutsOnSeveralThreads) {
    std::mt19937 random(5);
    const std::size_t count = 160000;
    std::vector<std::uint8_t> want(count), may(count), prefer(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool second = i >= count / 2;
        want[i] = static_cast<std::uint8_t>((second ? 8 : 0) + (i / (second ? 3 : 17) + random() % 2) % 8);
        may[i] = random() % 4 == 0;
        prefer[i] = may[i] != 0 && random() % 2 == 0;
    }
    TLzwJob job = FlexibleJob(want, may, prefer, 5, 16);
    TLzwCoder one, many;
    const std::vector<std::int64_t> expected = one.PlanCuts(job, 48, 1);
    ASSERT_FALSE(expected.empty());
    for (const int threads : {2, 3, 8}) EXPECT_EQ(many.PlanCuts(job, 48, threads), expected) << threads << " threads";
    job.Count = 3000;
    job.MinCodeSize = 6;
    EXPECT_EQ(many.PlanCuts(job, 8, 8), one.PlanCuts(job, 8, 1));
}

// On a frame of more than a million pixels whose strings grow long, each
// stretch stops after about a million pixels and spells them into a buffer
// of that size rather than the frame's: the last string may run past the
// stop (the sanitizer build catches a buffer too short), and the cuts are
// the same on one thread or several.
TEST(ShrinkLzwCuts, StretchesOfALargeFrameSpellIntoTheirOwnWindow) {
    const std::size_t count = 1400000;
    std::vector<std::uint8_t> want(count), may(count), prefer(count);
    for (std::size_t i = 0; i < count; ++i) {
        want[i] = static_cast<std::uint8_t>(i / 70000 % 3);
        may[i] = i % 7 == 0;
        prefer[i] = i % 14 == 0;
    }
    TLzwJob job = FlexibleJob(want, may, prefer, 3, 7);
    TLzwCoder one, two;
    const std::vector<std::int64_t> cuts = one.PlanCuts(job, 8, 1);
    EXPECT_EQ(two.PlanCuts(job, 8, 2), cuts);
    job.Cuts = cuts.data();
    job.CutCount = cuts.size();
    std::vector<std::uint8_t> out, chosen(count);
    ASSERT_TRUE(one.Encode(job, out, chosen.data()));
    EXPECT_EQ(Decode(out, job.MinCodeSize), chosen);
}

// A coder keeps what its encodes and plans gave and gives it again for the
// same job; anything that differs, one pixel's freedom or a byte limit, must
// still get what a coder keeping nothing gives.
TEST(ShrinkLzwKept, RepeatedJobsGiveWhatAFreshEncodeGives) {
    std::mt19937 random(11);
    const std::size_t n = 40000;
    std::vector<std::uint8_t> want(n), may(n), prefer(n, 0);
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (random() % 6 == 0) value = static_cast<int>(random() % 30);
        want[i] = static_cast<std::uint8_t>(value);
        may[i] = random() % 3 == 0;
    }
    std::vector<std::uint8_t> otherMay = may;
    otherMay[n / 2] ^= 1;
    TLzwJob job;
    job.Want = want.data();
    job.MayClear = may.data();
    job.Count = static_cast<std::int64_t>(n);
    job.MinCodeSize = 5;
    job.Transparent = 31;

    TLzwCoder keeping, fresh;
    fresh.KeepResults(0);
    struct Step {
        const char* what;
        const std::uint8_t* mayClear;
        int lookahead;
        std::size_t limitPercent;  // of the fresh codes' size; 0: none
    };
    const Step steps[] = {
        {"first", may.data(), 0, 0},
        {"again", may.data(), 0, 0},
        {"one pixel freer", otherMay.data(), 0, 0},
        {"flexible parsing", may.data(), 2, 0},
        {"again, limit met", may.data(), 2, 100},
        {"again, limit passed", may.data(), 2, 99},
        {"stopped first", otherMay.data(), 2, 50},
        {"then a limit it fits", otherMay.data(), 2, 100},
        {"then a tighter one", otherMay.data(), 2, 40},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        TLzwJob j = job;
        j.MayClear = s.mayClear;
        j.Lookahead = s.lookahead;
        std::vector<std::uint8_t> expected, expectedShown(n);
        ASSERT_TRUE(fresh.Encode(j, expected, expectedShown.data()));
        if (s.limitPercent > 0) j.StopAfterBytes = expected.size() * s.limitPercent / 100;
        // Output appended after bytes already there, as the caller may.
        std::vector<std::uint8_t> got = {7, 7}, shown(n, 0xEE);
        j.StopAfterBytes += j.StopAfterBytes == ~std::size_t{0} ? 0 : 2;
        const bool finished = keeping.Encode(j, got, shown.data());
        ASSERT_EQ(finished, s.limitPercent == 0 || s.limitPercent >= 100);
        if (!finished) continue;
        ASSERT_EQ(std::vector<std::uint8_t>(got.begin() + 2, got.end()), expected);
        ASSERT_EQ(shown, expectedShown);
        EXPECT_EQ(keeping.SearchSteps(), fresh.SearchSteps());
    }

    // Plans: the same cuts again, and for another job its own.
    TLzwJob noisy = job;
    std::vector<std::uint8_t> noise(n);
    for (auto& v : noise) v = static_cast<std::uint8_t>(random() % 30);
    noisy.Want = noise.data();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(keeping.PlanCuts(noisy), fresh.PlanCuts(noisy));
        EXPECT_EQ(keeping.PlanCuts(job), fresh.PlanCuts(job));
    }
}

// With room for about three results, the oldest go and are encoded again.
TEST(ShrinkLzwKept, OldResultsMakeRoomAndComeBackEncodedAgain) {
    std::mt19937 random(5);
    std::vector<std::vector<std::uint8_t>> wants(6, std::vector<std::uint8_t>(20000));
    std::vector<std::uint8_t> may(20000);
    for (auto& m : may) m = random() % 2;
    for (auto& w : wants)
        for (auto& v : w) v = static_cast<std::uint8_t>(random() % 12);
    TLzwCoder keeping, fresh;
    fresh.KeepResults(0);
    bool sized = false;
    for (int round = 0; round < 3; ++round)
        for (const auto& w : wants) {
            TLzwJob job;
            job.Want = w.data();
            job.MayClear = may.data();
            job.Count = static_cast<std::int64_t>(w.size());
            job.MinCodeSize = 4;
            job.Transparent = 15;
            std::vector<std::uint8_t> a, b, shownA(w.size()), shownB(w.size());
            fresh.Encode(job, b, shownB.data());
            if (!sized) keeping.KeepResults(3 * (b.size() + 200));
            sized = true;
            keeping.Encode(job, a, shownA.data());
            ASSERT_EQ(a, b);
            ASSERT_EQ(shownA, shownB);
        }
}
