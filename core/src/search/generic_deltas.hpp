// Every move's delta (its change of the energy) on a model of the generic
// form (integer variables, native constraints, any degree), kept current as
// moves are made, for the generic tabu walk (tabu_generic.hpp).
//
// The delta of flipping binary variable u is
//     d(u) = a_0(u) + sum over u's constraints c of
//            pen_c(body_c + a_c(u)) - pen_c(body_c),
// where a_0(u) sums the objective terms' changes and a_c(u) the changes of
// c's body terms: a term of value V (coefficient times its integer atoms'
// product) with z false literals adds -V to the sum of each of its
// variables when z = 0 and +V to the one false literal's when z = 1.  Each
// literal of each term keeps what it adds, so a move updates the sums of
// its terms' other variables only (terms with z at least 2 before and after
// add nothing).  A variable's d is recomputed from its sums, one penalty per
// constraint, when a sum or the body of one of its constraints changed.
// The moves of an integer variable (steps of one, the jumps of
// jump_candidates) are priced anew by GenericState when a term holding it
// changes value or a body of its constraints changes.
//
// Cost: a move costs its variable's terms times their degree, plus one
// recomputation per variable whose sums changed and per member of a
// constraint whose body changed (a penalty per constraint of a binary
// variable, GenericState's pricing of an integer one); memory O(model).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "search/generic_anneal.hpp"
#include "search/generic_links.hpp"
#include "search/wide_groups.hpp"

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
        if (con.exponent == 2 && con.allowed.empty()) {
            const double da = to_double(a), w = to_double(con.weight), den = 2.0 * d2 + 2.0 * w * da * da;
            if (den > 0)
                for (const T &bound : {con.lo, con.hi})
                    add_real((2.0 * w * da * (da * dcur - to_double(body) + to_double(bound)) - d1) / den);
        }
    }
}

