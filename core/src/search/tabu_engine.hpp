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

// The aspiration rule of every tabu walk: a tabu move is taken when it
// leads below the walk's best.
template <class E> bool aspires(const E &e, const E &delta, const E &best) { return e + delta < best; }

// The best/phase/stall bookkeeping of a tabu walk: its best energy, the
// best of its current phase and the move (in the walk's own count) that
// reached it, and the phases in a row that ended without a new best.  A
// phase has stalled after `stall` moves without a better point; the walk
// then kicks and begins a new phase.  A kick can land below the best: with
// kBestInPhase (the flip walks) such a point becomes the best only when a
// move betters its phase, otherwise (the generic walk) at once.
template <class E, bool kBestInPhase> struct PhaseBook {
    struct Step {
        bool better = false;   // the phase's best improved
        bool new_best = false; // so did the walk's
        bool stalled = false;  // the phase has stalled
    };
    E best{}, phase_best{};
    uint64_t mark = 0;
    uint64_t stale = 0;

    void start(const E &e, uint64_t move) {
        best = e;
        stale = 0;
        new_phase(e, move);
    }
    void new_phase(const E &e, uint64_t move) {
        phase_best = e;
        mark = move;
    }
    // After move number `move`, at energy e.
    Step after(const E &e, uint64_t move, uint64_t stall) {
        Step s;
        s.new_best = e < best && (!kBestInPhase || e < phase_best);
        if (s.new_best) {
            best = e;
            stale = 0;
        }
        if (e < phase_best) {
            phase_best = e;
            mark = move;
            s.better = true;
        } else {
            s.stalled = move - mark >= stall;
        }
        return s;
    }
};

// One thread's flip walk: 1-flip tabu search with aspiration, in phases
// that end when the phase has not improved for `stall` moves; then a kick
// flips a number of random variables that grows with the phases since the
// walk's best last improved, and every kBackToBestEvery-th such phase the
// walk goes back to its best and kicks from there.
//
// The engine keeps the rules (tenure and the expiry of tabu moves,
// aspiration, best/phase/stall bookkeeping, kicks, stop checks), the point,
// its energy and the gain of every variable (the energy change of flipping
// it); the model kind (`Model`, which derives from FlipTabu<Model>) keeps
// whatever its gains are updated from and supplies, called statically:
//   int64_t load_gains()           the gains of x_ into gain_ (nothing tabu
//                                  yet), returning the energy of x_;
//   void flip_neighbours(uint32_t i)  before x_[i] changes: add_gain(j, d)
//                                  for every other variable whose gain the
//                                  flip of i changes by d;
//   uint64_t evaluated_per_move() const  the run information's count;
//   static constexpr bool kCoinOnScan  whether a gain update on a scanned
//                                  (not bucketed) order still draws its coin
//                                  (the QUBO walk does: its random stream
//                                  stays as it was).
template <class Model> class FlipTabu {
public:
    // Starts the walk at x (which becomes its best).
    void reset(const std::vector<uint8_t> &x, Rng &rng) {
        rng_ = &rng;
        x_ = x;
        load(rng);
        best_x_ = x_;
        best_hash_ = hash_;
        best_t_ = seconds_since(cx_.t0);
        book_.start(e_, it_);
        phase_hash_ = hash_;
        report_point<int64_t>(cx_, e_, x_, {});
    }

    // `moves` tabu moves, fewer when the target is met or `stop` says so.
    void run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, const WalkStop &stop,
             TabuChunk &out) {
        const bool many = cx_.p->keep() > 1;
        rng_ = &rng;
        nbits_ = 0;
        bool hit = target && book_.best <= *target;
        uint64_t taken = 0;
        for (uint64_t m = 0; m < moves && !hit; ++m) {
            if ((m & (sh_.check - 1)) == 0 && stop.now())
                break;
            expire();
            flip(pick(rng));
            ++taken;
            if (many && out.pool.wants(e_))
                out.pool.offer(e_, hash_, x_, {}, seconds_since(cx_.t0));
            const auto step = book_.after(e_, it_, sh_.stall);
            if (step.stalled) {
                kick(rng);
            } else if (step.better) {
                phase_hash_ = hash_;
                if (step.new_best) {
                    best_x_ = x_;
                    best_hash_ = hash_;
                    best_t_ = seconds_since(cx_.t0);
                    hit = target && e_ <= *target;
                    if (report_point<int64_t>(cx_, e_, x_, {}) && stop.now())
                        break;
                }
            }
        }
        if (hit && stop.met)
            stop.met->store(true, std::memory_order_relaxed);
        out.evaluated += taken * self().evaluated_per_move();
        out.pool.offer(book_.best, best_hash_, best_x_, {}, best_t_);
    }

    // For the tests: the walk's energy and kept gains, the point, a flip.
    int64_t energy() const { return e_; }
    const std::vector<int64_t> &gains() const { return gain_; }
    const std::vector<uint8_t> &point() const { return x_; }
    void flip_for_test(uint32_t i) { flip(i); }
    int64_t best_energy() const { return book_.best; }

protected:
    FlipTabu(const Context &cx, uint32_t n, const TabuShape &sh)
        : cx_(cx), sh_(sh), n_(n), order_(n, sh.gain_span, sh.buckets),
          tabu_order_(sh.buckets ? n : 0, sh.gain_span, sh.buckets), ring_(sh.tenure.base + sh.tenure.rand + 1) {
        expiring_.resize(ring_);
        tabu_until_.assign(n_, 0);
        tabu_pos_.assign(n_, kNone32);
        gain_.resize(n_);
    }

    // The gain of variable j changes by d.
    void add_gain(uint32_t j, int64_t d) {
        gain_[j] += d;
        if (tabu_pos_[j] == kNone32)
            order_.update(j, gain_[j], order_.bucketed() || Model::kCoinOnScan ? coin() : false);
        else if (order_.bucketed())
            tabu_order_.update(j, gain_[j], coin());
    }

    const Context &cx_;
    const TabuShape &sh_;
    uint32_t n_;
    std::vector<uint8_t> x_;
    std::vector<int64_t> gain_;

