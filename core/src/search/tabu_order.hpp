// The orders of a tabu walk's moves by delta (tabu_engine.hpp): MoveOrder for
// int64 deltas (buckets, or a scanned key array), GroupOrder for deltas of any
// arithmetic of which groups of moves share a part.  Each keeps either the
// allowed or the tabu moves of one walk.  What they are built from lives
// here too: TieTags (ties taken in a random order) and TreeOrder, the
// tournament tree under GroupOrder (also the generic walk's tree of wide
// constraints by their best pairs).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zolvo::core::easy {

// The lowest of n values (vectorised where the CPU allows).
int64_t min_of(const int64_t *__restrict a, uint32_t n);

// An index with a[i] == v, searched from `start` round the array (so ties
// are broken at a random place).
inline uint32_t find_from(const int64_t *a, uint32_t n, int64_t v, uint32_t start) {
    for (uint32_t i = start; i < n; ++i)
        if (a[i] == v)
            return i;
    for (uint32_t i = 0; i < start; ++i)
        if (a[i] == v)
            return i;
    return n;
}

// The allowed (not tabu) moves ordered by delta.  With small integer deltas
// (sparse models with small weights, Max-Cut graphs) they sit in buckets,
// one circular list per delta value, so updating a neighbour and taking the
// best move cost O(1) (amortised); otherwise a key array with the delta of
// each allowed move and the largest int64 for tabu ones is scanned.
class MoveOrder {
public:
    static constexpr int64_t kTabu = std::numeric_limits<int64_t>::max();
    static constexpr bool kTree = false;
    static constexpr bool kGrouped = false;

    // delta_span: no delta is ever outside [-delta_span, delta_span].
    MoveOrder(uint32_t n, int64_t delta_span, bool buckets) : move_count_(n), buckets_(buckets) {
        if (buckets_) {
            span_ = delta_span;
            const size_t nb = static_cast<size_t>(2 * delta_span + 1);
            nxt_.resize(n + nb);
            prv_.resize(n + nb);
            clear();
        } else {
            key_.assign(n, kTabu);
        }
    }
    bool bucketed() const { return buckets_; }
    void clear() {
        if (buckets_) {
            for (size_t s = move_count_; s < nxt_.size(); ++s)
                nxt_[s] = prv_[s] = static_cast<uint32_t>(s);
            min_b_ = nxt_.size();
        } else {
            std::fill(key_.begin(), key_.end(), kTabu);
        }
    }
    // `front` picks the end of the bucket, so ties are taken in a random order.
    void insert(uint32_t v, int64_t g, bool front) {
        if (!buckets_) {
            key_[v] = g;
            return;
        }
        const uint32_t s = sentinel(g);
        const uint32_t a = front ? s : prv_[s], b = nxt_[a];
        nxt_[a] = v;
        prv_[v] = a;
        nxt_[v] = b;
        prv_[b] = v;
        if (s < min_b_)
            min_b_ = s;
    }
    void remove(uint32_t v) {
        if (!buckets_) {
            key_[v] = kTabu;
            return;
        }
        nxt_[prv_[v]] = nxt_[v];
        prv_[nxt_[v]] = prv_[v];
    }
    void update(uint32_t v, int64_t g, bool front) {
        if (!buckets_) {
            key_[v] = g;
            return;
        }
        remove(v);
        insert(v, g, front);
    }
    // The allowed move of lowest delta, or n when every move is tabu.
    uint32_t best(uint32_t start) {
        if (!buckets_) {
            const int64_t m = min_of(key_.data(), move_count_);
            return m == kTabu ? move_count_ : find_from(key_.data(), move_count_, m, start);
        }
        while (min_b_ < nxt_.size() && nxt_[min_b_] == min_b_)
            ++min_b_;
        return min_b_ < nxt_.size() ? nxt_[min_b_] : move_count_;
    }

private:
    uint32_t sentinel(int64_t g) const { return move_count_ + static_cast<uint32_t>(g + span_); }
    uint32_t move_count_;
    bool buckets_;
    int64_t span_ = 0;
    std::vector<uint32_t> nxt_, prv_; // variables 0..n-1, then one sentinel per delta value
    size_t min_b_ = 0;
    std::vector<int64_t> key_;
};

// No move / not on the tabu list.
inline constexpr uint32_t kNone32 = std::numeric_limits<uint32_t>::max();

// Equal deltas told apart by a tag drawn at each change, so ties are taken
// in a random order (TreeOrder, GroupOrder's heaps).
class TieTags {
public:
    uint32_t draw() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 32);
    }
    // Whether (ga, ta) comes strictly before (gb, tb).
    template <class E> static bool before(const E &ga, uint32_t ta, const E &gb, uint32_t tb) {
        if (ga < gb || gb < ga)
            return ga < gb;
        return ta < tb;
    }

private:
    uint64_t state_ = 0;
};

