// EasySolver: seeded multi-threaded local search.
//
// The search runs in rounds.  In round r, thread t runs one chunk of work
// whose random stream is seeded from (seed, r, t) and whose start point
// depends only on the results of earlier rounds, so the outcome is fixed by
// the seed and the thread count; a time limit, a target energy or the
// default stopping rule are only looked at between rounds.
//  - QUBO models in 64-bit arithmetic: each chunk anneals from a random
//    point (sweeps over all variables, inverse temperature growing
//    linearly, integer energy deltas); anneals grow longer from round to
//    round.  The anneal's best point is then polished by a tabu walk (1-flip
//    moves, incrementally kept gains in buckets or a scanned array,
//    aspiration, kicks when a phase stagnates).
//  - every other model (higher degree, integer variables, native
//    constraints, wide arithmetic): simulated annealing over binary flips
//    and integer steps with incremental deltas, finished by a descent to a
//    local minimum.
// Without a time limit the search ends when the best energy has not improved
// for kPatience rounds (or when a target energy is met).
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "search/search_kernel.hpp"
#include "model/sol.hpp"
#include "search/solver_common.hpp"
#include "zolvo/zolvo_core.h"

namespace zolvo::core {
namespace {

constexpr unsigned kPatience = 5;

template <class T> struct Elite {
    T e;
    uint64_t hash;
    std::vector<uint8_t> bits;
    std::vector<T> ints;
    double tts;
};

// The lowest distinct solutions seen (by a hash of the assignment), sorted
// by (energy, hash).
template <class T> class ElitePool {
public:
    explicit ElitePool(size_t cap) : cap_(cap < 1 ? 1 : cap) {}
    bool wants(const T &e) const { return items_.size() < cap_ || e < items_.back().e || e == items_.back().e; }
    void offer(const T &e, uint64_t hash, const std::vector<uint8_t> &bits, const std::vector<T> &ints,
               double tts) {
        if (!wants(e))
            return;
        auto less = [](const Elite<T> &a, const T &e2, uint64_t h2) {
            return a.e < e2 || (a.e == e2 && a.hash < h2);
        };
        size_t pos = 0;
        while (pos < items_.size() && less(items_[pos], e, hash))
            ++pos;
        if (pos < items_.size() && items_[pos].e == e && items_[pos].hash == hash)
            return; // already held
        if (pos >= cap_)
            return;
        for (const auto &it : items_)
            if (it.hash == hash)
                return;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), Elite<T>{e, hash, bits, ints, tts});
        if (items_.size() > cap_)
            items_.pop_back();
    }
    void merge(const ElitePool &o) {
        for (const auto &it : o.items_)
            offer(it.e, it.hash, it.bits, it.ints, it.tts);
    }
    const std::vector<Elite<T>> &items() const { return items_; }
    bool empty() const { return items_.empty(); }
    const Elite<T> &best() const { return items_.front(); }

private:
    size_t cap_;
    std::vector<Elite<T>> items_;
};

struct Zobrist {
    std::vector<uint64_t> key;
    explicit Zobrist(size_t n) {
        Rng r(0x5A0B2157ull);
        key.resize(n);
        for (auto &k : key)
            k = r.next();
    }
    uint64_t hash(const std::vector<uint8_t> &x) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i])
                h ^= key[i];
        return h;
    }
};

template <class T> uint64_t hash_ints(uint64_t h, const std::vector<T> &iv) {
    for (const auto &v : iv) {
        const double d = to_double(v);
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        h = mix_seed(h, b, 0x1234);
    }
    return h;
}

// Shared, read-only context of one search.
struct Context {
    const ModelImage *mi;
    const SearchParams *p;
    Clock::time_point t0;
    const Zobrist *zob;
};

