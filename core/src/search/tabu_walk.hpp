// The tabu walk of EasySolver on QUBO models in 64-bit arithmetic: 1-flip
// moves, incrementally kept gains (in buckets, or in a scanned array on
// dense models), aspiration, and kicks when a phase stagnates.
//
// Cost: a move costs the degree of its variable (gain updates of the
// neighbours) plus O(1) with buckets or O(n) without; memory O(n + nnz).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "search/tabu_engine.hpp"

namespace zolvo::core::easy {


// One thread's tabu walk: 1-flip tabu search with aspiration, in phases
// that end when the phase has not improved for `stall` moves; then a kick
// flips a number of random variables that grows with the phases since the
// walk's best last improved, and every fourth such phase the walk goes back
// to its best and kicks from there.
// The shape of a QUBO's walks (tabu_walk.cpp).
TabuShape qubo_shape(const QuboForm<int64_t> &q);

class TabuWalk {
public:
    TabuWalk(const Context &cx, const QuboForm<int64_t> &q, const TabuShape &sh)
        : cx_(cx), q_(q), sh_(sh), n_(q.n), order_(q.n, sh.gain_span, sh.buckets),
          tabu_order_(sh.buckets ? q.n : 0, sh.gain_span, sh.buckets) {
        ring_ = sh.tenure.base + sh.tenure.rand + 1;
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
        report_point<int64_t>(cx_, e_, x_, {});
    }
    // `moves` tabu moves (fewer when the target is met).
    void run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, TabuChunk &out) {
        const bool many = cx_.p->keep() > 1;
        rng_ = &rng;
        nbits_ = 0;
        bool hit = target && best_e_ <= *target;
        for (uint64_t m = 0; m < moves && !hit; ++m) {
            if ((m & (sh_.check - 1)) == 0 && cx_.stopped())
                break;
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
            const uint32_t i = pick_tabu_move(order_, tabu_order_, tabu_list_, gain_, e_, best_e_, n_, rng);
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
                    if (report_point<int64_t>(cx_, e_, x_, {}) && cx_.stopped())
                        break;
                }
            } else if (++since_ >= sh_.stall) {
                kick(rng);
            }
        }
        out.pool.offer(best_e_, best_hash_, best_x_, {}, best_t_);
    }

private:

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
        // The fields sit in gain_ first: the energy is read from them.
        for (uint32_t i = 0; i < n_; ++i)
            gain_[i] = q_.field(x_.data(), i);
        e_ = energy_from_fields(q_, x_.data(), gain_.data());
        for (uint32_t i = 0; i < n_; ++i) {
            if (x_[i])
                gain_[i] = -gain_[i];
            order_.insert(i, gain_[i], rng.below(2) == 0);
        }
        hash_ = cx_.zob->hash(x_);
    }
    void begin_phase() {
        phase_best_ = e_;
        phase_hash_ = hash_;
        since_ = 0;
    }
    void untabu(uint32_t v) { drop_from_tabu_list(tabu_list_, tabu_pos_, v); }
    bool coin() { return next_coin(*rng_, bits_, nbits_); }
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
        const uint64_t until = it_ + sh_.tenure.base + quick_below(rng_->next(), sh_.tenure.rand);
        tabu_until_[i] = until;
        expiring_[until % ring_].push_back(i);
    }
    void kick(Rng &rng) {
        const bool same = phase_hash_ == last_phase_hash_;
        last_phase_hash_ = phase_hash_;
        ++stale_phases_;
        if (stale_phases_ % tuning::kBackToBestEvery == 0) {
            // Long stagnation: back to the best, then a kick from there.
            x_ = best_x_;
            load(rng);
        }
        // Back at the same point as after the last phase: kick a little harder.
        const uint64_t k = sh_.kicks.flips(same, stale_phases_);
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

} // namespace zolvo::core::easy
