// The rules every tabu walk shares: the stop-check interval, the kick sizes
// and the best/phase/stall bookkeeping.
#include <gtest/gtest.h>

#include "search/tabu_engine.hpp"

namespace ez = zolvo::core::easy;
namespace tuning = zolvo::core::easy::tuning;

namespace {

// A power of two (the loops mask with it): the largest whose steps cost at
// most the work between two looks, never above the cap, and 1 for a step
// dearer than half that work.
TEST(TabuRules, CheckIntervalIsAPowerOfTwoWithinBudgetAndCap) {
    const struct {
        double cost;
        uint64_t most, want;
    } cases[] = {
        {1.0, 1024, 1024},  // cheap steps: the cap
        {1.0, 256, 256},    //
        {10.0, 4096, 1024}, // 1024 * 10 <= 2e4 < 2048 * 10
        {9.0, 4096, 2048},  // 2048 * 9 <= 2e4
        {5000.0, 1024, 4},  // 4 * 5000 == 2e4
        {15000.0, 1024, 1}, // dearer than half the work
        {1e9, 1024, 1},
    };
    for (const auto &c : cases) {
        const uint64_t got = tuning::check_interval(c.cost, c.most);
        EXPECT_EQ(got, c.want) << c.cost << " " << c.most;
        EXPECT_EQ(got & (got - 1), 0u);
    }
}

// Kicks grow with the stalled phases (in cycles of 16) and never pass their
// largest size.
TEST(TabuRules, KickSizesGrowAndStayCapped) {
    for (uint32_t n : {3u, 40u, 1000u, 100000u}) {
        for (const tuning::KickSize k : {tuning::qubo_kicks(n), tuning::hubo_kicks(n)}) {
            EXPECT_GE(k.base, 2u);
            EXPECT_GT(k.most, k.base);
            uint64_t last = 0;
            for (uint64_t stale = 0; stale < 16; ++stale) {
                const uint64_t f = k.flips(false, stale);
                EXPECT_GE(f, last);
                EXPECT_LE(f, k.most);
                EXPECT_LE(k.flips(true, stale), k.most);
                last = f;
            }
            EXPECT_EQ(k.flips(false, 16), k.flips(false, 0));
        }
    }
}

// A phase stalls after exactly `stall` moves without a better point; a new
// best resets the stalled phases; a kick that lands below the best becomes
// the best at the next move below it only where the phase rule says so.
TEST(TabuRules, PhaseBookCountsStallsAndBests) {
    using Book = ez::PhaseBook<int64_t, true>;
    Book b;
    b.start(10, 0);
    for (uint64_t m = 1; m < 5; ++m) {
        const auto s = b.after(12, m, 5);
        EXPECT_FALSE(s.stalled || s.better || s.new_best) << m;
    }
    EXPECT_TRUE(b.after(11, 5, 5).stalled);
    b.stale = 3;
    const auto s = b.after(9, 6, 5);
    EXPECT_TRUE(s.better && s.new_best && !s.stalled);
    EXPECT_EQ(b.best, 9);
    EXPECT_EQ(b.stale, 0u);
    EXPECT_FALSE(b.after(9, 7, 5).better); // equal is no improvement

    // A kick lands at 5, below the best 9; the next move reaches 7: a
    // better point than the best, not than the phase.
    ez::PhaseBook<int64_t, true> in_phase;
    ez::PhaseBook<int64_t, false> at_once;
    in_phase.start(9, 0);
    at_once.start(9, 0);
    in_phase.new_phase(5, 1);
    at_once.new_phase(5, 1);
    const auto p = in_phase.after(7, 2, 100);
    const auto q = at_once.after(7, 2, 100);
    EXPECT_FALSE(p.new_best || p.better);
    EXPECT_EQ(in_phase.best, 9);
    EXPECT_TRUE(q.new_best && !q.better);
    EXPECT_EQ(at_once.best, 7);
}

} // namespace