template <class F> void run_round(unsigned threads, F &&body) {
    std::vector<std::exception_ptr> errs(threads);
    auto guarded = [&](unsigned t) {
        try {
            body(t);
        } catch (...) {
            errs[t] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(guarded, t);
    } catch (...) {
        for (auto &th : pool)
            th.join();
        throw;
    }
    guarded(0);
    for (auto &th : pool)
        th.join();
    for (auto &e : errs)
        if (e)
            std::rethrow_exception(e);
}

void perturb(std::vector<uint8_t> &x, Rng &rng) {
    const size_t n = x.size();
    if (n == 0)
        return;
    const uint64_t k = 1 + n / 50 + rng.below(n / 8 + 1);
    for (uint64_t i = 0; i < k; ++i)
        x[rng.below(n)] ^= 1;
}

// ---- tabu search on QUBO models ------------------------------------------------------------

struct TabuChunk {
    ElitePool<int64_t> pool;
    uint64_t evaluated = 0;
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZOLVO_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZOLVO_CLONES
#endif

ZOLVO_CLONES int64_t min_of(const int64_t *__restrict a, uint32_t n) {
    int64_t m = std::numeric_limits<int64_t>::max();
    for (uint32_t i = 0; i < n; ++i)
        m = a[i] < m ? a[i] : m;
    return m;
}

// An index with a[i] == v, searched from `start` round the array (so ties
// are broken at a random place).
uint32_t find_from(const int64_t *a, uint32_t n, int64_t v, uint32_t start) {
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

// Facts of a QUBO that the tabu walks share.
struct TabuShape {
    int64_t gain_span = 0; // bound on |gain|
    bool buckets = false;
    uint64_t moves = 0;       // moves of the shortest polish
    double move_cost = 0;     // work of one move, in units of one annealing trial
    uint64_t tenure_base = 0; // a flipped variable stays tabu tenure_base + random(tenure_rand) moves
    uint64_t tenure_rand = 0;
    uint64_t stall = 0;     // moves without a better point that end a walk phase
    uint32_t kick_base = 0; // flips of the smallest perturbation
    uint32_t kick_max = 0;

    explicit TabuShape(const QuboForm<int64_t> &q) {
        const uint32_t n = q.n;
        for (uint32_t i = 0; i < n; ++i) {
            int64_t s = q.h[i] < 0 ? -q.h[i] : q.h[i];
            for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k)
                s += q.adj_w[k] < 0 ? -q.adj_w[k] : q.adj_w[k];
            gain_span = std::max(gain_span, s);
        }
        // Buckets pay off when a move touches few neighbours and the gains
        // take few values; a dense model is scanned anyway.
        const uint64_t nnz = q.adj_var.size();
        buckets = gain_span <= (int64_t(1) << 18) && uint64_t(gain_span) <= uint64_t(64) * n + 1024 &&
                  nnz <= uint64_t(n) * n / 8;
        moves = 10000;
        // A move updates the gains of its neighbours, plus a fixed cost, plus
        // the scan of all gains when they are not in buckets.
        move_cost = 6.0 + double(nnz) / n + (buckets ? 0.0 : n / 8.0);
        tenure_base = std::min<uint64_t>(7 + n / 33, std::max<uint32_t>(1, n / 4));
        tenure_rand = std::min<uint64_t>(10 + n / 33, std::max<uint32_t>(1, n / 4));
        stall = std::max<uint64_t>(500, uint64_t(5) * n / 2);
        kick_base = std::max<uint32_t>(2, n / 100);
        kick_max = std::max<uint32_t>(kick_base + 1, n / 8);
    }
};

// One thread's tabu walk: 1-flip tabu search with aspiration, in phases
// that end when the phase has not improved for `stall` moves; then a kick
// flips a number of random variables that grows with the phases since the
// walk's best last improved, and every fourth such phase the walk goes back
// to its best and kicks from there.
class TabuWalk {
public:
    TabuWalk(const Context &cx, const QuboForm<int64_t> &q, const TabuShape &sh)
        : cx_(cx), q_(q), sh_(sh), n_(q.n), order_(q.n, sh.gain_span, sh.buckets),
          tabu_order_(sh.buckets ? q.n : 0, sh.gain_span, sh.buckets) {
        ring_ = sh.tenure_base + sh.tenure_rand + 1;
        expiring_.resize(ring_);
        tabu_until_.assign(n_, 0);
        tabu_pos_.assign(n_, kNone32);
        gain_.resize(n_);
    }

    // Starts the walk at x (which becomes its best).
    void reset(const std::vector<uint8_t> &x, Rng &rng) {
        rng_ = &rng;
        x_ = x;
        load(rng);
        best_e_ = e_;
        best_x_ = x_;
        best_hash_ = hash_;
        best_t_ = seconds_since(cx_.t0);
        stale_phases_ = 0;
        begin_phase();
    }
    // `moves` tabu moves (fewer when the target is met).
    void run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, TabuChunk &out) {
        const bool many = cx_.p->keep() > 1;
        rng_ = &rng;
        nbits_ = 0;
        bool hit = target && best_e_ <= *target;
        for (uint64_t m = 0; m < moves && !hit; ++m) {
            ++it_;
            // Moves whose tabu time ends now become allowed again.
            auto &ex = expiring_[it_ % ring_];
            for (uint32_t v : ex)
                if (tabu_until_[v] == it_ && tabu_pos_[v] != kNone32) {
                    untabu(v);
                    if (order_.bucketed())
                        tabu_order_.remove(v);
                    order_.insert(v, gain_[v], coin());
                }
            ex.clear();
            // A tabu move that leads below the walk's best is allowed
            // (aspiration); with every move tabu the best tabu one is taken.
            uint32_t i = order_.best(order_.bucketed() ? 0 : static_cast<uint32_t>(rng.below(n_)));
            uint32_t ta = kNone32;
            int64_t tg = std::numeric_limits<int64_t>::max();
            if (order_.bucketed()) {
                // The tabu moves sit in buckets of their own: the tenure grows
                // with n, and scanning them at every move would cost O(n).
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
            if (ta != kNone32 && (i == n_ || (e_ + tg < best_e_ && tg < gain_[i])))
                i = ta;
            out.evaluated += n_;
            flip(i);
            if (many && out.pool.wants(e_))
                out.pool.offer(e_, hash_, x_, {}, seconds_since(cx_.t0));
            if (e_ < phase_best_) {
                phase_best_ = e_;
                phase_hash_ = hash_;
                since_ = 0;
                if (e_ < best_e_) {
                    best_e_ = e_;
                    best_x_ = x_;
                    best_hash_ = hash_;
                    best_t_ = seconds_since(cx_.t0);
                    stale_phases_ = 0;
                    hit = target && e_ <= *target;
                }
            } else if (++since_ >= sh_.stall) {
                kick(rng);
            }
        }
        out.pool.offer(best_e_, best_hash_, best_x_, {}, best_t_);
    }

private:
    static constexpr uint32_t kNone32 = std::numeric_limits<uint32_t>::max();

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
        for (uint32_t i = 0; i < n_; ++i) {
            const int64_t f = q_.field(x_.data(), i);
            gain_[i] = x_[i] ? -f : f;
            order_.insert(i, gain_[i], rng.below(2) == 0);
        }
        e_ = q_.energy(x_.data());
        hash_ = cx_.zob->hash(x_);
    }
    void begin_phase() {
        phase_best_ = e_;
        phase_hash_ = hash_;
        since_ = 0;
    }
    void untabu(uint32_t v) {
        const uint32_t p = tabu_pos_[v];
        tabu_list_[p] = tabu_list_.back();
        tabu_pos_[tabu_list_[p]] = p;
        tabu_list_.pop_back();
        tabu_pos_[v] = kNone32;
    }
    bool coin() {
        if (nbits_ == 0) {
            bits_ = rng_->next();
            nbits_ = 64;
        }
        --nbits_;
        return ((bits_ >> nbits_) & 1) != 0;
    }
    void flip(uint32_t i) {
        const int64_t g = gain_[i];
        const int64_t s = x_[i] ? -1 : 1; // change of x_i
        for (uint32_t k = q_.adj_off[i]; k < q_.adj_off[i + 1]; ++k) {
            const uint32_t j = q_.adj_var[k];
            const int64_t d = x_[j] ? -s * q_.adj_w[k] : s * q_.adj_w[k];
            gain_[j] += d;
            if (d == 0)
                continue;
            if (tabu_pos_[j] == kNone32)
                order_.update(j, gain_[j], coin());
            else if (order_.bucketed())
                tabu_order_.update(j, gain_[j], coin());
        }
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
        const uint64_t until = it_ + sh_.tenure_base + quick_below(rng_->next(), sh_.tenure_rand);
        tabu_until_[i] = until;
        expiring_[until % ring_].push_back(i);
    }
    void kick(Rng &rng) {
        const bool same = phase_hash_ == last_phase_hash_;
        last_phase_hash_ = phase_hash_;
        ++stale_phases_;
        if (stale_phases_ % 4 == 0) {
            // Long stagnation: back to the best, then a kick from there.
            x_ = best_x_;
            load(rng);
        }
        // Back at the same point as after the last phase: kick a little harder.
        uint64_t k = sh_.kick_base + (same ? 2 : 0) + (stale_phases_ % 16) * sh_.kick_base / 4;
        k = std::min<uint64_t>(k, sh_.kick_max);
        for (uint64_t r = 0; r < k; ++r)
            flip(static_cast<uint32_t>(rng.below(n_)));
        begin_phase();
    }

    const Context &cx_;
    const QuboForm<int64_t> &q_;
    const TabuShape &sh_;
    uint32_t n_;
    MoveOrder order_;      // the allowed moves
    MoveOrder tabu_order_; // the tabu moves, when bucketed
    std::vector<uint8_t> x_;
    std::vector<int64_t> gain_;
    int64_t e_ = 0;
    uint64_t hash_ = 0;
    uint64_t it_ = 0, ring_ = 1;
    std::vector<uint64_t> tabu_until_;
    std::vector<std::vector<uint32_t>> expiring_;
    std::vector<uint32_t> tabu_list_, tabu_pos_;
    int64_t best_e_ = 0;
    std::vector<uint8_t> best_x_;
    uint64_t best_hash_ = 0;
    double best_t_ = 0;
    int64_t phase_best_ = 0;
    uint64_t phase_hash_ = 0, last_phase_hash_ = 0, since_ = 0;
    uint64_t stale_phases_ = 0;
    Rng *rng_ = nullptr;
    uint64_t bits_ = 0;
    unsigned nbits_ = 0;
};

// ---- annealing on QUBO models -----------------------------------------------------------

// An uphill move of d is taken at temperature T with probability exp(-d/T),
// that is when d < T * E for an exponentially distributed E; E is drawn from
// a table of its quantiles, which costs one multiplication per trial.
struct ExpQuantiles {
    static constexpr unsigned kBits = 12;
    float v[1u << kBits];
    ExpQuantiles() {
        for (unsigned k = 0; k < (1u << kBits); ++k)
            v[k] = static_cast<float>(-std::log((k + 0.5) / double(1u << kBits)));
    }
    float draw(uint64_t r) const { return v[r >> (64 - kBits)]; }
    float largest() const { return v[0]; }
};

const ExpQuantiles &exp_quantiles() {
    static const ExpQuantiles table;
    return table;
}

// Temperatures and lengths of the anneals of one QUBO.
struct AnnealShape {
    double t_hot = 1;      // start of every anneal
    double t_cold = 1;     // end of every anneal
    uint64_t first = 0;    // sweeps of the first round's anneals
    uint64_t longest = 0;  // sweeps of the longest anneal
    bool flat = false;     // every point has the same energy

    explicit AnnealShape(const QuboForm<int64_t> &q) {
        // The deltas of all single flips at a random point: half their mean
        // is the hot end (a typical uphill move is taken about one time in
        // seven; hotter starts only spend sweeps on disorder), a quarter of
        // their smallest non-zero size the cold end (such a move is taken
        // with probability 1/55: the walk is all but frozen).
        Rng rng(0xA11EA1ull);
        std::vector<uint8_t> x(q.n);
        for (auto &b : x)
            b = static_cast<uint8_t>(rng.below(2));
        double sum = 0, dmin = 0;
        uint64_t cnt = 0;
        auto count = [&](int64_t v) {
            const double a = std::fabs(static_cast<double>(v));
            if (a > 0) {
                sum += a;
                dmin = cnt == 0 ? a : std::min(dmin, a);
                ++cnt;
            }
        };
        for (uint32_t i = 0; i < q.n; ++i)
            count(q.field(x.data(), i));
        // A small model can have no non-zero delta at that point (x0 x1 at
        // 00); then its coefficients give the sizes.
        if (cnt == 0) {
            for (uint32_t i = 0; i < q.n; ++i) {
                count(q.h[i]);
                for (uint32_t k = q.adj_off[i]; k < q.adj_off[i + 1]; ++k)
                    count(q.adj_w[k]);
            }
        }
        flat = cnt == 0;
        if (flat)
            return;
        t_cold = dmin / 4.0;
        t_hot = std::max(sum / static_cast<double>(cnt) / 2.0, 4 * t_cold);
        // One sweep costs about n + (adjacency entries); an anneal stays
        // below about 4e8 of those, so a round of a large model still ends
        // within a fraction of a second.
        const double sweep_cost = double(q.n) + double(q.adj_var.size());
        longest = static_cast<uint64_t>(std::clamp(4e8 / sweep_cost, 20.0, 10000.0));
        // The first round stays short (about 5e7), so that a small time
        // limit is kept on a large model too.
        first = std::min<uint64_t>(longest, std::clamp<uint64_t>(static_cast<uint64_t>(5e7 / sweep_cost), 10, 1000));
    }
    // Sweeps of a fresh anneal in round r: doubling from `first` to `longest`.
    uint64_t sweeps(unsigned round) const {
        uint64_t s = first;
        for (unsigned r = 0; r < round && s < longest; ++r)
            s *= 2;
        return std::min(s, longest);
    }
};

// Simulated annealing over single flips of a QUBO: sweeps over the variables
// in order, each trial reading the kept local field of its variable.
class QuboAnneal {
public:
    explicit QuboAnneal(const QuboForm<int64_t> &q) : q_(q), field_(q.n) {}

    // Anneals from x for `sweeps` sweeps from t_hot to t_cold, the inverse
    // temperature growing linearly (more of the sweeps are spent cool than
    // with a geometric cooling, which found the best energies less often);
    // the lowest point seen at the end of a sweep in the second half is kept
    // as best_x()/best_energy().
    void run(const std::vector<uint8_t> &x0, uint64_t sweeps, double t_hot, double t_cold, Rng &rng) {
        load(x0);
        best_e_ = e_;
        best_x_ = x_;
        const ExpQuantiles &eq = exp_quantiles();
        const double beta_hot = 1.0 / t_hot;
        const double beta_step = sweeps > 1 ? (1.0 / t_cold - beta_hot) / double(sweeps - 1) : 0.0;
        const uint32_t n = q_.n;
        uint32_t chance[kSmall]; // exp(-d/T) in units of 2^-32 for the small deltas
        for (uint64_t s = 0; s < sweeps; ++s) {
            const double temp = 1.0 / (beta_hot + beta_step * double(s));
            const double reach = temp * eq.largest(); // no uphill move beyond this is ever taken
            const double step = std::exp(-1.0 / temp);
            double p = 4294967295.0; // exp(-d/T) * (2^32 - 1), d = 0, 1, ...
            for (int64_t d = 0; d < kSmall; ++d, p *= step)
                chance[d] = static_cast<uint32_t>(p);
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t d = x_[i] ? -field_[i] : field_[i];
                if (d <= 0)
                    flip(i, d);
                else if (d < kSmall ? static_cast<uint32_t>(rng.next()) < chance[d]
                                    : double(d) < reach && double(d) < temp * eq.draw(rng.next()))
                    flip(i, d);
            }
            if (e_ < best_e_ && 2 * s >= sweeps) {
                best_e_ = e_;
                best_x_ = x_;
            }
        }
        if (e_ < best_e_) {
            best_e_ = e_;
            best_x_ = x_;
        }
    }
    const std::vector<uint8_t> &best_x() const { return best_x_; }
    int64_t best_energy() const { return best_e_; }

private:
    static constexpr int64_t kSmall = 64; // deltas below this look up a table made per sweep

    void load(const std::vector<uint8_t> &x0) {
        x_ = x0;
        for (uint32_t i = 0; i < q_.n; ++i)
            field_[i] = q_.field(x_.data(), i);
        e_ = q_.energy(x_.data());
    }
    void flip(uint32_t i, int64_t d) {
        const int64_t s = x_[i] ? -1 : 1;
        x_[i] ^= 1;
        e_ += d;
        for (uint32_t k = q_.adj_off[i]; k < q_.adj_off[i + 1]; ++k)
            field_[q_.adj_var[k]] += s * q_.adj_w[k];
    }

    const QuboForm<int64_t> &q_;
    std::vector<int64_t> field_; // h_i + sum_j J_ij x_j
    std::vector<uint8_t> x_, best_x_;
    int64_t e_ = 0, best_e_ = 0;
};