private:
    Model &self() { return static_cast<Model &>(*this); }

    // Gains, energy and hash of x_, with no move tabu.
    void load(Rng &rng) {
        for (uint32_t v : tabu_list_) {
            tabu_pos_[v] = kNone32;
            tabu_until_[v] = 0;
        }
        tabu_list_.clear();
        for (auto &ex : expiring_)
            ex.clear();
        order_.clear();
        if (order_.bucketed())
            tabu_order_.clear();
        e_ = self().load_gains();
        for (uint32_t i = 0; i < n_; ++i)
            order_.insert(i, gain_[i], rng.below(2) == 0);
        hash_ = cx_.zob->hash(x_);
    }
    bool coin() {
        if (nbits_ == 0) { // 64 random bits drawn at a time
            bits_ = rng_->next();
            nbits_ = 64;
        }
        --nbits_;
        return ((bits_ >> nbits_) & 1) != 0;
    }

    // The next move: moves whose tabu time ends now become allowed again.
    void expire() {
        ++it_;
        auto &ex = expiring_[it_ % ring_];
        for (uint32_t v : ex)
            if (tabu_until_[v] == it_ && tabu_pos_[v] != kNone32) {
                untabu(v);
                if (order_.bucketed())
                    tabu_order_.remove(v);
                order_.insert(v, gain_[v], coin());
            }
        ex.clear();
    }
    // Takes v off the unordered list of tabu moves.
    void untabu(uint32_t v) {
        const uint32_t p = tabu_pos_[v];
        tabu_list_[p] = tabu_list_.back();
        tabu_pos_[tabu_list_[p]] = p;
        tabu_list_.pop_back();
        tabu_pos_[v] = kNone32;
    }

    // The move to take: the allowed move of lowest gain, or a tabu one that
    // leads below the walk's best (aspiration), or the best tabu one when
    // every move is tabu.  When bucketed, the tabu moves sit in buckets of
    // their own: the tenure grows with n, and scanning them at every move
    // would cost O(n).
    uint32_t pick(Rng &rng) {
        uint32_t i = order_.best(order_.bucketed() ? 0 : static_cast<uint32_t>(rng.below(n_)));
        uint32_t ta = kNone32;
        int64_t tg = std::numeric_limits<int64_t>::max();
        if (order_.bucketed()) {
            const uint32_t b = tabu_order_.best(0);
            if (b != n_) {
                ta = b;
                tg = gain_[b];
            }
        } else {
            for (uint32_t v : tabu_list_)
                if (gain_[v] < tg) {
                    tg = gain_[v];
                    ta = v;
                }
        }
        if (ta != kNone32 && (i == n_ || (aspires(e_, tg, book_.best) && tg < gain_[i])))
            i = ta;
        return i;
    }

    // Flips x_i; the variable becomes tabu (again) for a tenure.
    void flip(uint32_t i) {
        const int64_t g = gain_[i];
        self().flip_neighbours(i);
        // Flipping back undoes the flip: i's gain changes sign.
        x_[i] ^= 1;
        gain_[i] = -g;
        hash_ ^= cx_.zob->key[i];
        e_ += g;
        if (tabu_pos_[i] == kNone32) {
            order_.remove(i);
            tabu_pos_[i] = static_cast<uint32_t>(tabu_list_.size());
            tabu_list_.push_back(i);
            if (order_.bucketed())
                tabu_order_.insert(i, gain_[i], coin());
        } else if (order_.bucketed()) {
            tabu_order_.update(i, gain_[i], coin());
        }
        const uint64_t until = it_ + sh_.tenure.base + quick_below(rng_->next(), sh_.tenure.rand);
        tabu_until_[i] = until;
        expiring_[until % ring_].push_back(i);
    }

    void kick(Rng &rng) {
        const bool same = phase_hash_ == last_phase_hash_;
        last_phase_hash_ = phase_hash_;
        const uint64_t stale = ++book_.stale;
        if (stale % tuning::kBackToBestEvery == 0) {
            // Long stagnation: back to the best, then a kick from there.
            x_ = best_x_;
            load(rng);
        }
        // Back at the same point as after the last phase: kick a little harder.
        const uint64_t k = sh_.kicks.flips(same, stale);
        for (uint64_t r = 0; r < k; ++r)
            flip(static_cast<uint32_t>(rng.below(n_)));
        book_.new_phase(e_, it_);
        phase_hash_ = hash_;
    }

    MoveOrder order_;      // the allowed moves
    MoveOrder tabu_order_; // the tabu moves, when bucketed
    int64_t e_ = 0;
    uint64_t hash_ = 0;
    uint64_t it_ = 0, ring_ = 1;
    std::vector<uint64_t> tabu_until_;
    std::vector<std::vector<uint32_t>> expiring_; // the moves whose tenure ends at it_ (mod ring_)
    std::vector<uint32_t> tabu_list_, tabu_pos_;  // the tabu moves, each one's place in the list
    PhaseBook<int64_t, true> book_; // moves counted by it_
    std::vector<uint8_t> best_x_;
    uint64_t best_hash_ = 0;
    double best_t_ = 0;
    uint64_t phase_hash_ = 0, last_phase_hash_ = 0;
    Rng *rng_ = nullptr;
    uint64_t bits_ = 0;
    unsigned nbits_ = 0;
};

} // namespace zolvo::core::easy
