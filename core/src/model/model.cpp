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
// constraint body's) under an assignment.
energy_t terms_value(energy_t start, const std::vector<coeff_t> &t_coef, const std::vector<uint32_t> &t_ids,
                     const std::vector<uint32_t> &t_off, const std::vector<uint8_t> &bits,
                     const std::vector<energy_t> &ints) {
    energy_t total = start;
    for (size_t t = 0; t + 1 < t_off.size(); ++t) {
        energy_t v = t_coef[t];
        for (uint32_t k = t_off[t]; k < t_off[t + 1] && v != 0; ++k) {
            const uint32_t id = t_ids[k];
            if (id & kIntBit && !(id & kNegBit)) {
                v = mul<energy_t>(v, ints[id & kIndexMask], "an energy");
            } else {
                const int b = bits[id & ~kNegBit] ^ ((id & kNegBit) ? 1 : 0);
                if (!b)
                    v = 0;
            }
        }
        total = add<energy_t>(total, v, "an energy");
    }
    return total;
}

} // namespace

energy_t ModelImage::energy(const std::vector<uint8_t> &bits, const std::vector<energy_t> &ints) const {
    // The bound computed at compile time guarantees every partial sum and
    // product below fits energy_t; the checked operations are a second guard.
    energy_t total = terms_value(constant, t_coef, t_ids, t_off, bits, ints);
    for (const auto &c : cons) {
        if (c->weight == 0)
            continue;
        const energy_t f = terms_value(c->constant, c->t_coef, c->t_ids, c->t_off, bits, ints);
        const energy_t d = c->allowed.empty() ? range_dist<energy_t>(f, c->lo, c->hi)
                                              : ranges_dist<energy_t>(f, c->allowed);
        total = add<energy_t>(total, penalty_of<energy_t>(d, c->weight, c->exponent()), "an energy");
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

// weight * d^k of a constraint item whose body has the value f, d the
// distance of f from the item's bounds (the nearest allowed range); in T,
// false when a step leaves it (never for big_t).
template <class T> bool item_energy(const Item &it, const T &f, T &out) {
    auto as = [](const energy_t &v) -> T {
        if constexpr (std::is_same_v<T, energy_t>)
            return v;
        else
            return to_big(v);
    };
    auto dist = [&](const energy_t &lo, const energy_t &hi, T &d) {
        T l = as(lo), h = as(hi), over = 0;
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
    if (it.kind == Item::Kind::Bound && !it.allowed.empty()) {
        bool first = true;
        for (const auto &[l, h] : it.allowed) {
            T dl;
            if (!dist(l, h, dl))
                return false;
            if (first || dl < d)
                d = dl;
            first = false;
        }
    } else if (!dist(it.lo, it.hi, d)) {
        return false;
    }
    out = 0;
    if (d == 0)
        return true;
    const int k = it.kind == Item::Kind::AbsRelu ? it.k : 2;
    return try_mul(as(it.weight), d, out) && (k == 1 || try_mul(T(out), d, out));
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