// ---- simulated annealing on every other model -----------------------------------------------

template <class T> struct SaChunk {
    ElitePool<T> pool;
    uint64_t evaluated = 0;
    explicit SaChunk(size_t cap) : pool(cap) {}
};

template <class T> int64_t as_i64(const T &v) {
    if constexpr (std::is_same_v<T, big_t>)
        return v.template convert_to<int64_t>();
    else
        return static_cast<int64_t>(v);
}

// A uniform value of integer variable j (from the first 2^62 values of a wider range).
template <class T> T random_int(const GenericForm<T> &f, uint32_t j, Rng &rng) {
    const T span = f.int_hi[j] - f.int_lo[j];
    const T cap = T(int64_t(1) << 62);
    const uint64_t s = cap < span ? (uint64_t(1) << 62) : static_cast<uint64_t>(as_i64(span)) + 1;
    return f.int_lo[j] + T(static_cast<int64_t>(rng.below(s)));
}

// A new value for integer variable j: mostly a step of one, sometimes a jump.
template <class T> T int_step(const GenericForm<T> &f, uint32_t j, const T &cur, Rng &rng) {
    if (f.int_lo[j] == f.int_hi[j])
        return cur;
    if (rng.below(8) == 0) {
        const T v = random_int(f, j, rng);
        if (!(v == cur))
            return v;
    }
    const bool up = rng.below(2) == 0;
    if (up && cur < f.int_hi[j])
        return cur + T(1);
    if (!up && f.int_lo[j] < cur)
        return cur - T(1);
    return cur < f.int_hi[j] ? T(cur + T(1)) : T(cur - T(1));
}

