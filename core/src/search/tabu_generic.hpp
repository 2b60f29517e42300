// The tabu walk of EasySolver after the general annealer, on models with
// integer variables or native constraints: every move of a neighbourhood
// (binary flips, integer steps of ±1, and for an integer variable that
// enters its terms linearly a jump to the values that put a constraint body
// on a bound of its range or minimise the penalty with the objective) is
// priced exactly by GenericState, which keeps the constraint bodies, so a
// delta is the change of the objective's terms holding the variable plus the
// change of each touched constraint's penalty.  The best allowed move is
// taken; a changed variable stays tabu for a tenure, a tabu move is allowed
// when it reaches a new best (aspiration), and a phase without improvement
// ends in a kick.
//
// Why a full scan per move: on these models one move changes a constraint
// body and with it the delta of every variable in that constraint, so kept
// deltas would be rescanned as often as they are read.
//
// Cost: a move costs one pass over the incidence of every variable (the
// terms each one is in) plus the jump candidates; memory O(variables).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "search/generic_anneal.hpp"
#include "search/search_tuning.hpp"
#include "search/tabu_engine.hpp"

namespace zolvo::core::easy {

// Values of integer variable j worth a jump from its current value v0,
// beyond the steps of one, for a variable that its objective terms hold at
// most twice and its constraint bodies once: the objective is then
// a2·v² + a1·v + const and each body linear in v.  The candidates: the
// objective's own best (its vertex, or a bound), the values that put a
// body on a bound of one of its ranges, and for a squared distance the
// balance of objective and penalty beyond a bound (rounded either way).
// None when the variable is in more than four constraints (not cheap).
template <class T> struct JumpScratch {
    std::vector<T> values;
    std::vector<std::pair<uint32_t, T>> slope; // (constraint, coefficient of v in its body)
};

template <class T> void jump_candidates(const GenericForm<T> &f, const GenericState<T> &st, uint32_t j,
                                        JumpScratch<T> &js) {
    auto &out = js.values;
    auto &slope = js.slope;
    out.clear();
    slope.clear();
    const T cur = st.iv[j];
    T a1 = 0, a2 = 0;
    for (uint32_t k = f.iinc_off[j]; k < f.iinc_off[j + 1]; ++k) {
        const uint32_t t = f.iinc[k];
        T other = 1;
        int held = 0;
        for (uint32_t a = f.iat_off[t]; a < f.iat_off[t + 1]; ++a) {
            if (f.iatoms[a] == j)
                ++held;
            else
                other *= st.iv[f.iatoms[a]];
        }
        const uint32_t g = f.group[t];
        if (held > (g == 0 ? 2 : 1))
            return;
        if (st.zeros[t] != 0)
            continue;
        const T c = f.coef[t] * other;
        if (g == 0) {
            (held == 1 ? a1 : a2) += c;
            continue;
        }
        auto it = std::find_if(slope.begin(), slope.end(), [&](const auto &e) { return e.first == g - 1; });
        if (it == slope.end())
            slope.emplace_back(g - 1, c);
        else
            it->second += c;
        if (slope.size() > 4)
            return;
    }
    const T lo = f.int_lo[j], hi = f.int_hi[j];
    auto add = [&](const T &v) {
        const T c = v < lo ? lo : hi < v ? hi : v;
        if (c == cur || c == cur + T(1) || c == cur - T(1))
            return;
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    };
    // floor(num / den) and the value above it, as offsets from cur.
    auto add_near = [&](const T &num, const T &den) {
        T q = num / den;
        if (!(q * den == num) && ((num < T(0)) != (den < T(0))))
            q -= T(1);
        add(cur + q);
        add(cur + q + T(1));
    };
    // Rounded either way; a value beyond 2^61 (one double, far from every
    // other) in the search arithmetic when it holds it, else the bound on
    // its side (every range is inside the arithmetic, so that bound is the
    // value clamped).
    auto add_real = [&](double v) {
        if (!std::isfinite(v))
            return;
        if (std::fabs(v) < 0x1.0p61) {
            add(T(static_cast<int64_t>(std::floor(v))));
            add(T(static_cast<int64_t>(std::ceil(v))));
        } else if constexpr (std::is_same_v<T, big_t>) {
            add(big_t(v));
        } else if (sizeof(T) > sizeof(int64_t) && std::fabs(v) < 0x1.0p126) {
            add(static_cast<T>(v));
        } else {
            add(v < 0 ? lo : hi);
        }
    };
    const double d1 = to_double(a1), d2 = to_double(a2), dcur = to_double(cur);
    if (T(0) < a2) {
        add_real(-d1 / (2.0 * d2));
    } else if (a2 < T(0)) {
        add(lo); // concave: one of the bounds
        add(hi);
    } else if (!(a1 == T(0))) {
        add(a1 < T(0) ? hi : lo);
    }
    for (const auto &[c, a] : slope) {
        if (a == T(0))
            continue;
        const auto &con = f.cons[c];
        const T body = st.body[c];
        if (con.allowed.empty()) {
            add_near(con.lo - body, a);
            add_near(con.hi - body, a);
        } else {
            for (const auto &[l, h] : con.allowed) {
                add_near(l - body, a);
                add_near(h - body, a);
            }
        }
        // minimise a2 v² + a1 v + w (a (v - cur) + body - B)² for B a bound
        if (con.k == 2 && con.allowed.empty()) {
            const double da = to_double(a), w = to_double(con.weight), den = 2.0 * d2 + 2.0 * w * da * da;
            if (den > 0)
                for (const T &bound : {con.lo, con.hi})
                    add_real((2.0 * w * da * (da * dcur - to_double(body) + to_double(bound)) - d1) / den);
        }
    }
}

template <class T> class GenericTabu {
public:
    GenericTabu(const Context &cx, const GenericForm<T> &f) : cx_(cx), f_(f) {
        const uint32_t nv = f.n + f.m;
        tenure_ = tuning::tenure(nv);
        stall_ = tuning::generic_stall(nv);
        const double per_var = 1.0 + double(f.binc.size() + f.iinc.size()) / std::max<uint32_t>(1, nv);
        check_ = static_cast<uint32_t>(tuning::check_interval(per_var, tuning::kScanCheckMost));
    }

    // Walks `moves` moves from st's point; offers its best point (and, when
    // the pool keeps several, the points it wants) to `out`.  Returns false
    // when the stop flag ended it.
    bool run(GenericState<T> &st, uint64_t moves, Rng &rng, const std::optional<T> &target, SaChunk<T> &out) {
        const uint32_t n = f_.n, m = f_.m;
        until_.assign(n + m, 0);
        PhaseBook<T, false> book; // moves counted from 0
        book.start(st.energy, 0);
        std::vector<uint8_t> best_x = st.x;
        std::vector<T> best_i = st.iv;
        const bool many = cx_.p->keep() > 1;
        bool ok = true;
        uint64_t it = 0;
        for (; it < moves; ++it) {
            Move mv;
            if (!pick(st, book.best, it, rng, mv, out.evaluated)) {
                ok = false;
                break;
            }
            if (mv.var == kNone)
                break; // nothing can move
            if (mv.var < n)
                st.apply_flip(mv.var, mv.delta);
            else
                st.apply_int(mv.var - n, mv.value, mv.delta);
            until_[mv.var] = it + 1 + tenure_.base + rng.below(tenure_.rand);
            if (many && out.pool.wants(st.energy))
                out.pool.offer(st.energy, hash_ints(cx_.zob->hash(st.x), st.iv), st.x, st.iv,
                               seconds_since(cx_.t0));
            const auto step = book.after(st.energy, it, stall_);
            if (step.new_best) {
                best_x = st.x;
                best_i = st.iv;
                const bool reported = report_point<T>(cx_, book.best, best_x, best_i);
                if (target && !(*target < book.best))
                    break;
                if (reported && cx_.stopped()) {
                    ok = false;
                    break;
                }
            }
            if (step.stalled) {
                kick(st, book.best, best_x, best_i, ++book.stale, rng);
                book.new_phase(st.energy, it);
            }
        }
        out.evaluated += it;
        out.pool.offer(book.best, hash_ints(cx_.zob->hash(best_x), best_i), best_x, best_i, seconds_since(cx_.t0));
        return ok;
    }

private:
    static constexpr uint32_t kNone = ~0u;
    struct Move {
        uint32_t var = kNone; // binary i, or n + integer j
        T value = 0;          // the integer's new value
        T delta = 0;
    };

    // The best allowed move (aspiration: a tabu move reaching below `best`),
    // ties broken at random; with every move tabu, the best tabu move.
    // False when the stop flag was raised during the scan.
    bool pick(GenericState<T> &st, const T &best, uint64_t it, Rng &rng, Move &out, uint64_t &evaluated) {
        Move allowed, tabu;
        uint64_t ties = 0;
        auto consider = [&](uint32_t var, const T &value, const T &d) {
            const bool is_tabu = until_[var] > it && !aspires(st.energy, d, best);
            if (is_tabu) {
                if (tabu.var == kNone || d < tabu.delta)
                    tabu = Move{var, value, d};
                return;
            }
            if (allowed.var == kNone || d < allowed.delta) {
                allowed = Move{var, value, d};
                ties = 1;
            } else if (d == allowed.delta && rng.below(++ties) == 0) {
                allowed = Move{var, value, d};
            }
        };
        const uint32_t n = f_.n;
        for (uint32_t i = 0; i < n; ++i) {
            if ((i & (check_ - 1)) == 0 && cx_.stopped())
                return false;
            consider(i, T(0), st.flip_delta(i));
        }
        evaluated += n;
        for (uint32_t j = 0; j < f_.m; ++j) {
            if ((j & (check_ - 1)) == 0 && cx_.stopped())
                return false;
            const T cur = st.iv[j];
            if (cur < f_.int_hi[j])
                consider(n + j, cur + T(1), st.int_delta(j, cur + T(1)));
            if (f_.int_lo[j] < cur)
                consider(n + j, cur - T(1), st.int_delta(j, cur - T(1)));
            jump_candidates(f_, st, j, jump_);
            for (const T &v : jump_.values)
                consider(n + j, v, st.int_delta(j, v));
            evaluated += 2 + jump_.values.size();
        }
        out = allowed.var != kNone ? allowed : tabu;
        return true;
    }

    // A phase that stalls: a few random moves, from the walk's best every
    // fourth time, more of them the longer the walk has not improved.
    void kick(GenericState<T> &st, const T &best, const std::vector<uint8_t> &best_x, const std::vector<T> &best_i,
              uint64_t stale, Rng &rng) {
        if (stale % tuning::kBackToBestEvery == 0 && !(st.energy == best))
            st.set_all(best_x, best_i);
        const uint32_t nv = f_.n + f_.m;
        const uint64_t k = tuning::generic_kick_moves(nv, stale, rng);
        for (uint64_t s = 0; s < k; ++s) {
            const uint32_t v = static_cast<uint32_t>(rng.below(nv));
            if (v < f_.n) {
                st.apply_flip(v, st.flip_delta(v));
            } else {
                const uint32_t j = v - f_.n;
                const T nvv = int_step(f_, j, st.iv[j], rng);
                if (!(nvv == st.iv[j]))
                    st.apply_int(j, nvv, st.int_delta(j, nvv));
            }
        }
        std::fill(until_.begin(), until_.end(), 0);
    }

    const Context &cx_;
    const GenericForm<T> &f_;
    tuning::Tenure tenure_;
    uint64_t stall_ = 200;
    uint32_t check_ = 1;
    std::vector<uint64_t> until_;
    JumpScratch<T> jump_;
};

// Moves of the walk after the anneal of round r: max(1000, 20 per
// variable), doubling each round up to 16 times that, but not beyond about
// 5·10^7 term visits (a tenth of a second or so).  Longer walks found lower
// energies at equal time (a knapsack and an assignment model); short first
// rounds and the cap keep small time limits and the default stop (rounds
// without improvement) quick.
template <class T> uint64_t walk_budget(const GenericForm<T> &f, unsigned round) {
    const uint64_t base = std::max<uint64_t>(tuning::kWalkMoves, tuning::kWalkMovesPerVar * (f.n + f.m));
    const double scan = double(f.n + f.m) + double(f.binc.size() + f.iinc.size());
    const uint64_t cap =
        std::max<uint64_t>(tuning::kWalkMoves, static_cast<uint64_t>(tuning::kWalkWork / std::max(1.0, scan)));
    return std::min(base << std::min(round, tuning::kWalkDoublings), std::max(base, cap));
}

} // namespace zolvo::core::easy
