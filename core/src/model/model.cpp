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

template <class Item> void ItemArray<Item>::assign(const std::vector<coeff_t> &v) {
    release();
#if ZOLVO_INT_ABI_BIGINT
    // The records' limbs are the coefficients' own magnitude limbs, least
    // significant first, copied into one buffer.
    using limb_t = boost::multiprecision::limb_type;
    static_assert(sizeof(limb_t) == sizeof(uint64_t));
    size_t total = 0;
    for (const auto &c : v)
        if (c != 0)
            total += c.backend().size();
    pool_.resize(total);
    items_.resize(v.size());
    size_t at = 0;
    for (size_t i = 0; i < v.size(); ++i) {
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
        items_.assign(v.begin(), v.end());
    } else {
        items_.resize(v.size());
        for (size_t i = 0; i < v.size(); ++i) {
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

// ---- compilation --------------------------------------------------------------------------

namespace {

big_t big_abs(const big_t &v) { return v < 0 ? big_t(-v) : v; }

#if ZOLVO_COEFF_BITS != 0
big_t u128_to_big(unsigned __int128 v) {
    big_t b = static_cast<uint64_t>(v >> 64);
    b <<= 64;
    b += static_cast<uint64_t>(v);
    return b;
}
#endif

// A sum of magnitudes (the energy bound).  In the fixed-width builds the
// magnitudes of coefficients gather in a 128-bit word that spills into the
// exact sum only when it would overflow, so a term costs one addition.
class MagSum {
public:
    void add_coef(const coeff_t &c) {
#if ZOLVO_COEFF_BITS == 0
        if (c.sign() < 0)
            big_ -= c;
        else
            big_ += c;
#else
        const __int128 v = c;
        const unsigned __int128 mag = v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
        if (acc_ > ~(unsigned __int128)0 - mag) {
            big_ += u128_to_big(acc_);
            acc_ = 0;
        }
        acc_ += mag;
#endif
    }
    void add_big(const big_t &v) { big_ += v; }
    big_t total() const {
#if ZOLVO_COEFF_BITS == 0
        return big_;
#else
        return big_ + u128_to_big(acc_);
#endif
    }

private:
    big_t big_ = 0;
#if ZOLVO_COEFF_BITS != 0
    unsigned __int128 acc_ = 0;
#endif
};

// The atoms of a model: binary variables (numbered by ascending variable
// index) and native integer variables.  Binary variables are found through a
// dense table over the span of their indices when that span is small next to
// the input (the usual case: variables made together have neighbouring
// indices), else by a search in the sorted list.
class Atoms {
public:
    // First pass over every polynomial: span of the binary indices, the
    // integer variables, and the refusal of negated integer variables.
    void scan(const Poly &p) {
        for (uint32_t w : p.vars) {
            if (is_int_atom(w)) {
                ints_.push_back(w);
            } else if (w & kIntBit) {
                throw std::invalid_argument("zolvo: a negated integer variable cannot appear in a model");
            } else {
                const uint32_t v = w & ~kNegBit;
                lo_ = std::min(lo_, v);
                hi_ = std::max(hi_, v);
            }
        }
        lits_ += p.vars.size();
        polys_.push_back(&p);
    }
    // Second pass: numbers the atoms into `bins` / `ints`.
    void finish(std::vector<uint32_t> &bins, std::vector<uint32_t> &ints) {
        std::sort(ints_.begin(), ints_.end());
        ints_.erase(std::unique(ints_.begin(), ints_.end()), ints_.end());
        ints = ints_;
        if (lo_ > hi_)
            return;
        const uint64_t span = uint64_t(hi_) - lo_ + 1;
        dense_ = span <= 2 * lits_ + 256;
        if (dense_) {
            table_.assign(span, kEmptySlot);
            for (const Poly *p : polys_)
                for (uint32_t w : p->vars)
                    if (!is_int_atom(w))
                        table_[(w & ~kNegBit) - lo_] = 0;
            uint32_t next = 0;
            for (uint64_t k = 0; k < span; ++k)
                if (table_[k] != kEmptySlot) {
                    table_[k] = next++;
                    bins.push_back(lo_ + static_cast<uint32_t>(k));
                }
        } else {
            bins.reserve(lits_);
            for (const Poly *p : polys_)
                for (uint32_t w : p->vars)
                    if (!is_int_atom(w))
                        bins.push_back(w & ~kNegBit);
            std::sort(bins.begin(), bins.end());
            bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
        }
        bins_ = &bins;
    }
    // Model id of a literal of one of the scanned polynomials.
    uint32_t local_id(uint32_t w) const {
        if (is_int_atom(w))
            return kIntBit | static_cast<uint32_t>(std::lower_bound(ints_.begin(), ints_.end(), w) - ints_.begin());
        const uint32_t v = w & ~kNegBit;
        uint32_t i;
        if (dense_)
            i = table_[v - lo_];
        else
            i = static_cast<uint32_t>(std::lower_bound(bins_->begin(), bins_->end(), v) - bins_->begin());
        return i | (w & kNegBit);
    }

private:
    std::vector<const Poly *> polys_;
    std::vector<uint32_t> ints_, table_;
    const std::vector<uint32_t> *bins_ = nullptr;
    uint32_t lo_ = ~uint32_t(0), hi_ = 0;
    size_t lits_ = 0;
    bool dense_ = false;
};

// What one native constraint is compiled from, without copying its body.
struct ConsView {
    const Poly *body;
    energy_t lo, hi, weight;
    const std::vector<std::pair<energy_t, energy_t>> *allowed; // null: none
    bool is_penalty;
    int32_t shape;
};

ModelPtr compile(const Poly &objective, const Poly *remainder, const std::vector<ConsView> &cons, double scale) {
    if (!std::isfinite(scale) || scale <= 0)
        throw std::invalid_argument("Model: scale must be a positive finite number");
    auto m = std::make_shared<ModelImage>();
    m->scale = scale;

    // Objective in canonical form (x*x = x, x*~x = 0, equal terms merged).
    Poly obj = simplify(objective, Rules::Binary);
    Poly rem;
    if (remainder != nullptr)
        rem = simplify(*remainder, Rules::Binary);

    Atoms atoms;
    atoms.scan(obj);
    atoms.scan(rem);
    for (const auto &c : cons) {
        atoms.scan(*c.body);
        if (c.is_penalty && c.shape != 1 && c.shape != 2)
            throw std::invalid_argument("zolvo: an abs/relu exponent must be 1 or 2");
    }
    atoms.finish(m->bin_words, m->int_ids);
    m->int_lo.reserve(m->int_ids.size());
    m->int_hi.reserve(m->int_ids.size());
    for (uint32_t w : m->int_ids) {
        energy_t lo, hi;
        registry::int_bounds(w, lo, hi);
        m->int_lo.push_back(lo);
        m->int_hi.push_back(hi);
    }

    // Largest magnitude of every integer variable (binary literals have 1).
    std::vector<big_t> int_mag;
    int_mag.reserve(m->int_ids.size());
    for (size_t j = 0; j < m->int_ids.size(); ++j) {
        const big_t a = big_abs(to_big(m->int_lo[j])), b = big_abs(to_big(m->int_hi[j]));
        int_mag.push_back(std::max(a, b));
    }
    auto is_int_id = [](uint32_t id) { return (id & kIntBit) && !(id & kNegBit); };
    // |c| times the largest magnitude of every atom of a term with an integer variable.
    auto int_term_mag = [&](const coeff_t &c, const uint32_t *ids, unsigned d) {
        big_t term = big_abs(to_big(energy_t(c)));
        for (unsigned k = 0; k < d; ++k)
            if (is_int_id(ids[k]))
                term *= int_mag[ids[k] & kIndexMask];
        return term;
    };

    MagSum bound;
    bound.add_big(big_abs(to_big(obj.constant)));
    m->constant = obj.constant;
    m->max_degree = max_degree(obj);

    // The flat term list is the canonical objective with its literals
    // renumbered: its arrays are taken over rather than copied.
    const size_t nterms = obj.size();
    m->t_ids = std::move(obj.vars);
    bool negated = false, with_ints = false;
    for (uint32_t &w : m->t_ids) {
        w = atoms.local_id(w);
        negated |= (w & kNegBit) != 0;
        with_ints |= is_int_id(w);
    }
    m->negated_literals = negated;
    m->t_coef = std::move(obj.coef);
    m->t_off = std::move(obj.off);
    const auto &off = m->t_off;
    if (!with_ints) {
        for (const coeff_t &c : m->t_coef)
            bound.add_coef(c);
    } else {
        for (size_t i = 0; i < nterms; ++i) {
            const unsigned d = off[i + 1] - off[i];
            const uint32_t *ids = m->t_ids.data() + off[i];
            if (std::any_of(ids, ids + d, is_int_id))
                bound.add_big(int_term_mag(m->t_coef[i], ids, d));
            else
                bound.add_coef(m->t_coef[i]);
        }
    }

    // Per degree: the canonical order lists the terms by degree, so each
    // degree is one run of the flat list.
    m->degrees.resize(m->max_degree + 1);
    for (unsigned d = 0; d <= m->max_degree; ++d)
        m->degrees[d] = std::make_unique<ModelImage::Degree>();
    bool by_degree = true;
    for (size_t i = 1; i < nterms && by_degree; ++i)
        by_degree = off[i] - off[i - 1] <= off[i + 1] - off[i];
    if (by_degree) {
        size_t i = 0;
        while (i < nterms) {
            const unsigned d = off[i + 1] - off[i];
            size_t j = i + 1;
            while (j < nterms && off[j + 1] - off[j] == d)
                ++j;
            auto &blk = *m->degrees[d];
            blk.ids.assign(m->t_ids.begin() + off[i], m->t_ids.begin() + off[j]);
            blk.coeffs.assign(m->t_coef.begin() + i, m->t_coef.begin() + j);
            i = j;
        }
    } else {
        for (size_t i = 0; i < nterms; ++i) {
            auto &blk = *m->degrees[off[i + 1] - off[i]];
            blk.ids.insert(blk.ids.end(), m->t_ids.begin() + off[i], m->t_ids.begin() + off[i + 1]);
            blk.coeffs.push_back(m->t_coef[i]);
        }
    }
    for (auto &blk : m->degrees)
        blk->items.assign(blk->coeffs);

    // Native constraints.  A degree-1 term ~x becomes 1 - x, so a linear
    // body is over plain binary variables and integer variables only.
    std::vector<std::pair<uint32_t, energy_t>> lin;
    std::vector<size_t> higher;
    std::vector<uint32_t> ids;
    for (const auto &c : cons) {
        auto nc = std::make_unique<ModelImage::Cons>();
        nc->lo = c.lo;
        nc->hi = c.hi;
        nc->weight = c.weight;
        nc->is_penalty = c.is_penalty;
        nc->shape = c.shape;
        if (c.allowed != nullptr)
            nc->allowed = *c.allowed;
        if (nc->allowed.size() == 1) {
            nc->lo = nc->allowed[0].first;
            nc->hi = nc->allowed[0].second;
            nc->allowed.clear();
        }
        nc->linear = nc->allowed.empty();
        const Poly body = simplify(*c.body, Rules::Binary);
        energy_t constant = body.constant;
        // Degree-1 terms by model id, x and ~x of one variable summed.  The
        // canonical body lists them by variable (x before ~x, integer
        // variables last), which is ascending model id; a body in any other
        // order is sorted first.
        lin.clear();
        higher.clear();
        bool ordered = true;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body.degree(i) != 1) {
                higher.push_back(i);
                continue;
            }
            const uint32_t id = atoms.local_id(body.lits(i)[0]);
            const uint32_t key = id & ~kNegBit;
            const energy_t a = body.coef[i];
            const bool neg = (id & kNegBit) != 0;
            if (neg)
                constant = add<energy_t>(constant, a, "a constraint constant");
            if (lin.empty() || lin.back().first != key) {
                ordered &= lin.empty() || lin.back().first < key;
                lin.emplace_back(key, energy_t(0));
            }
            energy_t &sum = lin.back().second;
            sum = neg ? sub<energy_t>(sum, a, "a constraint coefficient")
                      : add<energy_t>(sum, a, "a constraint coefficient");
        }
        if (!ordered) {
            std::stable_sort(lin.begin(), lin.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            size_t out = 0;
            for (size_t k = 0; k < lin.size(); ++k) {
                if (out > 0 && lin[out - 1].first == lin[k].first)
                    lin[out - 1].second = add<energy_t>(lin[out - 1].second, lin[k].second, "a constraint coefficient");
                else
                    lin[out++] = lin[k];
            }
            lin.resize(out);
        }
        nc->constant = constant;
        MagSum fmax;
        fmax.add_big(big_abs(to_big(constant)));
        nc->t_coef.reserve(lin.size() + higher.size());
        nc->t_off.reserve(lin.size() + higher.size() + 1);
        for (const auto &[id, a] : lin) {
            if (a == 0)
                continue;
            const coeff_t ca = narrow<coeff_t>(a, "a constraint coefficient");
            nc->t_coef.push_back(ca);
            nc->t_ids.push_back(id);
            nc->t_off.push_back(static_cast<uint32_t>(nc->t_ids.size()));
            if (is_int_id(id))
                fmax.add_big(int_term_mag(ca, &id, 1));
            else
                fmax.add_coef(ca);
        }
        nc->items.assign(nc->t_coef);
        for (size_t i : higher) {
            nc->linear = false;
            const unsigned d = body.degree(i);
            ids.clear();
            bool with_int = false;
            for (unsigned k = 0; k < d; ++k) {
                const uint32_t id = atoms.local_id(body.lits(i)[k]);
                with_int |= is_int_id(id);
                ids.push_back(id);
                nc->t_ids.push_back(id);
            }
            nc->t_coef.push_back(body.coef[i]);
            nc->t_off.push_back(static_cast<uint32_t>(nc->t_ids.size()));
            if (with_int)
                fmax.add_big(int_term_mag(body.coef[i], ids.data(), d));
            else
                fmax.add_coef(body.coef[i]);
        }
        big_t edge = std::max(big_abs(to_big(nc->lo)), big_abs(to_big(nc->hi)));
        for (const auto &[l, h] : nc->allowed)
            edge = std::max(edge, std::max(big_abs(to_big(l)), big_abs(to_big(h))));
        const big_t dist = fmax.total() + edge;
        const big_t w = big_abs(to_big(c.weight));
        if (w != 0)
            bound.add_big(nc->exponent() == 1 ? big_t(w * dist) : big_t(w * dist * dist));
        m->cons.push_back(std::move(nc));
    }

    if (remainder != nullptr) {
        m->has_remainder = true;
        m->rem_constant = rem.constant;
        m->rem_ids.reserve(rem.vars.size());
        m->rem_head.reserve(rem.size() + 1);
        m->rem_coeffs.reserve(rem.size());
        for (size_t i = 0; i < rem.size(); ++i) {
            for (unsigned k = 0; k < rem.degree(i); ++k)
                m->rem_ids.push_back(atoms.local_id(rem.lits(i)[k]));
            m->rem_head.push_back(m->rem_ids.size());
            m->rem_coeffs.push_back(rem.coef[i]);
        }
        m->rem_items.assign(m->rem_coeffs);
    }

    m->bound = bound.total();
    if constexpr (kFixed) {
        if (m->bound > to_big(std::numeric_limits<energy_t>::max()))
            throw std::overflow_error(
                "zolvo: the model's energy can exceed the range of this build's energy type "
                "(largest possible magnitude " + m->bound.str() + ")");
    }
    if (m->bound <= (big_t(1) << 61))
        m->kernel = Kernel::I64;
    else if (m->bound <= (big_t(1) << 125))
        m->kernel = Kernel::I128;
    else
        m->kernel = Kernel::Exact;
    return m;
}

std::vector<ConsView> cons_views(const std::vector<NativeConsSource> &cons) {
    std::vector<ConsView> out;
    out.reserve(cons.size());
    for (const auto &c : cons)
        out.push_back({&c.body, c.lo, c.hi, c.weight, c.allowed.empty() ? nullptr : &c.allowed,
                       c.is_penalty, c.shape});
    return out;
}

} // namespace

ModelPtr compile_model(const ModelSource &src, double scale) {
    return compile(src.objective, src.has_remainder ? &src.remainder : nullptr, cons_views(src.cons), scale);
}

ModelPtr compile_model(const ExprObj &e, double scale) {
    if (!e.declared())
        return compile(e.p, nullptr, {}, scale);
    std::vector<ConsView> cons;
    cons.reserve(e.x->items.size());
    for (const Item &it : e.x->items) {
        const bool pen = it.kind == Item::Kind::AbsRelu;
        cons.push_back({&it.body, it.lo, it.hi, it.weight, pen || it.allowed.empty() ? nullptr : &it.allowed,
                        pen, pen ? int32_t(it.k) : int32_t(2)});
    }
    return compile(e.x->objective, nullptr, cons, scale);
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
