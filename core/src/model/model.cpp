#include "model/model.hpp"

#include "algebra/expr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace zolvo::core {

// ---- lookups ----------------------------------------------------------------------------

uint32_t ModelImage::bin_index(uint32_t word) const {
    const uint32_t v = word & ~kNegBit;
    if (v & kIntBit)
        return kEmptySlot;
    auto it = std::lower_bound(bin_words.begin(), bin_words.end(), v);
    if (it == bin_words.end() || *it != v)
        return kEmptySlot;
    return static_cast<uint32_t>(it - bin_words.begin());
}

uint32_t ModelImage::int_index(uint32_t word) const {
    if (!is_int_atom(word))
        return kEmptySlot;
    auto it = std::lower_bound(int_ids.begin(), int_ids.end(), word);
    if (it == int_ids.end() || *it != word)
        return kEmptySlot;
    return static_cast<uint32_t>(it - int_ids.begin());
}

namespace {

// An integer of the model in T: energy_t itself or exact.
template <class T> T in_type(const energy_t &v) {
    if constexpr (std::is_same_v<T, energy_t>)
        return v;
    else
        return to_big(v);
}

// `start` plus the terms of one flat term list (the objective's or a
// constraint body's) under an assignment, in T; false when a step leaves T
// (never for big_t).
template <class T>
bool terms_value(const T &start, const std::vector<coeff_t> &t_coef, const std::vector<uint32_t> &t_ids,
                 const std::vector<uint32_t> &t_off, const std::vector<uint8_t> &bits,
                 const std::vector<energy_t> &ints, T &total) {
    total = start;
    for (size_t t = 0; t + 1 < t_off.size(); ++t) {
        T v = in_type<T>(energy_t(t_coef[t]));
        for (uint32_t k = t_off[t]; k < t_off[t + 1] && v != 0; ++k) {
            const uint32_t id = t_ids[k];
            if (id & kIntBit && !(id & kNegBit)) {
                if (!try_mul(T(v), in_type<T>(ints[id & kIndexMask]), v))
                    return false;
            } else {
                const int b = bits[id & ~kNegBit] ^ ((id & kNegBit) ? 1 : 0);
                if (!b)
                    v = 0;
            }
        }
        if (!try_add(T(total), v, total))
            return false;
    }
    return true;
}

// weight * d^k for a body value f, d the distance of f from lo..hi or, with
// allowed ranges, from the nearest of them; in T, false when a step leaves
// it (never for big_t).
template <class T>
bool penalty_in(const T &f, const energy_t &lo, const energy_t &hi,
                const std::vector<std::pair<energy_t, energy_t>> &allowed, const energy_t &weight, int k,
                T &out) {
    auto dist = [&](const energy_t &lo_e, const energy_t &hi_e, T &d) {
        const T l = in_type<T>(lo_e), h = in_type<T>(hi_e);
        T over = 0;
        d = 0;
        if (f < l && !try_sub(l, f, d))
            return false;
        if (f > h && !try_sub(f, h, over))
            return false;
        if (over > d)
            d = over;
        return true;
    };
    T d = 0;
    if (!allowed.empty()) {
        bool first = true;
        for (const auto &[l, h] : allowed) {
            T dl;
            if (!dist(l, h, dl))
                return false;
            if (first || dl < d)
                d = dl;
            first = false;
        }
    } else if (!dist(lo, hi, d)) {
        return false;
    }
    out = 0;
    if (d == 0)
        return true;
    return try_mul(in_type<T>(weight), d, out) && (k == 1 || try_mul(T(out), d, out));
}

} // namespace

energy_t ModelImage::energy(const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints) const {
    // The bound computed at compile time keeps every partial sum and product
    // of the objective and every penalty in energy_t (the checked steps are
    // a second guard).  The bound counts a constraint at its largest
    // penalty, not at its body's magnitude, so the body itself may leave
    // energy_t: it is then worked out exactly.
    energy_t total;
    if (!terms_value<energy_t>(constant, t_coef, t_ids, t_off, bits, ints, total))
        overflow("an energy");
    for (const auto &c : cons) {
        if (c->weight == 0)
            continue;
        energy_t f, pen;
        if (!terms_value<energy_t>(c->constant, c->t_coef, c->t_ids, c->t_off, bits, ints, f) ||
            !penalty_in<energy_t>(f, c->lo, c->hi, c->allowed, c->weight, c->exponent(), pen)) {
            big_t exact_f, exact_pen;
            terms_value<big_t>(to_big(c->constant), c->t_coef, c->t_ids, c->t_off, bits, ints, exact_f);
            penalty_in<big_t>(exact_f, c->lo, c->hi, c->allowed, c->weight, c->exponent(), exact_pen);
            pen = from_big(exact_pen, "an energy");
        }
        total = add<energy_t>(total, pen, "an energy");
    }
    return total;
}

} // namespace zolvo::core

// ---- expressions -> models ----------------------------------------------------------------------

namespace zolvo::core {

ModelSource model_source(const ExprObj &e) {
    ModelSource src;
    if (!e.declared()) {
        src.objective = e.p;
        return src;
    }
    src.objective = e.p; // the objective and the penalties carried in it
    for (const Item &it : e.x->items) {
        if (!native_item(it))
            continue;
        NativeConsSource c;
        c.body = it.body;
        c.lo = it.lo;
        c.hi = it.hi;
        c.weight = it.weight;
        if (it.kind == Item::Kind::AbsRelu) {
            c.is_penalty = true;
            c.shape = it.k;
        } else {
            c.allowed = it.allowed;
        }
        src.cons.push_back(std::move(c));
    }
    return src;
}

namespace {

const std::vector<std::pair<energy_t, energy_t>> kNoRanges;

// weight * d^k of a constraint item whose body has the value f, d the
// distance of f from the item's bounds (the nearest allowed range); in T,
// false when a step leaves it (never for big_t).
template <class T> bool item_energy(const Item &it, const T &f, T &out) {
    const bool listed = it.kind == Item::Kind::Bound;
    return penalty_in<T>(f, it.lo, it.hi, listed ? it.allowed : kNoRanges, it.weight,
                         it.kind == Item::Kind::AbsRelu ? it.k : 2, out);
}

} // namespace

energy_t expr_energy(const ExprObj &e, const std::function<energy_t(uint32_t)> &val) {
    if (!e.declared())
        return evaluate(e.p, val);
    // Objective and penalties add up exactly: only the energy itself must
    // fit, not a body value or a partial sum on the way.
    ExactSum total;
    add_value(total, e.p, val);
    for (const Item &it : e.x->items) {
        if (it.weight == 0 || !native_item(it))
            continue;
        ExactSum f;
        add_value(f, it.body, val);
        energy_t pen;
        if (f.fits() && item_energy<energy_t>(it, f.value("an evaluation"), pen)) {
            total.add(pen);
            continue;
        }
        if constexpr (kFixedWidth) { // (the base build's energy_t is already exact)
            big_t exact;
            item_energy<big_t>(it, f.exact(), exact);
            total.add(exact);
        }
    }
    return total.value("an energy");
}

} // namespace zolvo::core
