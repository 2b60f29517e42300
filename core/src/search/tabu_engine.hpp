// What the tabu walks of EasySolver (QUBO: tabu_walk.hpp, higher degree:
// tabu_hubo.hpp, integer variables and native constraints:
// tabu_generic.hpp) share: the facts of the model they read (TabuShape),
// the order of the allowed and the tabu moves (tabu_order.hpp: MoveOrder,
// or GroupOrder for the generic walk), and the walk's rules, whatever the
// model.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "search/local_search.hpp"
#include "search/search_tuning.hpp"
#include "search/tabu_order.hpp"

namespace zolvo::core::easy {

struct TabuChunk {
    ElitePool<int64_t> pool;
    uint64_t evaluated = 0;
};

// A value below n from 64 random bits, by multiplication (n < 2^32).
inline uint64_t quick_below(uint64_t r, uint64_t n) { return ((r >> 32) * n) >> 32; }

// Facts of a model that its walks share: built once per search, read by
// every walk.
struct TabuShape {
    int64_t delta_span = 0; // bound on |delta|
    bool buckets = false;
    double move_cost = 0; // work of one move, in units of one annealing trial
    tuning::Tenure tenure;
    uint64_t stall = 0; // moves without a better point that end a walk phase
    tuning::KickSize kicks;
    uint64_t check_most = 1; // at most this many moves between two looks at the stop

    // The stop check of a walk of this shape (`met`: the round's target flag).
    StopCheck stop_check(const Context &cx, std::atomic<bool> *met = nullptr) const {
        return cx.check(move_cost, check_most, met);
    }