template <class T>
void descend(GenericState<T> &st, const GenericForm<T> &f, uint64_t &evaluated) {
    bool improved = true;
    while (improved) {
        improved = false;
        for (uint32_t i = 0; i < f.n; ++i) {
            const T d = st.flip_delta(i);
            ++evaluated;
            if (d < T(0)) {
                st.apply_flip(i, d);
                improved = true;
            }
        }
        for (uint32_t j = 0; j < f.m; ++j) {
            for (int dir = 0; dir < 2; ++dir) {
                const T cur = st.iv[j];
                if (dir == 0 ? !(cur < f.int_hi[j]) : !(f.int_lo[j] < cur))
                    continue;
                const T v = dir == 0 ? T(cur + T(1)) : T(cur - T(1));
                const T d = st.int_delta(j, v);
                ++evaluated;
                if (d < T(0)) {
                    st.apply_int(j, v, d);
                    improved = true;
                }
            }
        }
    }
}

template <class T>
void sa_chunk(const Context &cx, const GenericForm<T> &f, const std::vector<uint8_t> &x0, const std::vector<T> &i0,
              Rng &rng, const std::optional<T> &target, SaChunk<T> &out) {
    const Zobrist &zob = *cx.zob;
    GenericState<T> st(f);
    st.set_all(x0, i0);
    const uint32_t nv = f.n + f.m;
    auto hash_of = [&](const GenericState<T> &s) { return hash_ints(zob.hash(s.x), s.iv); };
    auto record = [&](GenericState<T> &s) { out.pool.offer(s.energy, hash_of(s), s.x, s.iv, seconds_since(cx.t0)); };
    if (nv == 0) {
        record(st);
        return;
    }
    // Temperatures from the sizes of random move deltas.
    double sum = 0, dmin = 0;
    int cnt = 0;
    for (int s = 0; s < 64; ++s) {
        const uint32_t v = static_cast<uint32_t>(rng.below(nv));
        T d = v < f.n ? st.flip_delta(v) : st.int_delta(v - f.n, int_step(f, v - f.n, st.iv[v - f.n], rng));
        const double a = std::fabs(to_double(d));
        if (a > 0) {
            sum += a;
            dmin = cnt == 0 ? a : std::min(dmin, a);
            ++cnt;
        }
    }
    out.evaluated += 64;
    const double t_hot = cnt ? sum / cnt : 1.0;
    const double t_cold = cnt ? std::max(dmin / 20.0, 1e-12) : 0.05;
    const uint64_t moves = std::max<uint64_t>(100000, uint64_t(100) * nv);
    const double ratio = std::pow(t_cold / t_hot, 1.0 / static_cast<double>(moves));
    double temp = t_hot;
    T best = st.energy;
    std::vector<uint8_t> best_x = st.x;
    std::vector<T> best_i = st.iv;
    bool stop = false;
    const bool many = cx.p->keep() > 1;
    for (uint64_t mv = 0; mv < moves && !stop; ++mv, temp *= ratio) {
        const uint32_t v = static_cast<uint32_t>(rng.below(nv));
        if (v < f.n) {
            const T d = st.flip_delta(v);
            if (!(T(0) < d) || rng.unit() < std::exp(-to_double(d) / temp))
                st.apply_flip(v, d);
        } else {
            const uint32_t j = v - f.n;
            const T nvv = int_step(f, j, st.iv[j], rng);
            if (nvv == st.iv[j])
                continue;
            const T d = st.int_delta(j, nvv);
            if (!(T(0) < d) || rng.unit() < std::exp(-to_double(d) / temp))
                st.apply_int(j, nvv, d);
        }
        if (many && out.pool.wants(st.energy))
            record(st);
        if (st.energy < best) {
            best = st.energy;
            best_x = st.x;
            best_i = st.iv;
            if (target && !(*target < best))
                stop = true;
        }
    }
    out.evaluated += moves;
    // Finish at a local minimum near the best point seen.
    st.set_all(best_x, best_i);
    descend(st, f, out.evaluated);
    record(st);
}

