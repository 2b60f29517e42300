#include "model.hpp"

#include "expr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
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

template <class Item> ItemArray<Item>::~ItemArray() {
#if ZOLVO_INT_ABI_BIGINT
    for (auto &r : items_)
        std::free(r.limbs);
#endif
}

template <class Item> void ItemArray<Item>::push(const energy_t &v) {
    items_.emplace_back();
    if constexpr (std::is_same_v<Item, zolvo_coeff_item_t>)
        set_coeff_item(items_.back(), narrow<coeff_t>(v, "a model coefficient"));
    else
        set_energy_item(items_.back(), v);
}

template class ItemArray<zolvo_coeff_item_t>;
#if ZOLVO_COEFF_BITS == 64
template class ItemArray<zolvo_energy_item_t>;
#endif

// ---- lookups ----------------------------------------------------------------------------

uint32_t ModelImage::bin_index(uint32_t word) const {
    const uint32_t v = word & ~kNegBit;
    if (v & kIntBit)
        return kNone;
    auto it = std::lower_bound(bin_words.begin(), bin_words.end(), v);
    if (it == bin_words.end() || *it != v)
        return kNone;
    return static_cast<uint32_t>(it - bin_words.begin());
}

uint32_t ModelImage::int_index(uint32_t word) const {
    if (!is_int_atom(word))
        return kNone;
    auto it = std::lower_bound(int_ids.begin(), int_ids.end(), word);
    if (it == int_ids.end() || *it != word)
        return kNone;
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

// ---- compilation --------------------------------------------------------------------------

namespace {

struct Atoms {
    std::vector<uint32_t> bins; // variable indices
    std::vector<uint32_t> ints; // integer-variable words
    void add_poly(const Poly &p) {
        for (uint32_t w : p.vars) {
            if (is_int_atom(w))
                ints.push_back(w);
            else if (w & kIntBit)
                throw std::invalid_argument("zolvo: a negated integer variable cannot appear in a model");
            else
                bins.push_back(w & ~kNegBit);
        }
    }
    void finish() {
        std::sort(bins.begin(), bins.end());
        bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
        std::sort(ints.begin(), ints.end());
        ints.erase(std::unique(ints.begin(), ints.end()), ints.end());
    }
};

big_t big_abs(const big_t &v) { return v < 0 ? big_t(-v) : v; }

} // namespace

ModelPtr compile_model(const ModelSource &src, double scale) {
    if (!std::isfinite(scale) || scale <= 0)
        throw std::invalid_argument("Model: scale must be a positive finite number");
    auto m = std::make_shared<ModelImage>();
    m->scale = scale;

    // Objective in canonical form (x*x = x, x*~x = 0, equal terms merged).
    const Poly obj = simplify(src.objective, Rules::Binary);
    Poly rem;
    if (src.has_remainder)
        rem = simplify(src.remainder, Rules::Binary);

    Atoms atoms;
    atoms.add_poly(obj);
    atoms.add_poly(rem);
    for (const auto &c : src.cons) {
        atoms.add_poly(c.body);
        if (c.is_penalty && c.shape != 1 && c.shape != 2)
            throw std::invalid_argument("zolvo: an abs/relu exponent must be 1 or 2");
    }
    atoms.finish();
    m->bin_words = atoms.bins;
    m->int_ids = atoms.ints;
    for (uint32_t w : m->int_ids) {
        energy_t lo, hi;
        registry::int_bounds(w, lo, hi);
        m->int_lo.push_back(lo);
        m->int_hi.push_back(hi);
    }

    // Largest magnitude of every atom (1 for binary literals).
    std::vector<big_t> int_mag;
    for (size_t j = 0; j < m->int_ids.size(); ++j) {
        const big_t a = big_abs(to_big(m->int_lo[j])), b = big_abs(to_big(m->int_hi[j]));
        int_mag.push_back(std::max(a, b));
    }
    auto local_id = [&](uint32_t w) -> uint32_t {
        if (is_int_atom(w))
            return kIntBit | m->int_index(w);
        return m->bin_index(w) | (w & kNegBit);
    };
    auto atom_mag = [&](uint32_t id) -> const big_t & {
        static const big_t one = 1;
        return (id & kIntBit) && !(id & kNegBit) ? int_mag[id & kIndexMask] : one;
    };

    big_t bound = big_abs(to_big(obj.constant));
    m->constant = obj.constant;
    m->max_degree = max_degree(obj);
    m->degrees.resize(m->max_degree + 1);
    for (unsigned d = 0; d <= m->max_degree; ++d)
        m->degrees[d] = std::make_unique<ModelImage::Degree>();
    for (size_t i = 0; i < obj.size(); ++i) {
        const unsigned d = obj.degree(i);
        auto &blk = *m->degrees[d];
        big_t term = big_abs(to_big(energy_t(obj.coef[i])));
        const uint32_t *w = obj.lits(i);
        for (unsigned k = 0; k < d; ++k) {
            const uint32_t id = local_id(w[k]);
            if (id & kNegBit)
                m->negated_literals = true;
            blk.ids.push_back(id);
            m->t_ids.push_back(id);
            term *= atom_mag(id);
        }
        blk.coeffs.push_back(obj.coef[i]);
        blk.items.push(obj.coef[i]);
        m->t_coef.push_back(obj.coef[i]);
        m->t_off.push_back(static_cast<uint32_t>(m->t_ids.size()));
        bound += term;
    }

    // Native constraints.  A degree-1 term ~x becomes 1 - x, so a linear
    // body is over plain binary variables and integer variables only.
    for (const auto &c : src.cons) {
        auto nc = std::make_unique<ModelImage::Cons>();
        nc->lo = c.lo;
        nc->hi = c.hi;
        nc->weight = c.weight;
        nc->is_penalty = c.is_penalty;
        nc->shape = c.shape;
        nc->allowed = c.allowed;
        if (nc->allowed.size() == 1) {
            nc->lo = nc->allowed[0].first;
            nc->hi = nc->allowed[0].second;
            nc->allowed.clear();
        }
        nc->linear = nc->allowed.empty();
        const Poly body = simplify(c.body, Rules::Binary);
        energy_t constant = body.constant;
        std::map<uint32_t, energy_t> lin;
        std::vector<size_t> higher;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body.degree(i) != 1) {
                higher.push_back(i);
                continue;
            }
            const uint32_t id = local_id(body.lits(i)[0]);
            const energy_t a = body.coef[i];
            if (id & kNegBit) {
                constant = add<energy_t>(constant, a, "a constraint constant");
                lin[id & ~kNegBit] = sub<energy_t>(lin[id & ~kNegBit], a, "a constraint coefficient");
            } else {
                lin[id] = add<energy_t>(lin[id], a, "a constraint coefficient");
            }
        }
        nc->constant = constant;
        big_t fmax = big_abs(to_big(constant));
        for (const auto &[id, a] : lin) {
            if (a == 0)
                continue;
            nc->t_coef.push_back(narrow<coeff_t>(a, "a constraint coefficient"));
            nc->t_ids.push_back(id);
            nc->t_off.push_back(static_cast<uint32_t>(nc->t_ids.size()));
            nc->items.push(a);
            fmax += big_abs(to_big(a)) * atom_mag(id);
        }
        for (size_t i : higher) {
            nc->linear = false;
            big_t term = big_abs(to_big(energy_t(body.coef[i])));
            for (unsigned k = 0; k < body.degree(i); ++k) {
                const uint32_t id = local_id(body.lits(i)[k]);
                nc->t_ids.push_back(id);
                term *= atom_mag(id);
            }
            nc->t_coef.push_back(body.coef[i]);
            nc->t_off.push_back(static_cast<uint32_t>(nc->t_ids.size()));
            fmax += term;
        }
        big_t edge = std::max(big_abs(to_big(nc->lo)), big_abs(to_big(nc->hi)));
        for (const auto &[l, h] : nc->allowed)
            edge = std::max(edge, std::max(big_abs(to_big(l)), big_abs(to_big(h))));
        const big_t dist = fmax + edge;
        const big_t w = big_abs(to_big(c.weight));
        if (w != 0)
            bound += nc->exponent() == 1 ? big_t(w * dist) : big_t(w * dist * dist);
        m->cons.push_back(std::move(nc));
    }

    if (src.has_remainder) {
        m->has_remainder = true;
        m->rem_constant = rem.constant;
        for (size_t i = 0; i < rem.size(); ++i) {
            for (unsigned k = 0; k < rem.degree(i); ++k)
                m->rem_ids.push_back(local_id(rem.lits(i)[k]));
            m->rem_head.push_back(m->rem_ids.size());
            m->rem_coeffs.push_back(rem.coef[i]);
            m->rem_items.push(rem.coef[i]);
        }
    }

    m->bound = bound;
    if constexpr (kFixed) {
        if (bound > to_big(std::numeric_limits<energy_t>::max()))
            throw std::overflow_error(
                "zolvo: the model's energy can exceed the range of this build's energy type "
                "(largest possible magnitude " + bound.str() + ")");
    }
    if (bound <= (big_t(1) << 61))
        m->kernel = Kernel::I64;
    else if (bound <= (big_t(1) << 125))
        m->kernel = Kernel::I128;
    else
        m->kernel = Kernel::Exact;
    return m;
}

// ---- handles ----------------------------------------------------------------------------------

const ModelPtr &model_ptr_of(const void *m, const char *fn) {
    auto *h = static_cast<const ModelHandle *>(m);
    if (h == nullptr)
        throw std::invalid_argument(std::string(fn) + ": the model is empty (a solver took it over)");
    if (h->magic != ModelHandle::kMagic)
        throw std::invalid_argument(std::string(fn) + ": not a model handle");
    return h->image;
}

const ModelImage &model_of(const void *m, const char *fn) { return *model_ptr_of(m, fn); }

} // namespace zolvo::core

// ---- expressions -> models ----------------------------------------------------------------------

namespace zolvo::core {

ModelSource model_source(const ExprObj &e) {
    ModelSource src;
    if (!e.declared()) {
        src.objective = e.p;
        return src;
    }
    src.objective = e.x->objective;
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
    energy_t total = expr_energy_poly(e.x->objective, val);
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
