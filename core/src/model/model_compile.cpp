// Compilation of an expression into a model image, in steps: numbering of
// the atoms, the objective, each native constraint, the penalty remainder,
// and the choice of the search arithmetic from the energy bound.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "algebra/expr.hpp"
#include "model/model.hpp"

namespace zolvo::core {
namespace {

// The runs of integers that no allowed range covers (overlapping or
// adjacent ranges join), ascending, each as the last covered value before
// it and the first covered value after it.  None: an integer body meets the
// list as the one range from the least to the largest, which every linear
// formulation expresses exactly.
std::vector<std::pair<energy_t, energy_t>> gaps_of(std::vector<std::pair<energy_t, energy_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<energy_t, energy_t>> gaps;
    energy_t covered_to = ranges.front().second; // largest value of the ranges so far
    for (size_t i = 1; i < ranges.size(); ++i) {
        // next > covered_to makes covered_to below the type's top, so
        // covered_to + 1 is exact.
        if (ranges[i].first > covered_to && ranges[i].first != covered_to + 1)
            gaps.emplace_back(covered_to, ranges[i].first);
        if (ranges[i].second > covered_to)
            covered_to = ranges[i].second;
    }
    return gaps;
}

big_t big_abs(const big_t &v) { return v < 0 ? big_t(-v) : v; }

// The largest distance from a body value in lo..hi to the nearest value a
// constraint allows: `first`..`last` with the uncovered `gaps` taken out.
// Outside first..last the distance grows towards the far end of lo..hi;
// inside a gap it peaks in the gap's middle, so the largest there is at the
// middle, or at the end of lo..hi nearest to it when the middle lies
// outside.  Exact over the integers of lo..hi.
big_t largest_distance(const big_t &lo, const big_t &hi, const energy_t &first, const energy_t &last,
                       const std::vector<std::pair<energy_t, energy_t>> &gaps) {
    const big_t f = to_big(first), l = to_big(last);
    big_t d = std::max(range_dist<big_t>(lo, f, l), range_dist<big_t>(hi, f, l));
    for (const auto &[before, after] : gaps) {
        const big_t a = to_big(before), b = to_big(after);
        const big_t at = std::clamp(big_t(a + (b - a) / 2), lo, hi);
        if (at > a && at < b)
            d = std::max(d, std::min(big_t(at - a), big_t(b - at)));
    }
    return d;
}

// A sum of magnitudes (the energy bound).  In the fixed-width builds the
// magnitudes of coefficients gather in a 128-bit word that spills into the
// exact sum only when it would overflow, so a term costs one addition.
// (A template on the coefficient type, so the branch of the other builds is
// never compiled.)
template <class C> class MagSumOf {
public:
    void add_coef(const C &c) {
        if constexpr (kFixedWidth) {
            const __int128 v = c;
            const unsigned __int128 mag = v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
            if (acc_ > ~(unsigned __int128)0 - mag) {
                big_ += u128_to_big(acc_);
                acc_ = 0;
            }
            acc_ += mag;
        } else {
            if (c.sign() < 0)
                big_ -= c;
            else
                big_ += c;
        }
    }
    void add_big(const big_t &v) { big_ += v; }
    big_t total() const {
        if constexpr (kFixedWidth)
            return big_ + u128_to_big(acc_);
        return big_;
    }

private:
    big_t big_ = 0;
    unsigned __int128 acc_ = 0; // (stays 0 in the base build)
};
using MagSum = MagSumOf<coeff_t>;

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


bool is_int_id(uint32_t id) { return (id & kIntBit) && !(id & kNegBit); }

// One compilation: the model image being filled, the numbering of its atoms
// and the energy bound gathered on the way.  The steps run in this order:
// number_atoms, objective, one constraint after the other, remainder,
// choose_kernel.
class Compiler {
public:
    explicit Compiler(double scale) : image_(std::make_shared<ModelImage>()) {
        if (!std::isfinite(scale) || scale <= 0)
            throw std::invalid_argument("Model: scale must be a positive finite number");
        image_->scale = scale;
    }

    // Numbers the binary and integer variables of every polynomial, reads
    // the integer variables' bounds and their largest magnitudes.
    void number_atoms(const Poly &obj, const Poly &rem, const std::vector<ConsView> &cons) {
        atoms_.scan(obj);
        atoms_.scan(rem);
        for (const auto &c : cons) {
            atoms_.scan(*c.body);
            if (c.is_penalty && c.shape != 1 && c.shape != 2)
                throw std::invalid_argument("zolvo: an abs/relu exponent must be 1 or 2");
        }
        ModelImage &m = *image_;
        atoms_.finish(m.bin_words, m.int_ids);
        m.int_lo.reserve(m.int_ids.size());
        m.int_hi.reserve(m.int_ids.size());
        int_mag_.reserve(m.int_ids.size());
        for (uint32_t w : m.int_ids) {
            energy_t lo, hi;
            registry::int_bounds(w, lo, hi);
            m.int_lo.push_back(lo);
            m.int_hi.push_back(hi);
            int_mag_.push_back(std::max(big_abs(to_big(lo)), big_abs(to_big(hi))));
            widest_change_ = std::max(widest_change_, big_t(2 * int_mag_.back()));
        }
    }