template <class T> std::vector<T> random_ints(const GenericForm<T> &f, Rng &rng) {
    std::vector<T> iv(f.m);
    for (uint32_t j = 0; j < f.m; ++j)
        iv[j] = random_int(f, j, rng);
    return iv;
}

// ---- rounds --------------------------------------------------------------------------------------

struct Start {
    const std::vector<uint8_t> *bits = nullptr;
    std::vector<energy_t> ints;
    bool has_ints = false;
};

struct RoundLog {
    unsigned rounds = 0;
    const char *stop_reason = "converged";
    uint64_t evaluated = 0;
};

template <class T, class Chunk, class RunChunk>
ElitePool<T> run_rounds(const Context &cx, unsigned threads, const std::optional<T> &target, Chunk proto,
                        RunChunk &&run_chunk, RoundLog &log) {
    const SearchParams &p = *cx.p;
    ElitePool<T> global(std::max<uint64_t>(1, p.keep()));
    std::vector<ElitePool<T>> own(threads, ElitePool<T>(1));
    unsigned stale = 0;
    for (unsigned r = 0;; ++r) {
        std::vector<Chunk> outs(threads, proto);
        run_round(threads, [&](unsigned t) {
            Rng rng(mix_seed(p.seed, r, t));
            run_chunk(r, t, rng, global, own[t], outs[t]);
        });
        const bool had = !global.empty();
        const T before = had ? global.best().e : T(0);
        for (unsigned t = 0; t < threads; ++t) {
            log.evaluated += outs[t].evaluated;
            global.merge(outs[t].pool);
            own[t].merge(outs[t].pool);
        }
        log.rounds = r + 1;
        const T now = global.best().e;
        if (!had || now < before)
            stale = 0;
        else
            ++stale;
        if (target && !(*target < now)) {
            log.stop_reason = "target_energy";
            break;
        }
        if (p.time_limit) {
            if (seconds_since(cx.t0) >= *p.time_limit) {
                log.stop_reason = "time_limit";
                break;
            }
        } else if (stale >= kPatience) {
            log.stop_reason = "converged";
            break;
        }
    }
    return global;
}

