// What the flip walks of EasySolver (QUBO: tabu_walk.hpp, higher degree:
// tabu_hubo.hpp) share: the facts of the model they read (TabuShape), the
// order of the allowed and the tabu moves (MoveOrder), and the walk's
// rules, whatever the model.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "search/local_search.hpp"
#include "search/search_tuning.hpp"

namespace zolvo::core::easy {

struct TabuChunk {
    ElitePool<int64_t> pool;
    uint64_t evaluated = 0;
};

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

// A value below n from 64 random bits, by multiplication (n < 2^32).
inline uint64_t quick_below(uint64_t r, uint64_t n) { return ((r >> 32) * n) >> 32; }

// The allowed (not tabu) moves ordered by gain.  With small integer gains
// (sparse models with small weights, Max-Cut graphs) they sit in buckets,
// one circular list per gain value, so updating a neighbour and taking the
// best move cost O(1) (amortised); otherwise a key array with the gain of
// each allowed move and the largest int64 for tabu ones is scanned.
class MoveOrder {
public:
    static constexpr int64_t kTabu = std::numeric_limits<int64_t>::max();

    // gain_span: no gain is ever outside [-gain_span, gain_span].
    MoveOrder(uint32_t n, int64_t gain_span, bool buckets) : n_(n), buckets_(buckets) {
        if (buckets_) {
            span_ = gain_span;
            const size_t nb = static_cast<size_t>(2 * gain_span + 1);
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
            for (size_t s = n_; s < nxt_.size(); ++s)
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
    // The allowed move of lowest gain, or n when every move is tabu.
    uint32_t best(uint32_t start) {
        if (!buckets_) {
            const int64_t m = min_of(key_.data(), n_);
            return m == kTabu ? n_ : find_from(key_.data(), n_, m, start);
        }
        while (min_b_ < nxt_.size() && nxt_[min_b_] == min_b_)
            ++min_b_;
        return min_b_ < nxt_.size() ? nxt_[min_b_] : n_;
    }

private:
    uint32_t sentinel(int64_t g) const { return n_ + static_cast<uint32_t>(g + span_); }
    uint32_t n_;
    bool buckets_;
    int64_t span_ = 0;
    std::vector<uint32_t> nxt_, prv_; // variables 0..n-1, then one sentinel per gain value
    size_t min_b_ = 0;
    std::vector<int64_t> key_;
};

// Facts of a binary model (QUBO or higher degree) that its flip walks
// share: built once per search, read by every walk.
struct TabuShape {
    int64_t gain_span = 0; // bound on |gain|
    bool buckets = false;
    double move_cost = 0; // work of one move, in units of one annealing trial
    tuning::Tenure tenure;
    uint64_t stall = 0; // moves without a better point that end a walk phase
    tuning::KickSize kicks;
    uint64_t check = 1; // moves between two looks at the stop flag (a power of two)

    // n variables, gains within [-gain_span, gain_span], `touched`
    // literals (or neighbours) updated by flipping each variable once.
    TabuShape(uint32_t n, int64_t gain_span, uint64_t touched, tuning::KickSize kicks, uint64_t check_most);
};

// No move / not on the tabu list.
inline constexpr uint32_t kNone32 = std::numeric_limits<uint32_t>::max();

// The pieces of tabu bookkeeping both walks share (the QUBO walk here, the
// higher-order walk in tabu_hubo.hpp), inline so the hot loops pay nothing.

// The move to take: the allowed move of lowest gain, or a tabu one that leads
// below the walk's best (aspiration), or the best tabu one when every move is
// tabu.  When bucketed, the tabu moves sit in buckets of their own: the tenure
// grows with n, and scanning them at every move would cost O(n).
inline uint32_t pick_tabu_move(MoveOrder &order, MoveOrder &tabu_order, const std::vector<uint32_t> &tabu_list,
                               const std::vector<int64_t> &gain, int64_t e, int64_t best_e, uint32_t n, Rng &rng) {
    uint32_t i = order.best(order.bucketed() ? 0 : static_cast<uint32_t>(rng.below(n)));
    uint32_t ta = kNone32;
    int64_t tg = std::numeric_limits<int64_t>::max();
    if (order.bucketed()) {
        const uint32_t b = tabu_order.best(0);
        if (b != n) {
            ta = b;
            tg = gain[b];
        }
    } else {
        for (uint32_t v : tabu_list)
            if (gain[v] < tg) {
                tg = gain[v];
                ta = v;
            }
    }
    if (ta != kNone32 && (i == n || (e + tg < best_e && tg < gain[i])))
        i = ta;
    return i;
}

// Takes v off the unordered list of tabu moves (pos: each move's place in it).
inline void drop_from_tabu_list(std::vector<uint32_t> &list, std::vector<uint32_t> &pos, uint32_t v) {
    const uint32_t p = pos[v];
    list[p] = list.back();
    pos[list[p]] = p;
    list.pop_back();
    pos[v] = kNone32;
}

// One random bit, 64 drawn at a time.
inline bool next_coin(Rng &rng, uint64_t &bits, unsigned &nbits) {
    if (nbits == 0) {
        bits = rng.next();
        nbits = 64;
    }
    --nbits;
    return ((bits >> nbits) & 1) != 0;
}
// What ends a walk before its move count besides its own target: the
// search's stop flag, its time limit (a walk of a long round would
// otherwise run past the limit the driver looks at between rounds), and
// the target met by another walk of the round (`met`, may be null), which
// the walk that meets it raises: a round of a large model lasts seconds.
struct WalkStop {
    const Context *cx;
    std::optional<double> deadline; // seconds since cx->t0
    std::atomic<bool> *met = nullptr;
    bool now() const {
        return cx->stopped() || (met && met->load(std::memory_order_relaxed)) ||
               (deadline && seconds_since(cx->t0) >= *deadline);
    }
};

} // namespace zolvo::core::easy