    // The integer variables of a polynomial as given that its simplified
    // form lost (a term such as n*x*~x): sorted, each once.
    void note_dropped(const Poly &given) {
        ModelImage &m = *image_;
        const size_t before = m.dropped_ints.size();
        for (uint32_t w : given.vars)
            if (is_int_id(w) && m.int_index(w) == kEmptySlot)
                m.dropped_ints.push_back(w);
        if (m.dropped_ints.size() == before)
            return;
        std::sort(m.dropped_ints.begin(), m.dropped_ints.end());
        m.dropped_ints.erase(std::unique(m.dropped_ints.begin(), m.dropped_ints.end()), m.dropped_ints.end());
    }

    // The canonical objective: its flat term list (the arrays are taken
    // over rather than copied, the literals renumbered), the per-degree
    // blocks and its share of the energy bound.
    void objective(Poly &&obj) {
        ModelImage &m = *image_;
        bound_.add_big(big_abs(to_big(obj.constant)));
        m.constant = obj.constant;
        m.max_degree = max_degree(obj);
        const size_t nterms = obj.size();
        m.t_ids = std::move(obj.vars);
        bool negated = false, with_ints = false;
        for (uint32_t &w : m.t_ids) {
            w = atoms_.local_id(w);
            negated |= (w & kNegBit) != 0;
            with_ints |= is_int_id(w);
        }
        m.negated_literals = negated;
        m.t_coef = std::move(obj.coef);
        m.t_off = std::move(obj.off);
        const auto &off = m.t_off;
        if (!with_ints) {
            for (const coeff_t &c : m.t_coef)
                bound_.add_coef(c);
        } else {
            for (size_t i = 0; i < nterms; ++i) {
                const unsigned d = off[i + 1] - off[i];
                const uint32_t *ids = m.t_ids.data() + off[i];
                if (std::any_of(ids, ids + d, is_int_id))
                    bound_.add_big(int_term_mag(m.t_coef[i], ids, d));
                else
                    bound_.add_coef(m.t_coef[i]);
            }
        }
        degree_blocks(nterms);
    }