template <class T>
void fill_result(SearchResult &r, const ElitePool<T> &pool, const SearchParams &p) {
    auto to_found = [](const Elite<T> &e) {
        Found f;
        f.bits = e.bits;
        for (const auto &v : e.ints)
            f.ints.push_back(from_kernel<T>(v));
        f.energy = from_kernel<T>(e.e);
        f.tts = e.tts;
        return f;
    };
    r.best = to_found(pool.best());
    std::vector<T> energies;
    for (const auto &e : pool.items())
        energies.push_back(e.e);
    for (size_t i : listed(energies, p))
        r.sols.push_back(to_found(pool.items()[i]));
}

template <class T> std::optional<T> target_of(const SearchParams &p) {
    if (!p.target_energy)
        return std::nullopt;
    return to_kernel<T>(*p.target_energy);
}

void search_qubo(const Context &cx, unsigned threads, const Start &start, SearchResult &r, RoundLog &log) {
    const QuboForm<int64_t> q(*cx.mi, false);
    const TabuShape tabu_shape(q);
    const AnnealShape anneal_shape(q);
    const uint32_t n = q.n;
    // A target below every possible energy still stops at the optimum found.
    std::optional<int64_t> target;
    if (cx.p->target_energy) {
        const big_t t = to_big(*cx.p->target_energy);
        target = t < -cx.mi->bound ? std::numeric_limits<int64_t>::min()
                 : t > cx.mi->bound ? std::numeric_limits<int64_t>::max()
                                    : static_cast<int64_t>(t);
    }
    struct Worker {
        QuboAnneal anneal;
        TabuWalk walk;
    };
    std::vector<std::unique_ptr<Worker>> workers(threads);
    const bool many = cx.p->keep() > 1;
    TabuChunk proto{ElitePool<int64_t>(std::max<uint64_t>(1, cx.p->keep())), 0};
    ElitePool<int64_t> pool = run_rounds<int64_t>(
        cx, threads, target, proto,
        [&](unsigned round, unsigned t, Rng &rng, const ElitePool<int64_t> &, const ElitePool<int64_t> &,
            TabuChunk &out) {
            if (!workers[t])
                workers[t] = std::unique_ptr<Worker>(new Worker{QuboAnneal(q), TabuWalk(cx, q, tabu_shape)});
            Worker &w = *workers[t];
            // Every anneal starts from a random point (anneals from the best
            // point so far, at a lower temperature, found the best energies
            // less often); a hint is polished as it is by the first thread.
            const std::vector<uint8_t> *polish_from = nullptr;
            std::vector<uint8_t> x(n);
            if (round == 0 && t == 0 && start.bits) {
                polish_from = start.bits;
            } else {
                for (auto &b : x)
                    b = static_cast<uint8_t>(rng.below(2));
                polish_from = &x;
                if (!anneal_shape.flat) {
                    const uint64_t sweeps = anneal_shape.sweeps(round);
                    w.anneal.run(x, sweeps, anneal_shape.t_hot, anneal_shape.t_cold, rng);
                    out.evaluated += sweeps * n;
                    polish_from = &w.anneal.best_x();
                    if (many)
                        out.pool.offer(w.anneal.best_energy(), cx.zob->hash(*polish_from), *polish_from, {},
                                       seconds_since(cx.t0));
                }
            }
            // The polish gets about a twelfth of the anneal's work: enough
            // for models whose plateaus a tabu walk crosses faster than an
            // anneal (the toroidal Max-Cut graphs), little enough not to slow
            // those that annealing solves.
            uint64_t polish = tabu_shape.moves;
            if (polish_from != start.bits && !anneal_shape.flat)
                polish = std::max<uint64_t>(polish, static_cast<uint64_t>(double(anneal_shape.sweeps(round)) * n /
                                                                          (12.0 * tabu_shape.move_cost)));
            w.walk.reset(*polish_from, rng);
            w.walk.run(polish, rng, target, out);
        },
        log);
    fill_result<int64_t>(r, pool, *cx.p);
}

