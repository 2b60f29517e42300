#include "model/model.hpp"

#include "algebra/expr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace zolvo::core {

// ---- wide integers ------------------------------------------------------------

__int128 big_to_i128(const big_t &b) {
    const bool negative = b < 0;
    big_t mag = negative ? big_t(-b) : b;
    const uint64_t lo = static_cast<uint64_t>(mag & big_t(~uint64_t(0)));
    const uint64_t hi = static_cast<uint64_t>(mag >> 64);
    unsigned __int128 u = ((unsigned __int128)hi << 64) | lo;
    return negative ? (__int128)((unsigned __int128)0 - u) : (__int128)u;
}

big_t i128_to_big(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 mag = negative ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    big_t b = static_cast<uint64_t>(mag >> 64);
    b <<= 64;
    b += static_cast<uint64_t>(mag);
    return negative ? big_t(-b) : b;
}

big_t to_big(const energy_t &v) {
#if ZOLVO_COEFF_BITS == 0
    return v;
#elif ZOLVO_ENERGY_BITS == 128
    return i128_to_big(v);
#else
    return big_t(static_cast<int64_t>(v));
#endif
}

energy_t from_big(const big_t &b, const char *what) {
#if ZOLVO_COEFF_BITS == 0
    (void)what;
    return b;
#else
    static const big_t top = to_big(std::numeric_limits<energy_t>::max());
    static const big_t bottom = to_big(std::numeric_limits<energy_t>::min());
    if (b > top || b < bottom)
        overflow(what);
#if ZOLVO_ENERGY_BITS == 128
    return big_to_i128(b);
#else
    return static_cast<energy_t>(static_cast<int64_t>(b));
#endif
#endif
}

// ---- interface integer arrays ------------------------------------------------------

template <class Item> void ItemArray<Item>::release() {
#if ZOLVO_INT_ABI_BIGINT
    if (!pooled_)
        for (auto &r : items_)
            std::free(r.limbs);
#endif
    items_.clear();
    pool_.clear();
    pooled_ = false;
}

template <class Item> ItemArray<Item>::~ItemArray() { release(); }

template <class Item> void ItemArray<Item>::assign(const coeff_t *v, size_t count) {
    release();
#if ZOLVO_INT_ABI_BIGINT
    // The records' limbs are the coefficients' own magnitude limbs, least
    // significant first, copied into one buffer.
    using limb_t = boost::multiprecision::limb_type;
    static_assert(sizeof(limb_t) == sizeof(uint64_t));
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        if (v[i] != 0)
            total += v[i].backend().size();
    pool_.resize(total);
    items_.resize(count);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto &c = v[i];
        if (c == 0) {
            items_[i] = Item{0, 0, nullptr};
            continue;
        }
        const unsigned n = c.backend().size();
        const limb_t *l = c.backend().limbs();
        std::copy(l, l + n, pool_.data() + at);
        items_[i] = Item{c.sign(), n, pool_.data() + at};
        at += n;
    }
    pooled_ = true;
#else
    if constexpr (std::is_same_v<Item, coeff_t>) {
        items_.assign(v, v + count);
    } else {
        items_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<Item, zolvo_coeff_item_t>)
                set_coeff_item(items_[i], v[i]);
            else
                set_energy_item(items_[i], energy_t(v[i]));
        }
    }
#endif
}

template class ItemArray<zolvo_coeff_item_t>;
#if ZOLVO_COEFF_BITS == 64
template class ItemArray<zolvo_energy_item_t>;
#endif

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
    src.objective = e.x->objective();
    for (const Item &it : e.x->items) {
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

energy_t expr_energy_poly(const Poly &p, const std::function<energy_t(uint32_t)> &val) {
    energy_t total = p.constant;
    for (size_t i = 0; i < p.size(); ++i) {
        const uint32_t *w = p.lits(i);
        energy_t v = p.coef[i];
        for (unsigned k = 0; k < p.degree(i) && v != 0; ++k) {
            energy_t a = val(w[k] & ~kNegBit);
            if (is_negated(w[k]))
                a = sub<energy_t>(energy_t(1), a, "an evaluation");
            v = mul<energy_t>(v, a, "an evaluation");
        }
        total = add<energy_t>(total, v, "an evaluation");
    }
    return total;
}

energy_t expr_energy(const ExprObj &e, const std::function<energy_t(uint32_t)> &val) {
    if (!e.declared())
        return expr_energy_poly(e.p, val);
    energy_t total = expr_energy_poly(e.x->objective(), val);
    for (const Item &it : e.x->items) {
        if (it.weight == 0)
            continue;
        const energy_t f = expr_energy_poly(it.body, val);
        energy_t d = 0;
        if (it.kind == Item::Kind::Bound && !it.allowed.empty()) {
            bool first = true;
            for (const auto &[l, h] : it.allowed) {
                energy_t dl = 0;
                if (f < l)
                    dl = sub<energy_t>(l, f, "an energy");
                if (f > h)
                    dl = std::max(dl, sub<energy_t>(f, h, "an energy"));
                if (first || dl < d)
                    d = dl;
                first = false;
            }
        } else {
            if (f < it.lo)
                d = sub<energy_t>(it.lo, f, "an energy");
            if (f > it.hi)
                d = std::max(d, sub<energy_t>(f, it.hi, "an energy"));
        }
        if (d == 0)
            continue;
        const int k = it.kind == Item::Kind::AbsRelu ? it.k : 2;
        energy_t pen = mul<energy_t>(it.weight, d, "an energy");
        if (k == 2)
            pen = mul<energy_t>(pen, d, "an energy");
        total = add<energy_t>(total, pen, "an energy");
    }
    return total;
}

} // namespace zolvo::core