// The kept deltas of one walk's moves.  `changed(v)` is called for every
// variable whose move (or its delta, or its group) may have changed, and
// with `grouping` `shifted(g)` for every group whose share changed: a
// grouped variable's delta is then its own part (own) plus its group's
// share (WideGroups); without, every member of a wide constraint is
// repriced when its body changes, as a narrow one's.  What a move reads
// of a literal and of a variable sits in one record each (Lit, Var): a move
// visits its terms' other variables at random places of the model.
template <class T> class GenericDeltas {
public:
    GenericDeltas(const GenericForm<T> &f, const GenericLinks &l, bool grouping)
        : st(f), form_(f), links_(l), grouping_(grouping && l.grouped > 0),
          groups_(grouping_ ? l.grouped : 0, l.bin_count + l.int_count, grouping_ ? static_cast<uint32_t>(f.cons.size()) : 0) {
        lits_.resize(f.lits.size());
        for (size_t q = 0; q < lits_.size(); ++q) {
            lits_[q].slot = l.lit_slot[q];
            lits_[q].var = f.lits[q] & ~kNegBit;
            lits_[q].neg = (f.lits[q] & kNegBit) ? 1 : 0;
        }
        vars_.resize(l.bin_count + l.int_count);
        for (uint32_t u = 0; u < l.bin_count; ++u) {
            vars_[u].first = l.slot_off[u];
            vars_[u].end = l.slot_off[u + 1];
        }
        dirty_.resize(l.bin_count + l.int_count);
        cons_.resize(f.cons.size());
        cons_stamp_.assign(f.cons.size(), 0);
    }

    // The state of the point: read-only outside (moves go through here).
    GenericState<T> st;

    // Loads the point and prices every move.
    void load(const std::vector<uint8_t> &x, const std::vector<T> &iv) {
        st.set_all(x, iv);
        for (auto &lit : lits_)
            lit.add = T(0);
        sum_.assign(links_.slot_cons.size(), T(0));
        for (auto &v : vars_) {
            v.obj = T(0);
            v.mark = 0;
        }
        std::fill(cons_stamp_.begin(), cons_stamp_.end(), 0);
        epoch_ = 0;
        to_.assign(links_.int_count, T(0));
        groups_.clear();
        for (size_t t = 0; t < form_.coef.size(); ++t)
            if (st.zeros[t] <= 1)
                refresh_term(static_cast<uint32_t>(t), false);
        for (uint32_t v = 0; v < links_.bin_count + links_.int_count; ++v)
            price(v);
        groups_.take_shifted([](uint32_t) {});
    }

    // The delta of variable v's move: a flip, or the integer's best step
    // or jump (to value to(j)); its own part and its group (kNone: none)
    // when grouped, the groups' table (per variable) and their shares.
    T delta(uint32_t v) const {
        const uint32_t g = groups_.of(v);
        return g == WideGroups<T>::kNone ? vars_[v].delta : T(vars_[v].delta + groups_.share(g));
    }
    const T &own(uint32_t v) const { return vars_[v].delta; }
    const T &to(uint32_t j) const { return to_[j]; }
    uint32_t group(uint32_t v) const { return groups_.of(v); }
    const WideGroups<T> &groups() const { return groups_; }
    // Whether the wide constraints' members are grouped: not when none is
    // in exactly one wide constraint (all integers, or every binary member
    // in two or more), and then groups() holds no constraint's list.
    bool grouping() const { return grouping_; }
    // What constraint c adds to a move that moves its body by `step`.
    T share(uint32_t c, const T &step) const {
        return step == T(0) ? T(0) : T(form_.cons[c].penalty(st.body[c] + step) - st.pen[c]);
    }

    // Flips binary variable i.
    template <class F, class G> void flip(uint32_t i, F &&changed, G &&shifted) {
        begin();
        st.apply_flip(i, delta(i));
        mark_dirty(i, true);
        const uint8_t xi = st.bits[i];
        for (uint32_t k = form_.binc_off[i]; k < form_.binc_off[i + 1]; ++k) {
            const uint32_t t = form_.binc[k] >> 1;
            const bool now_true = (xi ^ (form_.binc[k] & 1)) != 0;
            const uint32_t z = st.zeros[t];
            const uint32_t least = now_true ? z : z - 1; // the lower of the counts before and after
            if (least <= 1)
                refresh_term(t, true);
            if (least == 0)
                term_value_changed(t);
        }
        finish(changed, shifted);
    }

    // Sets integer variable j to v, a move of delta d.
    template <class F, class G> void set_int(uint32_t j, const T &v, const T &d, F &&changed, G &&shifted) {
        begin();
        st.apply_int(j, v, d);
        mark_dirty(links_.bin_count + j, true);
        for (uint32_t k = form_.iinc_off[j]; k < form_.iinc_off[j + 1]; ++k) {
            const uint32_t t = form_.iinc[k];
            if (st.zeros[t] <= 1)
                refresh_term(t, true);
            if (st.zeros[t] == 0)
                term_value_changed(t);
        }
        finish(changed, shifted);
    }

    // The last move's variables listed as changed (`changed` was called
    // for each) and the constraints whose body it moved.
    std::span<const uint32_t> changed() const { return {dirty_.data(), ndirty_}; }
    std::span<const uint32_t> moved_bodies() const { return {cons_.data(), ncons_}; }

    // Moves priced since the last call (the run information's count).
    uint64_t take_evaluated() { return std::exchange(evaluated_, 0); }

private:
    struct Lit {
        T add{};           // what the literal adds to its variable's sum
        uint32_t slot = 0; // that sum (GenericLinks::lit_slot)
        uint32_t var : 31 = 0;
        uint32_t neg : 1 = 0;
    };
    struct Var {
        T delta{};                // the delta of its move (its own part when grouped)
        T obj{};                  // binary: its objective sum (sum_ holds the others)
        uint32_t first = 0, end = 0; // binary: its slots, the objective's first
        uint32_t mark = 0;        // 2 epoch (+1: to be repriced) when listed in this move
    };

    void begin() {
        if (++epoch_ == (1u << 31)) { // the marks would wrap: clear them
            for (auto &v : vars_)
                v.mark = 0;
            std::fill(cons_stamp_.begin(), cons_stamp_.end(), 0);
            epoch_ = 1;
        }
        ndirty_ = ncons_ = 0;
    }
    // Lists v as changed; `reprice`: to be repriced (otherwise its delta was
    // kept up to date in place).
    void mark_dirty(uint32_t v, bool reprice) {
        uint32_t &mark = vars_[v].mark;
        if ((mark >> 1) != epoch_) {
            mark = epoch_ << 1;
            dirty_[ndirty_++] = v;
        }
        mark |= reprice ? 1u : 0u;
    }
    // Term t now adds to its literals' sums what its count and value say;
    // `mark` lists the variables whose sums changed.  A change of an
    // objective sum alone moves the variable's delta by as much: it is
    // repriced only when a constraint's sum or body changed too.
    void refresh_term(uint32_t t, bool mark) {
        const uint32_t z = st.zeros[t];
        const T value = z <= 1 ? T(form_.coef[t] * st.iprod[t]) : T(0);
        for (uint32_t q = form_.lit_off[t]; q < form_.lit_off[t + 1]; ++q) {
            Lit &lit = lits_[q];
            const bool is_true = (st.bits[lit.var] ^ lit.neg) != 0;
            const T add = z == 0 ? T(-value) : (z == 1 && !is_true) ? value : T(0);
            if (add == lit.add)
                continue;
            const T by = add - lit.add;
            lit.add = add;
            Var &var = vars_[lit.var];
            if (lit.slot == var.first) {
                var.obj += by;
                if (mark) {
                    var.delta += by;
                    mark_dirty(lit.var, false);
                }
            } else {
                sum_[lit.slot] += by;
                if (mark)
                    mark_dirty(lit.var, true);
            }
        }
    }
    // Term t's value entered, left or changed: its integer atoms' moves and
    // its constraint's body (so every member's move) change.
    void term_value_changed(uint32_t t) {
        for (uint32_t q = form_.iat_off[t]; q < form_.iat_off[t + 1]; ++q)
            mark_dirty(links_.bin_count + form_.iatoms[q], true);
        const uint32_t g = form_.group[t];
        if (g != 0 && cons_stamp_[g - 1] != epoch_) {
            cons_stamp_[g - 1] = epoch_;
            cons_[ncons_++] = g - 1;
        }
    }
    // A changed body reprices its wide constraint's groups and the members
    // not grouped (all of a narrow constraint's).
    template <class F, class G> void finish(F &&changed, G &&shifted) {
        for (uint32_t q = 0; q < ncons_; ++q) {
            const uint32_t c = cons_[q];
            if (!grouping_) {
                for (uint32_t k = links_.mem_off[c]; k < links_.mem_off[c + 1]; ++k)
                    mark_dirty(links_.mem[k], true);
                continue;
            }
            if (links_.wide[c])
                evaluated_ += groups_.reshare(c, [&](const T &step) { return share(c, step); });
            for (uint32_t k = links_.loose_off[c]; k < links_.loose_off[c + 1]; ++k)
                mark_dirty(links_.loose[k], true);
        }
        for (uint32_t q = 0; q < ndirty_; ++q) {
            if (vars_[dirty_[q]].mark & 1)
                price(dirty_[q]);
            changed(dirty_[q]);
        }
        groups_.take_shifted(shifted);
    }

    // Prices variable v's move from its sums (binary) or anew (integer).
    void price(uint32_t v) {
        Var &var = vars_[v];
        if (v < links_.bin_count) {
            ++evaluated_;
            const uint32_t ws = grouping_ ? links_.wide_slot[v] : GenericLinks::kNoIndex;
            T d = var.obj;
            for (uint32_t s = var.first + 1; s < var.end; ++s)
                if (s != ws && !(sum_[s] == T(0)))
                    d += share(links_.slot_cons[s], sum_[s]);
            var.delta = d;
            if (ws != GenericLinks::kNoIndex) {
                const uint32_t c = links_.slot_cons[ws];
                groups_.place(v, c, sum_[ws], [&](const T &step) { return share(c, step); });
            }
            return;
        }
        const uint32_t j = v - links_.bin_count;
        const T cur = st.iv[j];
        bool any = false;
        auto consider = [&](const T &to) {
            const T d = st.int_delta(j, to);
            ++evaluated_;
            if (!any || d < var.delta) {
                var.delta = d;
                to_[j] = to;
                any = true;
            }
        };
        if (cur < form_.int_hi[j])
            consider(cur + T(1));
        if (form_.int_lo[j] < cur)
            consider(cur - T(1));
        if (!any) { // a one-value range: no move
            var.delta = T(0);
            to_[j] = cur;
            return;
        }
        jump_candidates(form_, st, j, jump_);
        for (const T &to : jump_.values)
            consider(to);
    }

    const GenericForm<T> &form_;
    const GenericLinks &links_;
    std::vector<Lit> lits_; // per literal of a term (as f.lits)
    std::vector<Var> vars_; // per variable
    std::vector<T> sum_;    // per slot, but an objective slot (Var::obj)
    std::vector<T> to_;     // per integer variable: the value of its best move
    uint32_t epoch_ = 0;
    // The variables to list as changed and the constraints whose body
    // changed in this move (each once, by the marks).
    std::vector<uint32_t> dirty_, cons_, cons_stamp_;
    uint32_t ndirty_ = 0, ncons_ = 0;
    JumpScratch<T> jump_;
    bool grouping_;
    WideGroups<T> groups_;
    uint64_t evaluated_ = 0;
};

} // namespace zolvo::core::easy
