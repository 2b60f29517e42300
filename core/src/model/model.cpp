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

// `start` plus the terms of one flat term list (the objective's or a
// constraint body's) under an assignment, in T; false when a step leaves T
// (never for big_t).
template <class T>
bool terms_value(const T &start, const std::vector<coeff_t> &t_coef, const std::vector<uint32_t> &t_ids,
                 const std::vector<uint32_t> &t_off, const std::vector<uint8_t> &bits,
                 const std::vector<energy_t> &ints, T &total) {
    total = start;
    for (size_t t = 0; t + 1 < t_off.size(); ++t) {
        T v = as_type<T>(energy_t(t_coef[t]));
        for (uint32_t k = t_off[t]; k < t_off[t + 1] && v != 0; ++k) {
            const uint32_t id = t_ids[k];
            if (id & kIntBit && !(id & kNegBit)) {
                if (!try_mul(T(v), as_type<T>(ints[id & kIndexMask]), v))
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

// weight * d^k of a native constraint whose body has the value f.
template <class T> T cons_penalty(const ModelImage::Cons &c, const T &f) {
    return penalty_of<T>(bounds_dist<T>(f, c.lo, c.hi, c.allowed), as_type<T>(c.weight), c.exponent());
}

} // namespace

energy_t ModelImage::energy(const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints) const {
    // The bound computed at compile time keeps every partial sum and product
    // of the objective in energy_t (the checked steps are a second guard),
    // and every penalty.  It counts a constraint at its largest penalty, not
    // at its body's magnitude, so a body (or its distance from a bound it is
    // far from) may leave energy_t: such a constraint is worked out exactly.
    energy_t objective;
    if (!terms_value<energy_t>(constant, t_coef, t_ids, t_off, bits, ints, objective))
        overflow("an energy");
    ExactSum total(objective);
    for (const auto &c : cons) {
        if (c->weight == 0)
            continue;
        energy_t f;
        if (c->energy_arith && terms_value<energy_t>(c->constant, c->t_coef, c->t_ids, c->t_off, bits, ints, f)) {
            total.add(cons_penalty<energy_t>(*c, f));
            continue;
        }
        big_t exact_f;
        terms_value<big_t>(to_big(c->constant), c->t_coef, c->t_ids, c->t_off, bits, ints, exact_f);
        total.add(cons_penalty<big_t>(*c, exact_f));
    }
    return total.value("an energy");
}

} // namespace zolvo::core

// ---- expressions -> models ----------------------------------------------------------------------

namespace zolvo::core {

ModelSource model_source(const ExprObj &e) {
    ModelSource src;
    if (!e.declared()) {
        src.objective = e.poly;
        return src;
    }
    src.objective = e.poly; // the objective and the penalties carried in it
    for (const Item &it : e.extra->items) {
        if (!native_item(it))
            continue;
        NativeConsSource c;
        c.body = it.body;
        c.lo = it.lo;
        c.hi = it.hi;
        c.weight = it.weight;
        if (it.kind == Item::Kind::AbsRelu) {
            c.is_penalty = true;
            c.shape = it.exponent;
        } else {
            c.allowed = it.allowed;
        }
        src.cons.push_back(std::move(c));
    }
    return src;
}

namespace {
const std::vector<std::pair<energy_t, energy_t>> kNoRanges;
} // namespace

big_t item_distance(const Item &it, const big_t &f) {
    const bool listed = it.kind == Item::Kind::Bound;
    return bounds_dist<big_t>(f, it.lo, it.hi, listed ? it.allowed : kNoRanges);
}

energy_t expr_energy(const ExprObj &e, const std::function<energy_t(uint32_t)> &val) {
    if (!e.declared())
        return evaluate(e.poly, val);
    // Objective and penalties add up exactly: only the energy itself must
    // fit, not a body value, a distance or a partial sum on the way.
    ExactSum total;
    add_value(total, e.poly, val);
    for (const Item &it : e.extra->items) {
        if (it.weight == 0 || !native_item(it))
            continue;
        ExactSum f;
        add_value(f, it.body, val);
        const int k = it.kind == Item::Kind::AbsRelu ? it.exponent : 2;
        total.add(penalty_of<big_t>(item_distance(it, f.exact()), to_big(it.weight), k));
    }
    return total.value("an energy");
}

} // namespace zolvo::core