template <class T>
void search_sa(const Context &cx, unsigned threads, const Start &start, SearchResult &r, RoundLog &log) {
    const GenericForm<T> f(*cx.mi);
    std::optional<T> target;
    if (cx.p->target_energy) {
        const big_t t = to_big(*cx.p->target_energy);
        const big_t b = cx.mi->bound;
        target = to_kernel<T>(from_big(t < -b ? big_t(-b) : t > b ? b : t, "target_energy"));
    }
    std::vector<T> hint_ints;
    if (start.has_ints)
        for (const auto &v : start.ints)
            hint_ints.push_back(to_kernel<T>(v));
    SaChunk<T> proto(std::max<uint64_t>(1, cx.p->keep()));
    ElitePool<T> pool = run_rounds<T>(
        cx, threads, target, proto,
        [&](unsigned round, unsigned t, Rng &rng, const ElitePool<T> &global, const ElitePool<T> &mine,
            SaChunk<T> &out) {
            std::vector<uint8_t> x(f.n, 0);
            std::vector<T> iv;
            if (round == 0 && (start.bits || start.has_ints)) {
                if (start.bits)
                    x = *start.bits;
                else
                    for (auto &b : x)
                        b = static_cast<uint8_t>(rng.below(2));
                iv = start.has_ints ? hint_ints : random_ints(f, rng);
                if (t > 0)
                    perturb(x, rng);
            } else if (round == 0 || rng.unit() < 0.3) {
                for (auto &b : x)
                    b = static_cast<uint8_t>(rng.below(2));
                iv = random_ints(f, rng);
            } else {
                const auto &base = (rng.unit() < 0.5 || mine.empty()) ? global.best() : mine.best();
                x = base.bits;
                iv = base.ints;
                perturb(x, rng);
                for (uint32_t j = 0; j < f.m; ++j)
                    if (rng.below(4) == 0)
                        iv[j] = int_step(f, j, iv[j], rng);
            }
            sa_chunk<T>(cx, f, x, iv, rng, target, out);
        },
        log);
    fill_result<T>(r, pool, *cx.p);
}

