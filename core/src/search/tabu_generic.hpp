// The tabu walk of EasySolver after the general annealer, on models with
// integer variables or native constraints: the walk of tabu_engine.hpp over
// the model's variables, each one's move being its flip (binary) or its
// best step of ±1 or jump (integer; the jumps of jump_candidates), every
// move's energy change kept current by GenericDeltas as moves are made.
// The moves sit in buckets (a MoveOrder) when the changes are int64 and
// bounded as the QUBO walk's buckets need and no constraint is wide,
// otherwise in a GroupOrder of the search's arithmetic (a tree over the
// moves and over the groups of the wide constraints' members, which share
// their constraint's part of the change).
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

namespace zolvo::core::easy {

// The shape of the generic walks of a model (nv: its movable variables):
// the tenure of the other walks, a stall of max(200, 2 nv) moves, kicks of
// 2 + nv/50 moves and more (tuning::generic_kicks), buckets when T is int64,
// the bound of the changes allows them and no member is grouped (a bucket
// holds whole changes).
template <class T> TabuShape generic_shape(const GenericLinks &l) {
    const uint32_t nv = static_cast<uint32_t>(l.movable.size());
    TabuShape sh;
    if (std::is_same_v<T, int64_t> && l.grouped == 0 && l.gain_bound <= double(tuning::kBucketSpanMost)) {
        sh.gain_span = static_cast<int64_t>(std::ceil(l.gain_bound));
        // A dense model is not scanned here (the other order is the tree):
        // only the size of the buckets counts.
        sh.buckets = tuning::bucket_span_fits(sh.gain_span, nv);
    }
    sh.move_cost = l.move_cost;
    sh.tenure = tuning::tenure(nv);
    sh.stall = tuning::generic_stall(nv);
    sh.kicks = tuning::generic_kicks(nv);
    sh.check_most = tuning::kGenericCheckMost;
    return sh;
}

// The best pair of every wide constraint a generic walk keeps
// (GenericTabu::pair_instead), numbered as GenericLinks::wide_list: its two
// moves and its change, a tree over them by change, and the constraints
// touched since their pairs were last weighed (each listed once).
template <class T> struct WidePairs {
    explicit WidePairs(const GenericLinks &l)
        : order(static_cast<uint32_t>(l.wide_list.size()), 0, false), first(l.wide_list.size()),
          second(l.wide_list.size()), change(l.wide_list.size()), index(l.wide.size(), kNone32),
          listed(l.wide_list.size(), 0) {
        for (uint32_t w = 0; w < l.wide_list.size(); ++w)
            index[l.wide_list[w]] = w;
    }
    uint32_t size() const { return static_cast<uint32_t>(first.size()); }
    // Wide constraint c is to be weighed again.
    void touch(uint32_t c) {
        const uint32_t w = index[c];
        if (!listed[w]) {
            listed[w] = 1;
            touched.push_back(w);
        }
    }
    // No pair kept: every constraint to be weighed.
    void reset() {
        order.clear();
        clear_touched();
        for (uint32_t w = 0; w < size(); ++w) {
            listed[w] = 1;
            touched.push_back(w);
        }
    }
    void clear_touched() {
        for (uint32_t w : touched)
            listed[w] = 0;
        touched.clear();
    }

    TreeOrder<T> order;                  // the constraints with a pair, by its change
    std::vector<uint32_t> first, second; // per wide constraint: its pair's moves
    std::vector<T> change;               // and the pair's change
    std::vector<uint32_t> index;         // per constraint: its number here (kNone32: narrow)
    std::vector<uint8_t> listed;
    std::vector<uint32_t> touched;
    uint64_t weighed = 0; // pairs weighed since the last count
};

// One thread's tabu walk on a model of the generic form; Order: GroupOrder<T>
// (the wide constraints' members grouped), or MoveOrder (int64 only) for a
// shape with buckets.  The engine's gain of a grouped move is its own part,
// gain_of adds its group's share.
template <class T, class Order = GroupOrder<T>>
class GenericTabu : public FlipTabu<GenericTabu<T, Order>, T, Order> {
    using Base = FlipTabu<GenericTabu<T, Order>, T, Order>;

public:
    GenericTabu(const Context &cx, const GenericForm<T> &f, const GenericLinks &l, const TabuShape &sh)
        : Base(cx, static_cast<uint32_t>(l.movable.size()), sh), f_(f), l_(l), d_(f, l, Order::kGrouped),
          group_(l.movable.size(), kNone32), pairs_(l) {
        static_assert(Order::kTree || std::is_same_v<T, int64_t>, "buckets hold int64 gains");
        if constexpr (Order::kGrouped)
            this->attach_groups(group_.data(), d_.groups().shares(), l.grouped);
    }

    static constexpr bool kPairs = Order::kGrouped;

    // The change of move i (and for the tests: the kept changes and the
    // state they price).
    T gain_of(uint32_t i) const {
        return group_[i] == kNone32 ? this->gain_[i] : T(this->gain_[i] + d_.groups().share(group_[i]));
    }
    const GenericDeltas<T> &deltas() const { return d_; }

private:
    friend Base;
    static constexpr bool kCoinOnScan = false;
    static constexpr bool kKickFreesTabu = true;

