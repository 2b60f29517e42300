// The rules every tabu walk shares: the stop-check interval, the kick sizes,
// the best/phase/stall bookkeeping and the tree order of moves; the pool of
// best points every search keeps, and its hash of integer values.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>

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
        for (const tuning::KickSize k : {tuning::qubo_kicks(n), tuning::hubo_kicks(n), tuning::generic_kicks(n)}) {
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

// What an order of moves should hold, kept beside it: the moves in it and
// their keys.
template <class Order> struct Mirror {
    Order &order;
    std::vector<uint8_t> in;
    std::vector<int64_t> key;
    // The tree order alone takes no `front` and no `start` (no walk takes
    // it as its order).
    static constexpr bool kTreeAlone = std::is_same_v<Order, ez::TreeOrder<int64_t>>;
    Mirror(Order &o, uint32_t n) : order(o), in(n, 0), key(n, 0) {}
    // op 0 inserts v, 1 removes it, 2 changes its key to g (when it applies).
    void apply(uint64_t op, uint32_t v, int64_t g) {
        if (op == 0 && !in[v]) {
            if constexpr (kTreeAlone)
                order.insert(v, g);
            else
                order.insert(v, g, false);
            in[v] = 1;
            key[v] = g;
        } else if (op == 1 && in[v]) {
            order.remove(v);
            in[v] = 0;
        } else if (op == 2 && in[v]) {
            if constexpr (kTreeAlone)
                order.update(v, g);
            else
                order.update(v, g, false);
            key[v] = g;
        }
    }
    uint32_t best() {
        if constexpr (kTreeAlone)
            return order.best();
        else
            return order.best(0);
    }
    // The order names a move of the lowest delta(u) of those it holds, or
    // n when it holds none.
    template <class Delta> void expect_lowest(Delta delta, int step) {
        const uint32_t n = static_cast<uint32_t>(in.size()), b = best();
        int64_t low = std::numeric_limits<int64_t>::max();
        for (uint32_t u = 0; u < n; ++u)
            if (in[u])
                low = std::min(low, delta(u));
        if (low == std::numeric_limits<int64_t>::max()) {
            ASSERT_EQ(b, n) << step;
        } else {
            ASSERT_LT(b, n) << step;
            ASSERT_TRUE(in[b] && delta(b) == low) << step;
        }
    }
};

// The tree order names a move of the lowest delta among those it holds,
// after any mix of insertions, removals and changes (several between two
// reads), and n when it holds none; equal deltas are taken in varying order.
TEST(TabuRules, TreeOrderNamesALowestMove) {
    for (uint32_t n : {1u, 2u, 3u, 7u, 64u, 100u}) {
        SCOPED_TRACE(n);
        ez::TreeOrder<int64_t> order(n);
        Mirror<ez::TreeOrder<int64_t>> mirror(order, n);
        zolvo::core::Rng r(n);
        for (int step = 0; step < 3000; ++step) {
            const uint32_t v = static_cast<uint32_t>(r.below(n));
            const int64_t g = static_cast<int64_t>(r.below(7)) - 3;
            mirror.apply(r.below(3), v, g);
            if (r.below(3) != 0)
                ASSERT_NO_FATAL_FAILURE(mirror.expect_lowest([&](uint32_t u) { return mirror.key[u]; }, step));
        }
        order.clear();
        EXPECT_EQ(order.best(), n);
        // All equal: the move taken varies as the taken one's delta is set
        // again (as a walk reprices the variable it moved).
        for (uint32_t u = 0; u < n; ++u)
            order.insert(u, 5);
        std::set<uint32_t> taken;
        for (int k = 0; k < 200; ++k) {
            const uint32_t b = order.best();
            taken.insert(b);
            order.update(b, 5);
        }
        EXPECT_GE(taken.size(), std::min<size_t>(n, 8));
    }
}

// The group order names a move of the lowest delta (its key plus its
// group's share) after any mix of insertions, removals, changes of keys,
// of a move's group (as a flip changes a member's step) and of groups'
// shares (several between two reads), and n when it holds none.
TEST(TabuRules, GroupOrderNamesALowestMove) {
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    for (uint32_t n : {1u, 5u, 64u, 100u}) {
        SCOPED_TRACE(n);
        const uint32_t groups = std::max<uint32_t>(1, n / 3);
        std::vector<uint32_t> group(n, kNone);
        std::vector<int64_t> share(groups, 0);
        ez::GroupOrder<int64_t> order(n, 0, false);
        order.attach(group.data(), share.data(), groups);
        Mirror<ez::GroupOrder<int64_t>> mirror(order, n);
        zolvo::core::Rng r(n + 7);
        auto some_group = [&] { return r.below(4) == 0 ? kNone : static_cast<uint32_t>(r.below(groups)); };
        for (int step = 0; step < 4000; ++step) {
            const uint32_t v = static_cast<uint32_t>(r.below(n));
            const int64_t g = static_cast<int64_t>(r.below(9)) - 4;
            const uint64_t op = r.below(5);
            if (op >= 3) {
                const uint32_t k = static_cast<uint32_t>(r.below(groups));
                share[k] = static_cast<int64_t>(r.below(11)) - 5;
                order.share_changed(k);
            } else {
                // a move's group changes only as it enters the order or its key changes
                if ((op == 0 && !mirror.in[v]) || (op == 2 && r.below(2) == 0))
                    group[v] = some_group();
                mirror.apply(op, v, g);
            }
            auto delta = [&](uint32_t u) { return mirror.key[u] + (group[u] == kNone ? 0 : share[group[u]]); };
            if (r.below(3) != 0)
                ASSERT_NO_FATAL_FAILURE(mirror.expect_lowest(delta, step));
        }
        order.clear();
        EXPECT_EQ(order.best(0), n);
    }
}

// Without groups the group order is the tree order, ties included: the
// walks of models without a wide constraint keep their results.
TEST(TabuRules, GroupOrderWithoutGroupsIsTheTree) {
    const uint32_t n = 50;
    const std::vector<uint32_t> group(n, std::numeric_limits<uint32_t>::max());
    const std::vector<int64_t> share;
    ez::TreeOrder<int64_t> tree(n);
    ez::GroupOrder<int64_t> grouped(n, 0, false);
    grouped.attach(group.data(), share.data(), 0);
    Mirror<ez::TreeOrder<int64_t>> a(tree, n);
    Mirror<ez::GroupOrder<int64_t>> b(grouped, n);
    zolvo::core::Rng r(3);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t v = static_cast<uint32_t>(r.below(n));
        const int64_t g = static_cast<int64_t>(r.below(3)); // many ties
        const uint64_t op = !a.in[v] ? 0 : r.below(4) == 0 ? 1 : 2;
        a.apply(op, v, g);
        b.apply(op, v, g);
        ASSERT_EQ(grouped.best(0), tree.best()) << step;
    }
}