    // One native constraint, and the largest penalty it can add to the bound.
    void constraint(const ConsView &c) {
        auto nc = std::make_unique<ModelImage::Cons>();
        nc->lo = c.lo;
        nc->hi = c.hi;
        nc->weight = c.weight;
        nc->is_penalty = c.is_penalty;
        nc->shape = c.shape;
        if (c.allowed != nullptr)
            nc->allowed = *c.allowed;
        std::vector<std::pair<energy_t, energy_t>> gaps;
        if (nc->allowed.size() > 1) {
            gaps = gaps_of(nc->allowed);
            if (gaps.empty())
                nc->allowed = {{min_lo(nc->allowed), max_hi(nc->allowed)}};
        }
        if (nc->allowed.size() == 1) {
            nc->lo = nc->allowed[0].first;
            nc->hi = nc->allowed[0].second;
            nc->allowed.clear();
        }
        nc->linear = nc->allowed.empty();
        const Poly body = simplify(*c.body, Rules::Binary);
        const energy_t constant = linear_part(body);
        nc->constant = constant;
        MagSum fmax;
        fmax.add_big(big_abs(to_big(constant)));
        nc->t_coef.reserve(lin_.size() + higher_.size());
        nc->t_off.reserve(lin_.size() + higher_.size() + 1);
        for (const auto &[id, a] : lin_) {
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
        for (size_t i : higher_) {
            nc->linear = false;
            const unsigned d = body.degree(i);
            ids_.clear();
            bool with_int = false;
            for (unsigned k = 0; k < d; ++k) {
                const uint32_t id = atoms_.local_id(body.lits(i)[k]);
                with_int |= is_int_id(id);
                ids_.push_back(id);
                nc->t_ids.push_back(id);
            }
            nc->t_coef.push_back(body.coef[i]);
            nc->t_off.push_back(static_cast<uint32_t>(nc->t_ids.size()));
            if (with_int)
                fmax.add_big(int_term_mag(body.coef[i], ids_.data(), d));
            else
                fmax.add_coef(body.coef[i]);
        }
        big_t bound_mag = std::max(big_abs(to_big(nc->lo)), big_abs(to_big(nc->hi)));
        for (const auto &[l, h] : nc->allowed)
            bound_mag = std::max(bound_mag, std::max(big_abs(to_big(l)), big_abs(to_big(h))));
        // No distance of the body from a bound passes its largest magnitude
        // plus the largest bound's.
        const big_t farthest = fmax.total() + bound_mag;
        widest_change_ = std::max(widest_change_, big_t(2 * farthest));
        nc->energy_arith = !kFixedWidth || farthest <= to_big(std::numeric_limits<energy_t>::max());
        const big_t w = big_abs(to_big(c.weight));
        if (w != 0) {
            const big_t dist = largest_penalty_distance(body, *nc, gaps);
            nc->largest_penalty = nc->exponent() == 1 ? big_t(w * dist) : big_t(w * dist * dist);
            bound_.add_big(nc->largest_penalty);
        }
        image_->cons.push_back(std::move(nc));
    }

    // The free-form penalty remainder, renumbered.
    void remainder(const Poly &rem) {
        ModelImage &m = *image_;
        m.has_remainder = true;
        m.rem_constant = rem.constant;
        m.rem_ids.reserve(rem.vars.size());
        m.rem_head.reserve(rem.size() + 1);
        m.rem_coeffs.reserve(rem.size());
        for (size_t i = 0; i < rem.size(); ++i) {
            for (unsigned k = 0; k < rem.degree(i); ++k)
                m.rem_ids.push_back(atoms_.local_id(rem.lits(i)[k]));
            m.rem_head.push_back(m.rem_ids.size());
            m.rem_coeffs.push_back(rem.coef[i]);
        }
        m.rem_items.assign(m.rem_coeffs);
    }

    // The energy bound decides the search arithmetic; a fixed-width build
    // refuses a model whose energy could leave its energy type.
    ModelPtr choose_kernel() {
        ModelImage &m = *image_;
        m.bound = bound_.total();
        if constexpr (kFixedWidth) {
            if (m.bound > to_big(std::numeric_limits<energy_t>::max()))
                throw std::overflow_error(
                    "zolvo: the model's energy bound |constant| + sum of |coefficient| over its terms "
                    "(integer variables at their largest magnitude, constraints at their largest penalty) is " +
                    m.bound.str() + ", beyond this build's energy type (largest " +
                    to_string(std::numeric_limits<energy_t>::max()) +
                    "); the searches add energies term by term and need this bound to fit, "
                    "even where the energy of every assignment fits");
        }
        // The search arithmetic also holds every integer value, the span of
        // every range and every constraint body with its changes, which the
        // energy bound does not cover when nothing weighs them (a constraint
        // of weight 0).
        const big_t need = std::max(m.bound, big_t(widest_change_ / 2));
        if (need <= (big_t(1) << 61))
            m.kernel = Kernel::I64;
        else if (need <= (big_t(1) << 125))
            m.kernel = Kernel::I128;
        else
            m.kernel = Kernel::Exact;
        return std::move(image_);
    }

private:
    // The largest distance of the constraint's body from what the constraint
    // allows, over the body's value range (worked out exactly, also where it
    // passes energy_t).
    static big_t largest_penalty_distance(const Poly &body, const ModelImage::Cons &nc,
                                          const std::vector<std::pair<energy_t, energy_t>> &gaps) {
        big_t lo, hi;
        exact_value_range(body, lo, hi);
        if (nc.allowed.empty())
            return largest_distance(lo, hi, nc.lo, nc.hi, {});
        return largest_distance(lo, hi, min_lo(nc.allowed), max_hi(nc.allowed), gaps);
    }

    // |c| times the largest magnitude of every atom of a term with an
    // integer variable (binary literals have 1).
    big_t int_term_mag(const coeff_t &c, const uint32_t *ids, unsigned d) const {
        big_t term = big_abs(to_big(energy_t(c)));
        for (unsigned k = 0; k < d; ++k)
            if (is_int_id(ids[k]))
                term *= int_mag_[ids[k] & kIndexMask];
        return term;
    }

    // Per degree: the canonical order lists the terms by degree, so each
    // degree is one run of the flat list and its block a view of that run.
    void degree_blocks(size_t nterms) {
        ModelImage &m = *image_;
        const auto &off = m.t_off;
        m.degrees.resize(m.max_degree + 1);
        for (unsigned d = 0; d <= m.max_degree; ++d)
            m.degrees[d] = std::make_unique<ModelImage::Degree>();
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
                auto &blk = *m.degrees[d];
                blk.count = j - i;
                blk.ids = m.t_ids.data() + off[i];
                blk.coeffs = m.t_coef.data() + i;
                i = j;
            }
        } else {
            for (size_t i = 0; i < nterms; ++i) {
                auto &blk = *m.degrees[off[i + 1] - off[i]];
                blk.own_ids.insert(blk.own_ids.end(), m.t_ids.begin() + off[i], m.t_ids.begin() + off[i + 1]);
                blk.own_coeffs.push_back(m.t_coef[i]);
            }
            for (auto &blk : m.degrees) {
                blk->count = blk->own_coeffs.size();
                blk->ids = blk->own_ids.data();
                blk->coeffs = blk->own_coeffs.data();
            }
        }
        for (auto &blk : m.degrees) {
            if (blk->count == 0)
                continue;
            blk->items = coeff_items(blk->coeffs, blk->count, blk->own_items);
        }
    }