    // A binary model's: n variables, deltas within [-delta_span, delta_span],
    // `updates` deltas (of literals or neighbours) updated by flipping each variable
    // once.
    TabuShape(uint32_t n, int64_t delta_span, uint64_t updates, tuning::KickSize kicks, uint64_t check_most);
    TabuShape() = default; // filled by the caller (the generic walk)
};

// The aspiration rule of every tabu walk: a tabu move is taken when it
// leads below the walk's best.
template <class E> bool aspires(const E &e, const E &delta, const E &best) { return e + delta < best; }

// The best/phase/stall bookkeeping of a tabu walk: its best energy, the
// best of its current phase and the move (in the walk's own count) that
// reached it, and the phases in a row that ended without a new best.  A
// phase has stalled after `stall` moves without a better point; the walk
// then kicks and begins a new phase.  A kick can land below the best: with
// kBestInPhase (the rule of the walk engine below) such a point becomes the
// best only when a move betters its phase, otherwise at once.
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

// One thread's tabu walk: moves of one variable at a time with aspiration,
// in phases that end when the phase has not improved for `stall` moves;
// then a kick moves a number of random variables that grows with the phases
// since the walk's best last improved, and every kBackToBestEvery-th such
// phase the walk goes back to its best and kicks from there.
//
// The engine keeps the rules (tenure and the expiry of tabu moves,
// aspiration, best/phase/stall bookkeeping, kicks, stop checks), the point
// (binary values point_, and the values ints_ of integer variables, empty on a
// binary model), its energy and the delta of every variable's move (the
// energy change it makes) in arithmetic E, ordered by `Order` (MoveOrder
// for int64 deltas, GroupOrder for any).  The model kind (`Model`, which
// derives from FlipTabu<Model, E, Order>) keeps whatever its deltas are
// updated from and supplies, called statically:
//   E load_deltas()                 the deltas of the point into delta_ (nothing
//                                  tabu yet), returning its energy;
//   uint64_t evaluated(uint64_t taken)  the run information's count for
//                                  `taken` moves;
//   static constexpr bool kCoinOnScan  whether a delta update on a scanned
//                                  (not bucketed) MoveOrder still draws its
//                                  coin (the QUBO walk does: its random
//                                  stream stays as it was);
//   static constexpr bool kKickFreesTabu  whether a kick ends with every move
//                                  allowed again (the generic walk: a kick's
//                                  random integer value, often far off,
//                                  would otherwise stay for a tenure);
// and for a walk of binary flips (variable i is point_[i], its move the flip):
//   void flip_neighbours(uint32_t i)  before point_[i] changes: add_delta(j, d)
//                                  for every other variable whose delta the
//                                  flip of i changes by d;
// or, for other moves, in place of flip_neighbours:
//   E take(uint32_t i)             makes variable i's move (the one its delta
//                                  prices), sets the changed deltas (set_delta,
//                                  i's own too), point_, ints_ and hash_ (the
//                                  Zobrist hash of point_), returns its delta;
//   E take_random(uint32_t i, Rng&)  the same for a random move of i (kicks);
// a GroupOrder walk also hides delta_of (E delta_of(uint32_t i): the whole
// delta of move i), and a model may answer an uphill move with a pair of
// moves (kPairs below).

// Whether a model answers an uphill move with a pair of moves: its public
// `static constexpr bool kPairs` and `uint32_t pair_instead(uint32_t i,
// uint32_t &follow)`, the move to take now instead of i with the pair's
// second in `follow`, taken next whatever its delta then is (i itself
// leaves follow alone).
template <class Model> inline constexpr bool kPairs = requires { requires Model::kPairs; };

template <class Model, class E = int64_t, class Order = MoveOrder> class FlipTabu {
public:
    // Starts the walk at x and ints (which become its best).
    void reset(const std::vector<uint8_t> &x, const std::vector<E> &ints, Rng &rng) {
        rng_ = &rng;
        point_ = x;
        ints_ = ints;
        load(rng);
        best_point_ = point_;
        best_i_ = ints_;
        best_hash_ = pool_hash();
        best_t_ = seconds_since(cx_.t0);
        book_.start(energy_, it_);
        phase_hash_ = hash_;
        report_point<E>(cx_, energy_, point_, ints_);
    }
    void reset(const std::vector<uint8_t> &x, Rng &rng) { reset(x, {}, rng); }

    // `moves` tabu moves, fewer when the target is met or `stop` says so
    // (the search's stop, or the round's target met by another walk; a walk
    // of a long round would otherwise run past the time limit the driver
    // looks at between rounds); `out` (a TabuChunk, or any record with a
    // pool of energies E and an evaluated count) receives the walk's points.
    template <class Chunk>
    void run(uint64_t moves, Rng &rng, const std::optional<E> &target, const StopCheck &stop, Chunk &out) {
        const bool many = cx_.params->keep() > 1;
        rng_ = &rng;
        nbits_ = 0;
        bool hit = target && book_.best <= *target;
        uint64_t taken = 0;
        for (uint64_t m = 0; m < moves && !hit && var_count_ > 0; ++m) {
            if (stop.at(m))
                break;
            expire();
            move(pick(rng), false);
            ++taken;
            if (many && out.pool.wants(energy_))
                out.pool.offer(energy_, pool_hash(), point_, ints_, seconds_since(cx_.t0));
            const auto step = book_.after(energy_, it_, sh_.stall);
            if (step.stalled) {
                kick(rng);
            } else if (step.better) {
                phase_hash_ = hash_;
                if (step.new_best) {
                    best_point_ = point_;
                    best_i_ = ints_;
                    best_hash_ = pool_hash();
                    best_t_ = seconds_since(cx_.t0);
                    hit = target && energy_ <= *target;
                    if (report_point<E>(cx_, energy_, point_, ints_) && stop.now())
                        break;
                }
            }
        }
        if (hit)
            stop.meet();
        out.evaluated += self().evaluated(taken);
        out.pool.offer(book_.best, best_hash_, best_point_, best_i_, best_t_);
    }

    // For the tests: the walk's energy and kept deltas, the point, a move.
    const E &energy() const { return energy_; }
    const std::vector<E> &kept_deltas() const { return delta_; }
    const std::vector<uint8_t> &point() const { return point_; }
    const std::vector<E> &ints() const { return ints_; }
    void flip_for_test(uint32_t i) { move(i, false); }
    const E &best_energy() const { return book_.best; }

protected:
    FlipTabu(const Context &cx, uint32_t n, const TabuShape &sh)
        : cx_(cx), sh_(sh), var_count_(n), order_(n, sh.delta_span, sh.buckets),
          tabu_order_(Order::kTree || sh.buckets ? n : 0, sh.delta_span, sh.buckets),
          ring_(sh.tenure.base + sh.tenure.rand + 1) {
        expiring_.resize(ring_);
        tabu_until_.assign(var_count_, 0);
        tabu_pos_.assign(var_count_, kNone32);
        delta_.resize(var_count_);
    }

    // The delta of variable j changes by d.
    void add_delta(uint32_t j, const E &d) {
        delta_[j] += d;
        reorder(j);
    }
    // The delta of variable j becomes g.
    void set_delta(uint32_t j, const E &g) {
        if (delta_[j] == g)
            return;
        delta_[j] = g;
        reorder(j);
    }
    // The same for a variable whose group changed (a GroupOrder), whatever g is.
    void regroup(uint32_t j, const E &g) {
        delta_[j] = g;
        reorder(j);
    }
    // A GroupOrder's group grp changed the part of its members' deltas it adds.
    void share_changed(uint32_t grp) {
        order_.share_changed(grp);
        tabu_order_.share_changed(grp);
    }
    // Hands the group tables to both orders of a GroupOrder walk.
    template <class Share> void attach_groups(const uint32_t *group_of, const Share *share, uint32_t groups) {
        order_.attach(group_of, share, groups);
        tabu_order_.attach(group_of, share, groups);
    }
    // The whole delta of variable i's move: its kept delta, plus its group's share in a
    // GroupOrder walk (whose model hides this).
    E delta_of(uint32_t i) const { return delta_[i]; }
    // The allowed moves (a model that picks pairs of them reads its order).
    const Order &allowed() const { return order_; }

    // A walk of binary flips: flips x_i (the default `take`).
    E take(uint32_t i) {
        const E g = delta_[i];
        self().flip_neighbours(i);
        // Flipping back undoes the flip: i's delta changes sign.
        point_[i] ^= 1;
        delta_[i] = -g;
        hash_ ^= cx_.zob->key[i];
        return g;
    }
    E take_random(uint32_t i, Rng &) { return self().take(i); }

    const Context &cx_;
    const TabuShape &sh_;
    uint32_t var_count_;
    std::vector<uint8_t> point_;
    std::vector<E> ints_;
    std::vector<E> delta_;
    uint64_t hash_ = 0;

private:
    Model &self() { return static_cast<Model &>(*this); }
    // Tabu moves sit in an order of their own with buckets (the tenure
    // grows with n, and scanning them at every move would cost O(n)) and
    // with a tree; a scanned MoveOrder scans the tabu list instead.
    bool tabu_ordered() const { return Order::kTree || order_.bucketed(); }
    // The hash the pools tell points apart by (the integers' values mixed
    // into the Zobrist hash of point_).
    uint64_t pool_hash() const { return ints_.empty() ? hash_ : hash_ints(hash_, ints_); }

    void reorder(uint32_t j) {
        if (tabu_pos_[j] == kNone32)
            order_.update(j, delta_[j], order_.bucketed() || Model::kCoinOnScan ? coin() : false);
        else if (order_.bucketed())
            tabu_order_.update(j, delta_[j], coin());
        else if (Order::kTree)
            tabu_order_.update(j, delta_[j], false);
    }

    // Deltas, energy and hash of the point, with no move tabu.
    void load(Rng &rng) {
        for (uint32_t v : tabu_list_) {
            tabu_pos_[v] = kNone32;
            tabu_until_[v] = 0;
        }
        tabu_list_.clear();
        for (auto &ex : expiring_)
            ex.clear();
        order_.clear();
        if (tabu_ordered())
            tabu_order_.clear();
        hash_ = cx_.zob->hash(point_);
        follow_ = kNone32;
        energy_ = self().load_deltas();
        for (uint32_t i = 0; i < var_count_; ++i)
            order_.insert(i, delta_[i], rng.below(2) == 0);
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
                if (tabu_ordered())
                    tabu_order_.remove(v);
                order_.insert(v, delta_[v], coin());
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

    // The move to take: the allowed move of lowest delta, or a tabu one that
    // leads below the walk's best (aspiration), or the best tabu one when
    // every move is tabu.
    uint32_t pick(Rng &rng) {
        if constexpr (kPairs<Model>)
            if (follow_ != kNone32)
                return std::exchange(follow_, kNone32);
        uint32_t i = order_.best(tabu_ordered() ? 0 : static_cast<uint32_t>(rng.below(var_count_)));
        uint32_t ta = kNone32;
        if (tabu_ordered()) {
            const uint32_t b = tabu_order_.best(0);
            if (b != var_count_)
                ta = b;
        } else {
            for (uint32_t v : tabu_list_)
                if (ta == kNone32 || delta_[v] < delta_[ta])
                    ta = v;
        }
        if (ta != kNone32) {
            if (i == var_count_)
                return ta;
            const E gt = self().delta_of(ta);
            if (aspires(energy_, gt, book_.best) && gt < self().delta_of(i))
                i = ta;
        }
        if constexpr (kPairs<Model>)
            if (i != var_count_ && !(self().delta_of(i) < E(0)))
                i = self().pair_instead(i, follow_);
        return i;
    }

    // Makes variable i's move (a random one in a kick); the variable
    // becomes tabu (again) for a tenure.
    void move(uint32_t i, bool random) {
        const E g = random ? self().take_random(i, *rng_) : self().take(i);
        energy_ += g;
        if (tabu_pos_[i] == kNone32) {
            order_.remove(i);
            tabu_pos_[i] = static_cast<uint32_t>(tabu_list_.size());
            tabu_list_.push_back(i);
            if (order_.bucketed())
                tabu_order_.insert(i, delta_[i], coin());
            else if (Order::kTree)
                tabu_order_.insert(i, delta_[i], false);
        } else if (order_.bucketed()) {
            tabu_order_.update(i, delta_[i], coin());
        } else if (Order::kTree) {
            tabu_order_.update(i, delta_[i], false);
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
            point_ = best_point_;
            ints_ = best_i_;
            load(rng);
        }
        follow_ = kNone32;
        // Back at the same point as after the last phase: kick a little harder.
        const uint64_t k = sh_.kicks.flips(same, stale);
        for (uint64_t r = 0; r < k; ++r)
            move(static_cast<uint32_t>(rng.below(var_count_)), true);
        if constexpr (Model::kKickFreesTabu)
            while (!tabu_list_.empty()) {
                const uint32_t v = tabu_list_.back();
                untabu(v);
                if (tabu_ordered())
                    tabu_order_.remove(v);
                order_.insert(v, delta_[v], order_.bucketed() ? coin() : false);
            }
        book_.new_phase(energy_, it_);
        phase_hash_ = hash_;
    }

    Order order_;      // the allowed moves
    Order tabu_order_; // the tabu moves, when tabu_ordered()
    E energy_ = 0;
    uint64_t it_ = 0, ring_ = 1;
    std::vector<uint64_t> tabu_until_;
    std::vector<std::vector<uint32_t>> expiring_; // the moves whose tenure ends at it_ (mod ring_)
    std::vector<uint32_t> tabu_list_, tabu_pos_;  // the tabu moves, each one's place in the list
    PhaseBook<E, true> book_;                     // moves counted by it_
    std::vector<uint8_t> best_point_;
    std::vector<E> best_i_;
    uint64_t best_hash_ = 0;
    double best_t_ = 0;
    uint64_t phase_hash_ = 0, last_phase_hash_ = 0;
    Rng *rng_ = nullptr;
    uint64_t bits_ = 0;
    unsigned nbits_ = 0;
    uint32_t follow_ = kNone32; // the second move of a pair, taken next
};

} // namespace zolvo::core::easy