// Integer values that one double cannot tell apart hash apart in every
// kernel type (a pool that took them for one point dropped the better of
// them: a search met its target and returned the point next to it); one
// value reached two ways hashes once.
template <class T> void expect_hashes_apart(const std::vector<std::pair<T, T>> &pairs) {
    for (const auto &[a, b] : pairs) {
        EXPECT_NE(ez::hash_ints(7, std::vector<T>{a}), ez::hash_ints(7, std::vector<T>{b}));
        EXPECT_EQ(ez::hash_ints(7, std::vector<T>{a}), ez::hash_ints(7, std::vector<T>{T(T(a + T(1)) - T(1))}));
    }
}

TEST(SearchPool, IntegerHashesAreExact) {
    const int64_t p62 = int64_t(1) << 62;
    expect_hashes_apart<int64_t>({{p62, p62 + 1}, {-p62, -p62 - 1}, {0, 1}});
    const __int128 p63 = __int128(1) << 63, p100 = __int128(1) << 100;
    expect_hashes_apart<__int128>({{p63, p63 - 1}, {p100, p100 + 1}, {-p63, p63}, {-1, (__int128(1) << 64) - 1}});
    using big = zolvo::core::big_t;
    const big p200 = big(1) << 200;
    expect_hashes_apart<big>({{p200, p200 + 1}, {-p200, p200}, {big(p63), big(p63 - 1)}, {big(0), big(1)}});
}

// A better point is kept whatever its hash: only an equal energy with an
// equal hash is a point the pool already holds.
TEST(SearchPool, KeepsABetterPointWhoseHashIsHeld) {
    for (size_t cap : {size_t(1), size_t(3)}) {
        SCOPED_TRACE(cap);
        ez::ElitePool<int64_t> pool(cap);
        pool.offer(-5, 42, {0}, {}, 0.0);
        pool.offer(-6, 42, {1}, {}, 0.0);
        ASSERT_FALSE(pool.empty());
        EXPECT_EQ(pool.best().energy, -6);
        EXPECT_EQ(pool.best().bits, std::vector<uint8_t>{1});
        pool.offer(-6, 42, {1}, {}, 0.0); // the same point again
        EXPECT_EQ(pool.items().size(), std::min<size_t>(cap, 2));
        ez::ElitePool<int64_t> merged(cap);
        merged.offer(-5, 42, {0}, {}, 0.0);
        merged.merge(pool);
        EXPECT_EQ(merged.best().energy, -6);
    }
}

} // namespace