    // The degree-1 terms of a constraint body into lin_ (by model id, x and
    // ~x of one variable summed; a degree-1 ~x becomes 1 - x, so a linear
    // body is over plain binary and integer variables only), the positions
    // of its higher terms into higher_; returns the body's constant.  The
    // canonical body lists the degree-1 terms by variable (x before ~x,
    // integer variables last), which is ascending model id; a body in any
    // other order is sorted first.  The constant gathers one coefficient per
    // ~x, summed exactly: only a total that does not fit is refused.
    energy_t linear_part(const Poly &body) {
        ExactSum constant(body.constant);
        lin_.clear();
        higher_.clear();
        bool ordered = true;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body.degree(i) != 1) {
                higher_.push_back(i);
                continue;
            }
            const uint32_t id = atoms_.local_id(body.lits(i)[0]);
            const uint32_t key = id & ~kNegBit;
            const energy_t a = body.coef[i];
            const bool neg = (id & kNegBit) != 0;
            if (neg)
                constant.add(a);
            if (lin_.empty() || lin_.back().first != key) {
                ordered &= lin_.empty() || lin_.back().first < key;
                lin_.emplace_back(key, energy_t(0));
            }
            energy_t &sum = lin_.back().second;
            sum = neg ? sub<energy_t>(sum, a, "a constraint coefficient")
                      : add<energy_t>(sum, a, "a constraint coefficient");
        }
        if (!ordered) {
            std::stable_sort(lin_.begin(), lin_.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            size_t out = 0;
            for (size_t k = 0; k < lin_.size(); ++k) {
                if (out > 0 && lin_[out - 1].first == lin_[k].first)
                    lin_[out - 1].second =
                        add<energy_t>(lin_[out - 1].second, lin_[k].second, "a constraint coefficient");
                else
                    lin_[out++] = lin_[k];
            }
            lin_.resize(out);
        }
        return constant.value("a constraint constant");
    }

    std::shared_ptr<ModelImage> image_;
    Atoms atoms_;
    std::vector<big_t> int_mag_;
    // Largest magnitude of an integer range's span or a constraint body's
    // change (twice the farthest a body gets from a bound).
    big_t widest_change_ = 0;
    MagSum bound_;
    // Scratch of constraint(), kept between constraints.
    std::vector<std::pair<uint32_t, energy_t>> lin_;
    std::vector<size_t> higher_;
    std::vector<uint32_t> ids_;
};

ModelPtr compile(const Poly &objective, const Poly *remainder, const std::vector<ConsView> &cons, double scale) {
    Compiler c(scale);
    // Objective in canonical form (x*x = x, x*~x = 0, equal terms merged).
    Poly obj = simplify(objective, Rules::Binary);
    Poly rem;
    if (remainder != nullptr)
        rem = simplify(*remainder, Rules::Binary);
    c.number_atoms(obj, rem, cons);
    c.note_dropped(objective);
    if (remainder != nullptr)
        c.note_dropped(*remainder);
    c.objective(std::move(obj));
    for (const auto &v : cons)
        c.constraint(v);
    if (remainder != nullptr)
        c.remainder(rem);
    return c.choose_kernel();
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
        return compile(e.poly, nullptr, {}, scale);
    std::vector<ConsView> cons;
    cons.reserve(e.extra->items.size());
    for (const Item &it : e.extra->items) {
        if (!native_item(it))
            continue;
        const bool pen = it.kind == Item::Kind::AbsRelu;
        cons.push_back({&it.body, it.lo, it.hi, it.weight, pen || it.allowed.empty() ? nullptr : &it.allowed,
                        pen, pen ? int32_t(it.exponent) : int32_t(2)});
    }
    return compile(e.poly, nullptr, cons, scale);
}

} // namespace zolvo::core
