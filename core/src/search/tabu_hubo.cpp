#include "search/tabu_hubo.hpp"

#include <algorithm>
#include <cstdlib>

namespace zolvo::core::easy {

TabuShape hubo_shape(const GenericForm<int64_t> &f) {
    const uint32_t n = f.n;
    uint64_t lits_touched = 0;
    int64_t span = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t s = 0;
        for (uint32_t k = f.binc_off[i]; k < f.binc_off[i + 1]; ++k) {
            const uint32_t t = f.binc[k] >> 1;
            s += std::llabs(f.coef[t]);
            lits_touched += f.lit_off[t + 1] - f.lit_off[t];
        }
        span = std::max(span, s);
    }
    return TabuShape(n, span, lits_touched, tuning::hubo_kicks(n), tuning::kHuboCheckMost);
}

uint64_t hubo_round_moves(const TabuShape &sh, unsigned round) {
    // The first round does about 2 * 10^5 units of work per thread (about a
    // millisecond), each later one twice the one before, up to 2^5 times:
    // a walk that meets the target ends its round only when the other
    // threads end theirs, so rounds stay short.
    const double first = std::max(tuning::kHuboFirstMoves, tuning::kHuboFirstWork / std::max(1.0, sh.move_cost));
    return static_cast<uint64_t>(first) << std::min(round, tuning::kHuboDoublings);
}

HuboTabuWalk::HuboTabuWalk(const Context &cx, const GenericForm<int64_t> &f, const TabuShape &sh)
    : cx_(cx), f_(f), sh_(sh), n_(f.n), order_(f.n, sh.gain_span, sh.buckets),
      tabu_order_(sh.buckets ? f.n : 0, sh.gain_span, sh.buckets) {
    ring_ = sh.tenure.base + sh.tenure.rand + 1;
    expiring_.resize(ring_);
    tabu_until_.assign(n_, 0);
    tabu_pos_.assign(n_, kNone32);
    gain_.resize(n_);
}

void HuboTabuWalk::reset(const std::vector<uint8_t> &x, Rng &rng) {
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

// Energy, false-literal counts, gains and hash of x_, with no move tabu.
void HuboTabuWalk::load(Rng &rng) {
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
    const size_t nt = f_.coef.size();
    terms_.assign(nt, TermState{});
    std::fill(gain_.begin(), gain_.end(), 0);
    e_ = f_.constant;
    for (size_t t = 0; t < nt; ++t) {
        TermState &ts = terms_[t];
        for (uint32_t k = f_.lit_off[t]; k < f_.lit_off[t + 1]; ++k)
            if (!lit_true(f_.lits[k])) {
                ++ts.zeros;
                ts.false_xor ^= f_.lits[k] & ~kNegBit;
            }
        const int64_t c = f_.coef[t];
        if (ts.zeros == 0) {
            e_ += c;
            for (uint32_t k = f_.lit_off[t]; k < f_.lit_off[t + 1]; ++k)
                gain_[f_.lits[k] & ~kNegBit] -= c;
        } else if (ts.zeros == 1) {
            gain_[ts.false_xor] += c;
        }
    }
    for (uint32_t i = 0; i < n_; ++i)
        order_.insert(i, gain_[i], rng.below(2) == 0);
    hash_ = cx_.zob->hash(x_);
}

void HuboTabuWalk::add_gain(uint32_t j, int64_t d) {
    gain_[j] += d;
    if (!order_.bucketed()) {
        if (tabu_pos_[j] == kNone32)
            order_.update(j, gain_[j], false);
    } else if (tabu_pos_[j] == kNone32) {
        order_.update(j, gain_[j], coin());
    } else {
        tabu_order_.update(j, gain_[j], coin());
    }
}

void HuboTabuWalk::untabu(uint32_t v) { drop_from_tabu_list(tabu_list_, tabu_pos_, v); }

bool HuboTabuWalk::coin() { return next_coin(*rng_, bits_, nbits_); }

void HuboTabuWalk::flip(uint32_t i) {
    const int64_t g = gain_[i];
    for (uint32_t k = f_.binc_off[i]; k < f_.binc_off[i + 1]; ++k) {
        const uint32_t t = f_.binc[k] >> 1;
        const bool was_true = (x_[i] ^ (f_.binc[k] & 1)) != 0;
        TermState &ts = terms_[t];
        const uint32_t z = ts.zeros;
        const int64_t c = f_.coef[t];
        if (was_true) { // z -> z + 1
            if (z == 0) {
                // every other variable's -c goes away
                for (uint32_t q = f_.lit_off[t]; q < f_.lit_off[t + 1]; ++q)
                    if ((f_.lits[q] & ~kNegBit) != i)
                        add_gain(f_.lits[q] & ~kNegBit, c);
            } else if (z == 1) {
                add_gain(ts.false_xor, -c); // the one false literal's variable
            }
            ts.zeros = z + 1;
        } else { // z -> z - 1
            if (z == 1) {
                for (uint32_t q = f_.lit_off[t]; q < f_.lit_off[t + 1]; ++q)
                    if ((f_.lits[q] & ~kNegBit) != i)
                        add_gain(f_.lits[q] & ~kNegBit, -c);
            } else if (z == 2) {
                add_gain(ts.false_xor ^ i, c); // the false literal besides i's
            }
            ts.zeros = z - 1;
        }
        ts.false_xor ^= i;
    }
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

uint32_t HuboTabuWalk::pick(Rng &rng) {
    return pick_tabu_move(order_, tabu_order_, tabu_list_, gain_, e_, best_e_, n_, rng);
}

void HuboTabuWalk::run(uint64_t moves, Rng &rng, const std::optional<int64_t> &target, const WalkStop &stop,
                       TabuChunk &out) {
    const bool many = cx_.p->keep() > 1;
    rng_ = &rng;
    nbits_ = 0;
    bool hit = target && best_e_ <= *target;
    // The stop is looked at about every 2 * 10^4 units of work, so a walk
    // on a large model ends soon after the time limit.
    const uint64_t check = sh_.check;
    uint64_t m = 0;
    for (; m < moves && !hit; ++m) {
        if ((m & (check - 1)) == 0 && stop.now())
            break;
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
        flip(pick(rng));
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
                if (report_point<int64_t>(cx_, e_, x_, {}) && stop.now())
                    break;
            }
        } else if (++since_ >= sh_.stall) {
            kick(rng);
        }
    }
    if (hit && stop.met)
        stop.met->store(true, std::memory_order_relaxed);
    out.evaluated += m * static_cast<uint64_t>(sh_.move_cost);
    out.pool.offer(best_e_, best_hash_, best_x_, {}, best_t_);
}

void HuboTabuWalk::kick(Rng &rng) {
    const bool same = phase_hash_ == last_phase_hash_;
    last_phase_hash_ = phase_hash_;
    ++stale_phases_;
    if (stale_phases_ % tuning::kBackToBestEvery == 0) {
        // Long stagnation: back to the best, then a kick from there.
        x_ = best_x_;
        load(rng);
    }
    const uint64_t k = sh_.kicks.flips(same, stale_phases_);
    for (uint64_t r = 0; r < k; ++r)
        flip(static_cast<uint32_t>(rng.below(n_)));
    begin_phase();
}

} // namespace zolvo::core::easy
