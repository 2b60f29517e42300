// The best pair of moves of every wide constraint that the generic walk
// keeps (tabu_generic.hpp, GenericTabu::pair_instead).
//
// A pair is two grouped members of one wide constraint whose steps have
// opposite signs, each its group's first allowed member; its delta is the
// sum of their own parts (GenericDeltas::own) and the constraint's share of
// both steps together, pen(body + s1 + s2) - pen(body).  That share depends
// on the body and on the steps only, and it can change when no single
// share does (an allowed list with gaps, {3, 5, 6, 7} of weight 1, with
// steps -1 and +2: as the body goes 5 -> 3 both single shares stay, 1 and
// 0, and the pair's goes 0 -> 1).
// So a constraint's pairs are weighed again after every move that moved its
// body or changed one of its grouped members (its own part or its step, so
// its group; a member that moves becomes tabu): a kept pair's members are
// still allowed and its delta is the one weighed from the point as it is.
// A member let go by the tenure joins the pairs at the next weighing.
//
// Cost: marking is O(1) per moved body and per changed member (what the
// move already visits); weighing a constraint's pairs costs the product of
// its groups of either sign (none beyond tuning::kPairsMost); the best pair
// over K wide constraints O(log K) (a TreeOrder).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "search/generic_deltas.hpp"
#include "search/search_tuning.hpp"
#include "search/tabu_order.hpp"

namespace zolvo::core::easy {

template <class T> class WidePairs {
public:
    // A kept pair: its two moves and its delta.
    struct Pair {
        uint32_t first = kNone32, second = kNone32;
        T delta{};
    };

    // The wide constraints of l, numbered as l.wide_list.
    explicit WidePairs(const GenericLinks &l)
        : links_(l), order_(static_cast<uint32_t>(l.wide_list.size())), pair_(l.wide_list.size()),
          number_(l.wide.size(), kNone32), dirty_(l.wide_list.size(), 0) {
        for (uint32_t w = 0; w < l.wide_list.size(); ++w)
            number_[l.wide_list[w]] = w;
    }

    // No pair kept: every constraint's pairs to be weighed.
    void reset() {
        order_.clear();
        clean();
        for (uint32_t w = 0; w < size(); ++w)
            mark_dirty_number(w);
    }

    // After a move of d: the wide constraints whose body moved and those
    // of the members whose own part or group changed are to be weighed
    // again.
    void after_move(const GenericDeltas<T> &d) {
        for (const uint32_t v : d.changed())
            if (v < links_.bin_count && links_.wide_slot[v] != GenericLinks::kNoIndex)
                mark_dirty(links_.slot_cons[links_.wide_slot[v]]);
        for (const uint32_t c : d.moved_bodies())
            if (links_.wide[c])
                mark_dirty(c);
    }

    // Weighs the pairs of every constraint marked since the last call:
    // `allowed` (the walk's order of allowed moves) names each group's
    // first allowed member, own[i] is move i's own part.
    template <class Allowed>
    void weigh_dirty(const GenericDeltas<T> &d, const Allowed &allowed, const std::vector<T> &own) {
        for (const uint32_t w : dirty_list_)
            weigh(w, d, allowed, own);
        clean();
    }

    // The kept pair of lowest delta; false when none is kept.
    bool best(Pair &out) {
        const uint32_t w = order_.best();
        if (w == size())
            return false;
        out = pair_[w];
        return true;
    }

    // Pairs weighed since the last call (the run information's count).
    uint64_t take_weighed() { return std::exchange(weighed_, 0); }

    // For the tests: wide constraint number w's kept pair, when it has
    // one and is not marked to be weighed again.
    bool kept(uint32_t w, Pair &out) const {
        if (dirty_[w] || pair_[w].first == kNone32)
            return false;
        out = pair_[w];
        return true;
    }
    uint32_t size() const { return static_cast<uint32_t>(pair_.size()); }

private:
    void mark_dirty(uint32_t c) { mark_dirty_number(number_[c]); }
    void mark_dirty_number(uint32_t w) {
        if (!dirty_[w]) {
            dirty_[w] = 1;
            dirty_list_.push_back(w);
        }
    }
    void clean() {
        for (const uint32_t w : dirty_list_)
            dirty_[w] = 0;
        dirty_list_.clear();
    }

    // The best pair of wide constraint number w into the tree (out of it
    // when there is none, or too many to weigh).
    template <class Allowed>
    void weigh(uint32_t w, const GenericDeltas<T> &d, const Allowed &allowed, const std::vector<T> &own) {
        const uint32_t c = links_.wide_list[w];
        const auto &list = d.groups().of_constraint(c);
        const auto zero = WideGroups<T>::first_from(list.begin(), list.end(), T(0));
        auto up = zero;
        if (up != list.end() && up->first == T(0))
            ++up;
        Pair best;
        if (double(zero - list.begin()) * double(list.end() - up) <= tuning::kPairsMost)
            for (auto g = list.begin(); g != zero; ++g) {
                const uint32_t m = allowed.first(g->second);
                if (m == kNone32)
                    continue;
                for (auto h = up; h != list.end(); ++h) {
                    const uint32_t k = allowed.first(h->second);
                    if (k == kNone32)
                        continue;
                    ++weighed_;
                    const T delta = own[m] + own[k] + d.share(c, g->first + h->first);
                    if (best.first == kNone32 || delta < best.delta)
                        best = {m, k, delta};
                }
            }
        pair_[w] = best;
        if (best.first == kNone32)
            order_.remove(w);
        else
            order_.insert(w, best.delta);
    }

    const GenericLinks &links_;
    TreeOrder<T> order_;            // the constraints with a pair, by its delta
    std::vector<Pair> pair_;        // per wide constraint (first kNone32: none)
    std::vector<uint32_t> number_;  // per constraint: its number here (kNone32: narrow)
    std::vector<uint8_t> dirty_;    // per wide constraint: to be weighed again
    std::vector<uint32_t> dirty_list_;
    uint64_t weighed_ = 0;
};

} // namespace zolvo::core::easy