    T load_gains() {
        d_.load(this->x_, this->ints_);
        for (uint32_t i = 0; i < this->n_; ++i) {
            this->gain_[i] = d_.local(l_.movable[i]);
            group_[i] = d_.group(l_.movable[i]);
        }
        pairs_.reset();
        return d_.st.energy;
    }
    // Every variable whose move changed passes its new price on (its new
    // group too), every group whose share changed tells the orders.
    auto regain() {
        return [this](uint32_t v) {
            const uint32_t i = l_.index_of[v];
            if (i == GenericLinks::kNoIndex)
                return;
            if (d_.grouping())
                touch_pairs_of(v);
            const uint32_t g = d_.group(v);
            if (g == group_[i]) {
                this->set_gain(i, d_.local(v));
            } else {
                group_[i] = g;
                this->regroup(i, d_.local(v));
            }
        };
    }
    auto reshare() {
        return [this](uint32_t g) {
            if constexpr (Order::kGrouped) {
                this->offset_changed(g);
                pairs_.touch(d_.groups().constraint_of(g));
            }
        };
    }
    // Integer variable j to value `to`, a change of the energy by d.
    void set_int(uint32_t j, const T &to, const T &d) {
        d_.set_int(j, to, d, regain(), reshare());
        this->ints_[j] = to;
    }
    T take(uint32_t i) {
        const uint32_t v = l_.movable[i];
        const T g = gain_of(i);
        if (v < l_.n) {
            d_.flip(v, regain(), reshare());
            this->x_[v] ^= 1;
            this->hash_ ^= this->cx_.zob->key[v];
        } else {
            const T to = d_.to(v - l_.n);
            set_int(v - l_.n, to, g);
        }
        return g;
    }
    // A kick's move: a flip, or an integer's random step (sometimes a jump).
    T take_random(uint32_t i, Rng &rng) {
        const uint32_t v = l_.movable[i];
        if (v < l_.n)
            return take(i);
        const uint32_t j = v - l_.n;
        const T to = int_step(f_, j, d_.st.iv[j], rng);
        const T g = d_.st.int_delta(j, to);
        set_int(j, to, g);
        return g;
    }
    uint64_t evaluated(uint64_t) { return d_.take_evaluated() + std::exchange(pairs_.weighed, 0); }

    // Members of a wide constraint are often worth moving only two at a
    // time: a knapsack full to its capacity takes an item out (uphill) to
    // put a better one in, and the single moves, priced one at a time,
    // would take out the item of least value rather than the one that
    // makes room for the best.  So when the best single move i is uphill,
    // the best pair of one wide constraint's members of steps of opposite
    // signs (each its group's first allowed member) is taken instead when
    // the sum of their own parts and the constraint's share of both steps
    // is lower; that sum is the pair's change when the two share no term
    // but the constraint's.  The moves are made one at a time, the one of
    // lower change first, so every change is exact.
    //
    // Each wide constraint keeps its best pair, weighed again only when the
    // constraint was touched since (its body, so its shares, or a member's
    // own part or step changed: both members of a kept pair are then still
    // allowed and its change exact), and a tree over the constraints holds
    // them by change.  So an uphill pick weighs the pairs of the constraints
    // the moves since the last one touched (what the links charge each
    // member's move) and the tree finds the best in O(log K) for K wide
    // constraints.  A member let go by the tenure joins the pairs weighed
    // when its constraint is next touched.
    uint32_t pair_instead(uint32_t i, uint32_t &follow) {
        if (!d_.grouping()) // pairs are of groups
            return i;
        for (const uint32_t w : pairs_.touched)
            weigh_pairs(w);
        pairs_.clear_touched();
        const uint32_t w = pairs_.order.best(0);
        if (w == pairs_.size() || !(pairs_.change[w] < gain_of(i)))
            return i;
        uint32_t a = pairs_.first[w], b = pairs_.second[w];
        if (gain_of(b) < gain_of(a))
            std::swap(a, b);
        follow = b;
        return a;
    }
    // The best pair of wide constraint number w into the tree (out of it
    // when there is none, or too many to weigh).
    void weigh_pairs(uint32_t w) {
        const uint32_t c = l_.wide_list[w];
        const auto &list = d_.groups().of_constraint(c);
        const auto zero = WideGroups<T>::first_from(list.begin(), list.end(), T(0));
        auto up = zero;
        if (up != list.end() && up->first == T(0))
            ++up;
        uint32_t a = kNone32, b = kNone32;
        T best{};
        if (double(zero - list.begin()) * double(list.end() - up) <= tuning::kPairsMost)
            for (auto g = list.begin(); g != zero; ++g) {
                const uint32_t m = this->allowed().first(g->second);
                if (m == kNone32)
                    continue;
                for (auto h = up; h != list.end(); ++h) {
                    const uint32_t k = this->allowed().first(h->second);
                    if (k == kNone32)
                        continue;
                    ++pairs_.weighed;
                    const T change = this->gain_[m] + this->gain_[k] + d_.share(c, g->first + h->first);
                    if (a == kNone32 || change < best) {
                        best = change;
                        a = m;
                        b = k;
                    }
                }
            }
        if (a == kNone32) {
            pairs_.order.remove(w);
            return;
        }
        pairs_.first[w] = a;
        pairs_.second[w] = b;
        pairs_.change[w] = best;
        pairs_.order.insert(w, best, false);
    }
    // Variable v's move or part changed: its wide constraint's pairs are to
    // be weighed again.
    void touch_pairs_of(uint32_t v) {
        if (v < l_.n && l_.wide_slot[v] != GenericLinks::kNoIndex)
            pairs_.touch(l_.slot_cons[l_.wide_slot[v]]);
    }

    const GenericForm<T> &f_;
    const GenericLinks &l_;
    GenericDeltas<T> d_;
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
    const uint64_t base = std::max<uint64_t>(tuning::kWalkMoves, tuning::kWalkMovesPerVar * (uint64_t(l.n) + l.m));
    const uint64_t cap = static_cast<uint64_t>(tuning::kWalkWork / std::max(1.0, l.move_cost));
    return std::max(tuning::kWalkMoves, std::min(base << std::min(round, tuning::kWalkDoublings), cap));
}

} // namespace zolvo::core::easy