SearchResult *easy_search(const ModelPtr &model, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                          const zolvo_energy_item_t *hint_ints, uint64_t hint_int_count, bool int_variant) {
    const ModelImage &mi = *model;
    const SearchParams p = parse_params(params, "EasySolver");
    const Clock::time_point t0 = Clock::now();
    Start start;
    std::vector<uint8_t> hint;
    if (hint_bits != nullptr) {
        hint.resize(mi.var_count());
        for (uint32_t i = 0; i < mi.var_count(); ++i)
            hint[i] = static_cast<uint8_t>(hint_bits[i >> 6] >> (i & 63) & 1);
        start.bits = &hint;
    }
    if (int_variant && hint_ints != nullptr && hint_int_count > 0) {
        if (hint_int_count != mi.int_count())
            throw std::invalid_argument("EasySolver::search: the hint has " + std::to_string(hint_int_count) +
                                        " integer values, the model " + std::to_string(mi.int_count()));
        for (uint64_t j = 0; j < hint_int_count; ++j) {
            const energy_t v = item_energy(hint_ints[j]);
            if (v < mi.int_lo[j] || v > mi.int_hi[j])
                throw std::invalid_argument("EasySolver::search: a hint value is outside its integer variable's bounds");
            start.ints.push_back(v);
        }
        start.has_ints = true;
    }
    const Zobrist zob(mi.var_count());
    Context cx{&mi, &p, t0, &zob};
    auto r = std::make_unique<SearchResult>();
    r->model = model;
    const unsigned threads = std::max(1u, p.threads);
    RoundLog log;
    const char *method;
    if (mi.plain_qubo() && mi.kernel == Kernel::I64 && mi.var_count() > 0) {
        method = "annealing+tabu";
        search_qubo(cx, threads, start, *r, log);
    } else {
        method = "annealing";
        with_kernel_type(mi.kernel, [&](auto type) {
            search_sa<typename decltype(type)::type>(cx, threads, start, *r, log);
        });
    }
    fill_info(*r, "EasySolver", method, seconds_since(t0), log.evaluated, threads,
              {{"seed", std::to_string(p.seed)},
               {"rounds", std::to_string(log.rounds)},
               {"stop_reason", log.stop_reason}},
              p);
    return r.release();
}

} // namespace
} // namespace zolvo::core

using namespace zolvo::core;

extern "C" {

void *zolvo_easy_solver_wrapper_create(const void *model) {
    return new SolverHandle(SolverHandle::kEasy, model_ptr_of(model, "EasySolver"));
}

void zolvo_easy_solver_wrapper_destroy(void *solver) {
    destroy_solver(solver, SolverHandle::kEasy);
}

void *zolvo_easy_solver_wrapper_search(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits) {
    SolverHandle &s = solver_of(solver, SolverHandle::kEasy, "EasySolver::search");
    return easy_search(s.model, params, hint_bits, nullptr, 0, false);
}

void *zolvo_easy_solver_wrapper_search_int(void *solver, const zolvo_kv_pair_t *params, const uint64_t *hint_bits,
                                           const zolvo_energy_item_t *hint_int_values, uint64_t hint_int_count) {
    SolverHandle &s = solver_of(solver, SolverHandle::kEasy, "EasySolver::search");
    return easy_search(s.model, params, hint_bits, hint_int_values, hint_int_count, true);
}

} // extern "C"