// The allowed (or the tabu) moves of a walk whose deltas are of any
// arithmetic E and change in neighbourhoods of any size (the generic walk):
// a tournament tree, each inner node holding a copy of the better of its
// two children (delta, tag, move), so a comparison reads one cache line.  A
// change only marks its leaf's path up to the first marked node; best()
// settles the marked nodes level by level from the leaves, so the k
// changes of a move cost at most min(k log n, 2n) comparisons and the best
// move O(1) after them.  Ties are taken in a random order (TieTags).
template <class E> class TreeOrder {
public:
    explicit TreeOrder(uint32_t n) : move_count_(n) {
        while ((size_t(1) << depth_) < n)
            ++depth_;
        size_ = size_t(1) << depth_;
        node_.resize(2 * size_);
        marked_.assign(size_, 0);
        pending_.resize(size_);
        count_.assign(depth_, 0);
    }
    void clear() {
        for (auto &nd : node_)
            nd.move = kNone32;
        std::fill(marked_.begin(), marked_.end(), 0);
        std::fill(count_.begin(), count_.end(), 0);
    }
    // v enters the order (or moves in it) at delta g.
    void insert(uint32_t v, const E &g) { set(v, g, v); }
    void remove(uint32_t v) { set(v, node_[size_ + v].delta, kNone32); }
    // v's delta becomes g where v is in the order (nothing where it is not).
    void update(uint32_t v, const E &g) { set(v, g, node_[size_ + v].move); }
    // Leaf `leaf` holds move `move` of delta g (GroupOrder: a group's best).
    void place(uint32_t leaf, const E &g, uint32_t move) { set(leaf, g, move); }
    // The move of lowest delta, or n when there is none.
    uint32_t best() {
        for (unsigned level = depth_; level-- > 0;) {
            const uint32_t *p = pending_.data() + (size_t(1) << level);
            for (const uint32_t *end = p + count_[level]; p != end; ++p) {
                const Node &a = node_[2 * *p], &b = node_[2 * *p + 1];
                node_[*p] = before(b, a) ? b : a;
                marked_[*p] = 0;
            }
            count_[level] = 0;
        }
        return node_[1].move == kNone32 ? move_count_ : node_[1].move;
    }

private:
    struct Node {
        E delta{};
        uint32_t tag = 0;
        uint32_t move = kNone32; // kNone32: no move here
    };
    // Leaf v holds `move` (v, or kNone32 when v is not in the order).
    void set(uint32_t v, const E &g, uint32_t move) {
        Node &leaf = node_[size_ + v];
        leaf.delta = g;
        leaf.move = move;
        leaf.tag = tags_.draw();
        for (size_t p = (size_ + v) >> 1; p >= 1 && !marked_[p]; p >>= 1) {
            marked_[p] = 1;
            const unsigned level = static_cast<unsigned>(std::bit_width(p)) - 1;
            pending_[(size_t(1) << level) + count_[level]++] = static_cast<uint32_t>(p);
        }
    }
    // Whether a comes strictly before b (an empty node comes last).
    static bool before(const Node &a, const Node &b) {
        if (a.move == kNone32 || b.move == kNone32)
            return b.move == kNone32 && a.move != kNone32;
        return TieTags::before(a.delta, a.tag, b.delta, b.tag);
    }

    uint32_t move_count_;
    unsigned depth_ = 0; // leaves at this level, the root at level 0
    size_t size_ = 1;    // leaf v at size_ + v, inner node p's children at 2p and 2p + 1
    std::vector<Node> node_;
    std::vector<uint8_t> marked_;
    // The marked inner nodes of level L (nodes 2^L .. 2^(L+1) - 1), at
    // pending_[2^L ...], count_[L] of them.
    std::vector<uint32_t> pending_, count_;
    TieTags tags_;
};

