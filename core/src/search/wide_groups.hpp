// The groups of the generic walk's wide constraints (generic_deltas.hpp).
//
// A constraint c adds pen_c(body_c + s) - pen_c(body_c) (its share) to the delta of a
// move that moves its body by s: the same amount for every member whose
// move has the same step s.  So the members of a wide constraint that are
// in no other wide one are grouped by their step (one group per distinct
// step, made when a member first has it and dropped when its last member
// leaves), and a change of the body reprices one share per group rather
// than every member; the walk's order (GroupOrder) adds a group's share to
// its members' own parts.  A group is numbered below the count of grouped
// variables, which bounds the groups alive at once (each has a member).
//
// Cost: a member changing its step costs O(log g + g) for its
// constraint's g groups (a sorted list; g is small beside the members,
// about two per distinct coefficient of a linear body), a change of the
// body g penalties.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zolvo::core::easy {

template <class T> class WideGroups {
public:
    static constexpr uint32_t kNone = ~0u;

    // Room for `capacity` groups over `vars` variables and `cons`
    // constraints; the shares stay where they are from here on (the
    // walk's orders read them in place).
    WideGroups(uint32_t capacity, uint32_t vars, uint32_t cons)
        : of_(vars, kNone), share_(capacity), step_(capacity), cons_(capacity, kNone), count_(capacity, 0),
          by_step_(cons) {
        free_.reserve(capacity);
        clear();
    }
    // No groups.
    void clear() {
        std::fill(of_.begin(), of_.end(), kNone);
        std::fill(count_.begin(), count_.end(), 0);
        free_.clear();
        for (uint32_t g = capacity(); g-- > 0;) // the lowest numbers first
            free_.push_back(g);
        for (auto &list : by_step_)
            list.clear();
        shifted_.clear();
    }

    // The group of variable v, kNone when it has none.
    uint32_t of(uint32_t v) const { return of_[v]; }
    const uint32_t *table() const { return of_.data(); }
    const T &share(uint32_t g) const { return share_[g]; }
    uint32_t constraint_of(uint32_t g) const { return cons_[g]; }
    const T *shares() const { return share_.data(); }
    uint32_t capacity() const { return static_cast<uint32_t>(share_.size()); }

    // Member u of wide constraint c moves its body by `step`: it joins the
    // group of that step, made with the share share_of(step) if new.
    template <class ShareOf> void place(uint32_t u, uint32_t c, const T &step, ShareOf &&share_of) {
        const uint32_t had = of_[u];
        if (had != kNone && step_[had] == step)
            return;
        if (had != kNone && --count_[had] == 0) {
            auto &list = by_step_[cons_[had]];
            list.erase(find(list, step_[had]));
            free_.push_back(had);
        }
        auto &list = by_step_[c];
        auto it = find(list, step);
        if (it == list.end() || !(it->first == step)) {
            const uint32_t g = free_.back();
            free_.pop_back();
            step_[g] = step;
            cons_[g] = c;
            share_[g] = share_of(step);
            shifted_.push_back(g);
            it = list.insert(it, {step, g});
        }
        of_[u] = it->second;
        ++count_[it->second];
    }

    // The body of wide constraint c changed: each of its groups' shares is
    // share_of(step) again.  Returns the shares priced.
    template <class ShareOf> uint32_t reshare(uint32_t c, ShareOf &&share_of) {
        for (const auto &[step, g] : by_step_[c]) {
            T s = share_of(step);
            if (!(s == share_[g])) {
                share_[g] = std::move(s);
                shifted_.push_back(g);
            }
        }
        return static_cast<uint32_t>(by_step_[c].size());
    }

    // Calls f(g) for every group made or repriced to a new share since the
    // last call (a group may come twice).
    template <class F> void take_shifted(F &&f) {
        for (uint32_t g : shifted_)
            f(g);
        shifted_.clear();
    }

    // Wide constraint c's groups as (step, group), by step.
    using List = std::vector<std::pair<T, uint32_t>>;
    const List &of_constraint(uint32_t c) const { return by_step_[c]; }
    // The first of the groups [begin, end) (by step) whose step is not below `step`.
    template <class It> static It first_from(It begin, It end, const T &step) {
        return std::lower_bound(begin, end, step,
                                [](const std::pair<T, uint32_t> &e, const T &s) { return e.first < s; });
    }

private:
    static typename List::iterator find(List &list, const T &step) {
        return first_from(list.begin(), list.end(), step);
    }

    std::vector<uint32_t> of_;            // per variable
    std::vector<T> share_, step_;         // per group
    std::vector<uint32_t> cons_, count_;  // per group: its constraint, its members
    std::vector<uint32_t> free_;          // group numbers not in use
    std::vector<List> by_step_;           // per constraint: its groups by step
    std::vector<uint32_t> shifted_;
};

} // namespace zolvo::core::easy
