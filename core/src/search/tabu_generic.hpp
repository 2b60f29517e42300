// The tabu walk of EasySolver after the general annealer, on models with
// integer variables or native constraints: the walk of tabu_engine.hpp over
// the model's variables, each one's move being its flip (binary) or its
// best step of ±1 or jump (integer; the jumps of jump_candidates), every
// move's delta kept current by GenericDeltas as moves are made.
// The moves sit in buckets (a MoveOrder) when the deltas are int64 and
// bounded as the QUBO walk's buckets need and no member is grouped (a
// bucket holds whole deltas; a wide constraint groups only its binary
// members that are in no other wide one, so one whose members are all
// integers or all in other wide constraints too groups none), otherwise in
// a GroupOrder of the search's arithmetic (a tree over the moves and over
// the groups of the wide constraints' members, which share their
// constraint's part of the delta, its share).
//
// Cost: a move costs what GenericDeltas says (its variable's terms, the
// repricing of the variables whose moves it changed and of the groups of
// a wide constraint whose body it changed) plus O(1) (buckets) or
// O(log n) (tree) per changed move or group in the order; memory O(model).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "search/generic_deltas.hpp"
#include "search/tabu_engine.hpp"
#include "search/wide_pairs.hpp"

namespace zolvo::core::easy {

// The shape of the generic walks of a model (nv: its movable variables):
// the tenure of the other walks, a stall of max(200, 2 nv) moves, kicks of
// 2 + nv/50 moves and more (tuning::generic_kicks), buckets when T is int64,
// the bound of the deltas allows them and no member is grouped (a bucket
// holds whole deltas).
template <class T> TabuShape generic_shape(const GenericLinks &l) {
    const uint32_t nv = static_cast<uint32_t>(l.movable.size());
    TabuShape sh;
    if (std::is_same_v<T, int64_t> && l.grouped == 0 && l.delta_bound <= double(tuning::kBucketSpanMost)) {
        sh.delta_span = static_cast<int64_t>(std::ceil(l.delta_bound));
        // A dense model is not scanned here (the other order is the tree):
        // only the size of the buckets counts.
        sh.buckets = tuning::bucket_span_fits(sh.delta_span, nv);
    }
    sh.move_cost = l.move_cost;
    sh.tenure = tuning::tenure(nv);
    sh.stall = tuning::generic_stall(nv);
    sh.kicks = tuning::generic_kicks(nv);
    sh.check_most = tuning::kGenericCheckMost;
    return sh;
}

// One thread's tabu walk on a model of the generic form; Order: GroupOrder<T>
// (the wide constraints' members grouped), or MoveOrder (int64 only) for a
// shape with buckets.  The engine's delta of a grouped move is its own part,
// delta_of adds its group's share.
template <class T, class Order = GroupOrder<T>>
class GenericTabu : public FlipTabu<GenericTabu<T, Order>, T, Order> {
    using Base = FlipTabu<GenericTabu<T, Order>, T, Order>;

public:
    GenericTabu(const Context &cx, const GenericForm<T> &f, const GenericLinks &l, const TabuShape &sh)
        : Base(cx, static_cast<uint32_t>(l.movable.size()), sh), form_(f), links_(l), deltas_(f, l, Order::kGrouped),
          group_(l.movable.size(), kNone32), pairs_(l) {
        static_assert(Order::kTree || std::is_same_v<T, int64_t>, "buckets hold int64 deltas");
        if constexpr (Order::kGrouped)
            this->attach_groups(group_.data(), deltas_.groups().shares(), l.grouped);
    }

    static constexpr bool kPairs = Order::kGrouped;

    // The delta of move i (and for the tests: the kept deltas and the
    // state they price, the kept pairs).
    T delta_of(uint32_t i) const {
        return group_[i] == kNone32 ? this->delta_[i] : T(this->delta_[i] + deltas_.groups().share(group_[i]));
    }
    const GenericDeltas<T> &deltas() const { return deltas_; }
    const WidePairs<T> &pairs() const { return pairs_; }
    // For the tests: the pairs weighed as the next uphill pick weighs them.
    void weigh_pairs_for_test() { weigh_pairs(); }

private:
    friend Base;
    static constexpr bool kCoinOnScan = false;
    static constexpr bool kKickFreesTabu = true;