// The moves of a walk in which groups of moves share a part of their delta
// that changes for the whole group at once (the generic walk: a constraint
// over many variables adds the same amount, its share, to the delta of every member
// whose flip moves its body by the same step, and that amount changes with
// every move of the body).  Move i's delta is its own key (what insert and
// update pass) plus share[group_of[i]]; a move without a group
// (group_of[i] == kNone32) has only its key.  Each group keeps its members
// in a heap by key, and a tournament tree (TreeOrder) holds the moves
// without a group and each group's first member at its key plus the
// share: a change of a share costs O(log n) when the best is next asked
// for, whatever the group's size.  The group tables belong to the walk;
// they change only through insert/update (a move's group) and
// share_changed, so the order sees every change.  Without groups this is
// the TreeOrder.
template <class E> class GroupOrder {
public:
    static constexpr bool kTree = true;
    static constexpr bool kGrouped = true;

    GroupOrder(uint32_t n, int64_t /*delta_span*/, bool /*buckets*/) : move_count_(n), top_(n), in_(n, kNone32) {}
    // group_of: per move; share: per group, `groups` of them at most.
    void attach(const uint32_t *group_of, const E *share, uint32_t groups) {
        group_of_ = group_of;
        share_ = share;
        top_ = TreeOrder<E>(move_count_ + groups);
        heap_.assign(groups, {});
        dirty_.assign(groups, 0);
        dirty_list_.clear();
        pos_.assign(move_count_, 0);
        key_.resize(move_count_);
        tag_.resize(move_count_);
        std::fill(in_.begin(), in_.end(), kNone32);
    }
    bool bucketed() const { return false; }
    void clear() {
        top_.clear();
        for (auto &h : heap_)
            h.clear();
        std::fill(dirty_.begin(), dirty_.end(), 0);
        dirty_list_.clear();
        std::fill(in_.begin(), in_.end(), kNone32);
    }
    // The engine's order interface: ties are taken in a random order by
    // TieTags, so `front` is not needed.
    void insert(uint32_t i, const E &g, bool /*front*/) {
        const uint32_t grp = place_of(i);
        if (grp == kTop) {
            in_[i] = kTop;
            top_.insert(i, g);
            return;
        }
        in_[i] = grp;
        key_[i] = g;
        tag_[i] = tags_.draw();
        auto &h = heap_[grp];
        pos_[i] = static_cast<uint32_t>(h.size());
        h.push_back(i);
        sift_up(h, pos_[i]);
        mark_dirty(grp);
    }
    void remove(uint32_t i) {
        const uint32_t at = in_[i];
        in_[i] = kNone32;
        if (at == kTop) {
            top_.remove(i);
        } else if (at != kNone32) {
            auto &h = heap_[at];
            const uint32_t p = pos_[i], last = h.back();
            h.pop_back();
            if (last != i) {
                h[p] = last;
                pos_[last] = p;
                sift_down(h, sift_up(h, p));
            }
            mark_dirty(at);
        }
    }
    // A move whose group changed leaves the old one's heap for the new one's.
    void update(uint32_t i, const E &g, bool front) {
        const uint32_t at = in_[i];
        if (at == kNone32)
            return;
        if (at != place_of(i)) {
            remove(i);
            insert(i, g, front);
        } else if (at == kTop) {
            top_.update(i, g);
        } else {
            key_[i] = g;
            tag_[i] = tags_.draw();
            sift_down(heap_[at], sift_up(heap_[at], pos_[i]));
            mark_dirty(at);
        }
    }
    // Group grp's share changed.
    void share_changed(uint32_t grp) { mark_dirty(grp); }
    // Group grp's member of lowest key here, kNone32 when it has none.
    uint32_t first(uint32_t grp) const { return heap_[grp].empty() ? kNone32 : heap_[grp][0]; }
    // The move of lowest delta, or n when there is none.
    uint32_t best(uint32_t) {
        for (uint32_t grp : dirty_list_) {
            dirty_[grp] = 0;
            const auto &h = heap_[grp];
            if (h.empty())
                top_.remove(move_count_ + grp);
            else
                top_.place(move_count_ + grp, key_[h[0]] + share_[grp], h[0]);
        }
        dirty_list_.clear();
        const uint32_t b = top_.best();
        return b >= move_count_ ? move_count_ : b;
    }

private:
    static constexpr uint32_t kTop = kNone32 - 1; // in_: the move sits in the tree itself

    // Where move i belongs: its group's heap, or kTop.
    uint32_t place_of(uint32_t i) const {
        const uint32_t grp = group_of_ ? group_of_[i] : kNone32;
        return grp == kNone32 ? kTop : grp;
    }

    bool less(uint32_t a, uint32_t b) const { return TieTags::before(key_[a], tag_[a], key_[b], tag_[b]); }
    uint32_t sift_up(std::vector<uint32_t> &h, uint32_t p) {
        const uint32_t v = h[p];
        while (p > 0 && less(v, h[(p - 1) / 2])) {
            h[p] = h[(p - 1) / 2];
            pos_[h[p]] = p;
            p = (p - 1) / 2;
        }
        h[p] = v;
        pos_[v] = p;
        return p;
    }
    void sift_down(std::vector<uint32_t> &h, uint32_t p) {
        const uint32_t v = h[p], size = static_cast<uint32_t>(h.size());
        for (;;) {
            uint32_t c = 2 * p + 1;
            if (c >= size)
                break;
            if (c + 1 < size && less(h[c + 1], h[c]))
                ++c;
            if (!less(h[c], v))
                break;
            h[p] = h[c];
            pos_[h[p]] = p;
            p = c;
        }
        h[p] = v;
        pos_[v] = p;
    }
    void mark_dirty(uint32_t grp) {
        if (!dirty_[grp]) {
            dirty_[grp] = 1;
            dirty_list_.push_back(grp);
        }
    }

    uint32_t move_count_;
    TreeOrder<E> top_; // moves 0..n-1 without a group, then group g's first at n + g
    const uint32_t *group_of_ = nullptr;
    const E *share_ = nullptr;
    std::vector<uint32_t> in_;               // per move: its group's heap, kTop, or kNone32 (not here)
    std::vector<uint32_t> pos_;              // per grouped move: its place in the heap
    std::vector<E> key_;                     // per grouped move: its key
    std::vector<uint32_t> tag_;              // ties between keys, drawn at each change
    std::vector<std::vector<uint32_t>> heap_; // per group: its members, a binary heap by (key, tag)
    std::vector<uint8_t> dirty_;
    std::vector<uint32_t> dirty_list_; // groups whose first or share changed since best()
    TieTags tags_;
};

} // namespace zolvo::core::easy