    T load_deltas() {
        deltas_.load(this->point_, this->ints_);
        for (uint32_t i = 0; i < this->var_count_; ++i) {
            this->delta_[i] = deltas_.own(links_.movable[i]);
            group_[i] = deltas_.group(links_.movable[i]);
        }
        pairs_.reset();
        return deltas_.st.energy;
    }
    // Every variable whose move changed passes its new delta on (its new
    // group too), every group whose share changed tells the orders.
    auto on_changed() {
        return [this](uint32_t v) {
            const uint32_t i = links_.index_of[v];
            if (i == GenericLinks::kNoIndex)
                return;
            const uint32_t g = deltas_.group(v);
            if (g == group_[i]) {
                this->set_delta(i, deltas_.own(v));
            } else {
                group_[i] = g;
                this->regroup(i, deltas_.own(v));
            }
        };
    }
    auto on_shifted() {
        return [this](uint32_t g) {
            if constexpr (Order::kGrouped)
                this->share_changed(g);
        };
    }
    // Integer variable j to value `to`, a move of delta d.
    void set_int(uint32_t j, const T &to, const T &d) {
        deltas_.set_int(j, to, d, on_changed(), on_shifted());
        pairs_after_move();
        this->ints_[j] = to;
    }
    // The kept pairs learn which bodies and members the move changed.
    void pairs_after_move() {
        if (deltas_.grouping())
            pairs_.after_move(deltas_);
    }
    T take(uint32_t i) {
        const uint32_t v = links_.movable[i];
        const T g = delta_of(i);
        if (v < links_.bin_count) {
            deltas_.flip(v, on_changed(), on_shifted());
            pairs_after_move();
            this->point_[v] ^= 1;
            this->hash_ ^= this->cx_.zob->key[v];
        } else {
            const T to = deltas_.to(v - links_.bin_count);
            set_int(v - links_.bin_count, to, g);
        }
        return g;
    }
    // A kick's move: a flip, or an integer's random step (sometimes a jump).
    T take_random(uint32_t i, Rng &rng) {
        const uint32_t v = links_.movable[i];
        if (v < links_.bin_count)
            return take(i);
        const uint32_t j = v - links_.bin_count;
        const T to = int_step(form_, j, deltas_.st.iv[j], rng);
        const T g = deltas_.st.int_delta(j, to);
        set_int(j, to, g);
        return g;
    }
    uint64_t evaluated(uint64_t) { return deltas_.take_evaluated() + pairs_.take_weighed(); }

    // Members of a wide constraint are often worth moving only two at a
    // time: a knapsack full to its capacity takes an item out (uphill) to
    // put a better one in, and the single moves, priced one at a time,
    // would take out the item of least value rather than the one that
    // makes room for the best.  So when the best single move i is uphill,
    // the best pair of one wide constraint's members of steps of opposite
    // signs (each its group's first allowed member) is taken instead when
    // the sum of their own parts and the constraint's share of both steps
    // is lower; that sum is the pair's delta when the two share no term
    // but the constraint's.  The moves are made one at a time, the one of
    // lower delta first, so every delta taken is exact.
    //
    // Each wide constraint keeps its best pair (WidePairs), weighed again
    // after the moves that may have changed it, and the best of them is
    // found in O(log K) for K wide constraints.
    uint32_t pair_instead(uint32_t i, uint32_t &follow) {
        if (!deltas_.grouping()) // pairs are of groups
            return i;
        weigh_pairs();
        typename WidePairs<T>::Pair best;
        if (!pairs_.best(best) || !(best.delta < delta_of(i)))
            return i;
        uint32_t a = best.first, b = best.second;
        if (delta_of(b) < delta_of(a))
            std::swap(a, b);
        follow = b;
        return a;
    }

    void weigh_pairs() { pairs_.weigh_dirty(deltas_, this->allowed(), this->delta_); }

    const GenericForm<T> &form_;
    const GenericLinks &links_;
    GenericDeltas<T> deltas_;
    // Per move its group as the orders know it (binary variables are the
    // first moves, so move i's group is variable i's; integers have none).
    std::vector<uint32_t> group_;
    WidePairs<T> pairs_;
};

// Moves of the walk after the anneal of round r: 20 per variable, doubling
// each round up to 16 times that, but not beyond about 5·10^7 units of work
// (the links' estimate of a move's term visits, repricings and pairs
// weighed; a tenth of a second or so), and at least 1000.  Longer walks found lower energies at
// equal time (a knapsack and an assignment model); short first rounds and
// the cap keep small time limits and the default stop (rounds without
// improvement) quick.  The cap bounds the moves below the 20 per variable
// too: a round is bounded by its work.
inline uint64_t walk_budget(const GenericLinks &l, unsigned round) {
    const uint64_t base = std::max<uint64_t>(tuning::kWalkMoves, tuning::kWalkMovesPerVar * (uint64_t(l.bin_count) + l.int_count));
    const uint64_t cap = static_cast<uint64_t>(tuning::kWalkWork / std::max(1.0, l.move_cost));
    return std::max(tuning::kWalkMoves, std::min(base << std::min(round, tuning::kWalkDoublings), cap));
}

} // namespace zolvo::core::easy
