// The executor of einsum: carries out a plan's steps on the operands and
// makes the result.
//
// Costs: an Odometer is built in O(letters), takes a factor in O(letters +
// axes), steps in O(factors) amortised (a carry moves every factor's offset
// once per letter it passes) and holds O(letters * factors).  A contraction
// visits every assignment of its letters once.  A fold makes one record per
// nonzero of the integer operand and assignment of the symbolic operand's
// other letters, sorts them by result element (counting sort) and copies
// each record's terms.  The expansion visits every assignment of the letters
// left and writes each product term once.
#include "arrays/einsum_parts.hpp"
#include "arrays/expr_ops.hpp"

#include <memory>

namespace zolvo::core::ein {

namespace {

// Visits every assignment of `letters` in row-major order and keeps, for each
// factor, the flat offset the assignment addresses (factor f's offset moves
// by stride[f][d] per step of letter d).
class Odometer {
public:
    Odometer(const Subscripts &sp, const std::string &letters) : letters_(letters) {
        total_ = 1;
        for (char c : letters) {
            ext_.push_back(extent_of(sp, c));
            total_ = checked_mul(total_, ext_.back());
        }
        pos_.assign(letters.size(), 0);
    }
    // A factor laid out row-major over `axes` with the given axis strides.
    size_t add_factor(const std::string &axes, const std::vector<uint64_t> &axis_strides) {
        std::vector<uint64_t> st(letters_.size(), 0);
        for (size_t a = 0; a < axes.size(); ++a)
            st[letters_.find(axes[a])] += axis_strides[a];
        stride_.push_back(std::move(st));
        off_.push_back(0);
        return off_.size() - 1;
    }
    uint64_t total() const { return total_; }
    uint64_t off(size_t f) const { return off_[f]; }
    bool next() { return advance(letters_.size()); }
    // The innermost letter, for a caller that steps through it itself: its
    // extent, each factor's stride along it, and the step of every letter
    // outside it (the offsets stay at the innermost letter's first value).
    uint64_t inner_extent() const { return letters_.empty() ? 1 : ext_.back(); }
    uint64_t inner_stride(size_t f) const { return letters_.empty() ? 0 : stride_[f].back(); }
    bool next_outer() { return !letters_.empty() && advance(letters_.size() - 1); }

private:
    // Steps the letters before `depth`, the last of them fastest.
    bool advance(size_t depth) {
        for (size_t d = depth; d-- > 0;) {
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] += stride_[f][d];
            if (++pos_[d] < ext_[d])
                return true;
            for (size_t f = 0; f < off_.size(); ++f)
                off_[f] -= stride_[f][d] * ext_[d];
            pos_[d] = 0;
        }
        return false;
    }

    std::string letters_;
    std::vector<uint64_t> ext_, pos_, off_;
    std::vector<std::vector<uint64_t>> stride_;
    uint64_t total_ = 1;
};

std::vector<uint64_t> strides_of(const Subscripts &sp, const std::string &axes) {
    std::vector<uint64_t> ext;
    for (char c : axes)
        ext.push_back(extent_of(sp, c));
    return Shape(ext).strides();
}

Shape shape_of(const Subscripts &sp, const std::string &letters) {
    std::vector<uint64_t> e;
    for (char c : letters)
        e.push_back(extent_of(sp, c));
    return Shape(std::move(e));
}

// A dense integer tensor, row-major over its letters (a repeat is read as the
// diagonal).
template <class N> struct ITensor {
    std::string letters;
    std::vector<N> vals;
};

// Sum over every letter of the factors outside `keep` of their product,
// as a tensor over `keep` (in that order).
template <class N>
ITensor<N> contract(const Subscripts &sp, const std::vector<const ITensor<N> *> &factors, const std::string &keep) {
    std::string loop = keep;
    for (const auto *f : factors)
        for (char c : f->letters)
            if (loop.find(c) == std::string::npos)
                loop.push_back(c);
    Odometer od(sp, loop);
    ITensor<N> r;
    r.letters = keep;
    r.vals.resize(shape_of(sp, keep).total); // zeros; a zero temporary here trips GCC 12's maybe-uninitialized warning
    const size_t out = od.add_factor(keep, strides_of(sp, keep));
    for (const auto *f : factors)
        od.add_factor(f->letters, strides_of(sp, f->letters));
    if (od.total() == 0)
        return r;
    do {
        N v(1);
        for (size_t f = 0; f < factors.size() && v != 0; ++f)
            v = ein_mul(v, factors[f]->vals[od.off(f + 1)]);
        if (v != 0)
            r.vals[od.off(out)] = ein_add(r.vals[od.off(out)], v);
    } while (od.next());
    return r;
}

// An operand of the executor: one given (`op` borrows its array) or a step's
// result, held here (`op` then points into it).
template <class N> struct Slot {
    EinOperand op;
    std::unique_ptr<ITensor<N>> ints;  // an integer slot's values (a given one's made on first use)
    std::unique_ptr<ExprArray> terms;  // a fold's terms (their constants 0)
    std::vector<N> konst;              // a fold's constants
};

// Element `idx` of a symbolic slot as terms (an expression element by its
// value polynomial) and a constant, which is a fold's own (see constant_of).
template <class N> ElemView view_of(const Slot<N> &s, uint64_t idx) {
    ElemView v;
    if (s.op.kind == kEinsumVars) {
        static const coeff_t one(1);
        static const uint32_t off01[2] = {0, 1};
        v.coef = &one;
        v.vars = &s.op.vars->ids[idx];
        v.off = off01;
        v.end = 1;
        return v;
    }
    return ElemView::of(s.op.exprs->span(idx));
}
// The constant of element `idx` of a symbolic slot: a fold's, or null for
// the one of the element's view.
template <class N> const N *fold_constant(const Slot<N> &s, uint64_t idx) {
    return s.terms ? &s.konst[idx] : nullptr;
}

// Expands c times the product of the factors, term by term, into element e;
// the constants of the elements, which come in order, are summed in N and
// each stored once.
template <class N> class Expander {
public:
    Expander(ExprArray &r, size_t factors) : result_(r), views_(factors), konst_(factors), own_(factors) {}
    // Factor k: its view is set in place, then its constant: a fold's (which
    // outlives the run) or, when null, the view's own.
    ElemView &view(size_t k) { return views_[k]; }
    void constant(size_t k, const N *folded) {
        if (folded) {
            konst_[k] = folded;
        } else if constexpr (std::is_same_v<N, energy_t>) {
            konst_[k] = &views_[k].constant;
        } else {
            own_[k] = N(views_[k].constant);
            konst_[k] = &own_[k];
        }
    }
    void run(uint64_t e, const N &c) {
        if (e != element_)
            flush();
        element_ = e;
        expand(0, c, 0);
    }
    void flush() {
        if (sum_ != 0)
            result_.add_constant(element_, ein_fit<energy_t>(sum_, "an einsum constant"));
        sum_ = 0;
    }

private:
    void expand(size_t k, const N &c, size_t n) {
        if (k == views_.size()) {
            if (n == 0)
                sum_ = ein_add(sum_, c);
            else
                result_.push_product(element_, ein_fit<coeff_t>(c, "an einsum coefficient"), buf_.data(),
                                static_cast<unsigned>(n), nullptr, 0);
            return;
        }
        const ElemView &v = views_[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            if (buf_.size() < n + d)
                buf_.resize(n + d);
            std::copy(v.lits(t), v.lits(t) + d, buf_.begin() + static_cast<std::ptrdiff_t>(n));
            expand(k + 1, ein_mul(c, N(v.coef[t])), n + d);
        }
        if (*konst_[k] != 0)
            expand(k + 1, ein_mul(c, *konst_[k]), n);
    }
    ExprArray &result_;
    std::vector<ElemView> views_;
    std::vector<const N *> konst_;
    std::vector<N> own_; // the views' constants in N, where N is not their type
    std::vector<uint32_t> buf_;
    uint64_t element_ = 0;
    N sum_ = 0;
};

// Products of variables only: one term per assignment with a nonzero
// integer factor, the innermost letter stepped in a tight loop.
template <class N>
void var_products(ExprArray &r, Odometer &od, size_t fo, const ITensor<N> *t, size_t ft, size_t f0,
                  const std::vector<const Slot<N> *> &sym) {
    const size_t n = sym.size();
    std::vector<uint32_t> lits(n);
    std::vector<const uint32_t *> ids(n);
    std::vector<uint64_t> step(n), at(n);
    for (size_t k = 0; k < n; ++k) {
        ids[k] = sym[k]->op.vars->ids.data();
        step[k] = od.inner_stride(f0 + k);
    }
    const N one(1);
    const uint64_t ext = od.inner_extent(), so = od.inner_stride(fo), st = t ? od.inner_stride(ft) : 0;
    do {
        uint64_t e = od.off(fo), ot = t ? od.off(ft) : 0;
        for (size_t k = 0; k < n; ++k)
            at[k] = od.off(f0 + k);
        for (uint64_t i = 0; i < ext; ++i) {
            const N &c = t ? t->vals[ot] : one;
            if (c != 0) {
                for (size_t k = 0; k < n; ++k)
                    lits[k] = ids[k][at[k]];
                r.push_product(e, ein_fit<coeff_t>(c, "an einsum coefficient"), lits.data(),
                               static_cast<unsigned>(n), nullptr, 0);
            }
            e += so;
            ot += st;
            for (size_t k = 0; k < n; ++k)
                at[k] += step[k];
        }
    } while (od.next_outer());
}

template <class N> class Executor {
public:
    Executor(const Subscripts &sp, const std::vector<EinOperand> &ops, size_t steps) : sp_(sp) {
        slots_.reserve(ops.size() + steps);
        for (const auto &o : ops)
            slots_.push_back(Slot<N>{o, nullptr, nullptr, {}});
    }

    void *run(const Plan &p) {
        for (const Step &s : p.steps) {
            Slot<N> r;
            r.op.axes = s.keep;
            if (s.op == Step::Op::Fold) {
                fold(s.first_slot, s.second_slot, r);
            } else {
                r.op.kind = kEinsumInts;
                std::vector<const ITensor<N> *> factors{&ints(s.first_slot)};
                if (s.second_slot != s.first_slot)
                    factors.push_back(&ints(s.second_slot));
                r.ints = std::make_unique<ITensor<N>>(contract<N>(sp_, factors, s.keep));
            }
            release(slots_[s.first_slot]);
            release(slots_[s.second_slot]);
            slots_.push_back(std::move(r));
        }
        bool symbolic = false;
        for (size_t k : p.last)
            symbolic |= slots_[k].op.kind != kEinsumInts;
        if (symbolic)
            return expansion(p.last);
        auto r = std::make_unique<IntArray>(shape_of(sp_, sp_.output));
        const ITensor<N> &t = ints(p.last.at(0));
        r->vals.reserve(t.vals.size());
        for (const auto &v : t.vals)
            r->vals.push_back(ein_fit<coeff_t>(v, "an einsum result"));
        return r.release();
    }

private:
    // An integer slot's values, a given operand's read into N on first use.
    const ITensor<N> &ints(size_t k) {
        Slot<N> &s = slots_[k];
        if (!s.ints) {
            s.ints = std::make_unique<ITensor<N>>();
            s.ints->letters = s.op.axes;
            s.ints->vals.reserve(s.op.ints->vals.size());
            for (const auto &v : s.op.ints->vals)
                s.ints->vals.push_back(N(v));
        }
        return *s.ints;
    }
    // A used slot's values go; a given operand's array stays its caller's.
    static void release(Slot<N> &s) {
        s.ints.reset();
        s.terms.reset();
        s.konst = {};
    }

    void fold(size_t a, size_t s, Slot<N> &r);
    ExprArray *expansion(const std::vector<size_t> &last);

    const Subscripts &sp_;
    std::vector<Slot<N>> slots_;
};

// sum over the letters outside `keep` of a * s (integer slot a, symbolic slot
// si), as an expression operand over `keep`: one record per nonzero of a and
// assignment of s's other letters, sorted by result element (a stable
// counting sort), then each record's element of s scaled into its result
// element in that order, the constants summed per element in N.
template <class N> void Executor<N>::fold(size_t a, size_t si, Slot<N> &r) {
    const std::string &keep = r.op.axes;
    const ITensor<N> &at = ints(a);
    const Slot<N> &s = slots_[si];
    r.terms = std::make_unique<ExprArray>(shape_of(sp_, keep));
    ExprArray &out = *r.terms;
    r.op.kind = kEinsumExprs;
    r.op.exprs = &out;
    r.op.shape = &out.shape;
    r.konst.assign(out.size(), N(0));
    const std::vector<uint64_t> rst = out.shape.strides(), sst = s.op.shape->strides(),
                                ast = strides_of(sp_, at.letters);
    auto stride_in = [](const std::string &axes, const std::vector<uint64_t> &st, char c) {
        const size_t p = axes.find(c);
        return p == std::string::npos ? uint64_t(0) : st[p];
    };
    std::string free;
    for (char c : s.op.axes)
        if (at.letters.find(c) == std::string::npos)
            free.push_back(c);
    std::vector<uint64_t> free_r, free_s;
    for (char c : free) {
        free_r.push_back(stride_in(keep, rst, c));
        free_s.push_back(stride_in(s.op.axes, sst, c));
    }
    Odometer od(sp_, free);
    const size_t fr = od.add_factor(free, free_r), fs = od.add_factor(free, free_s);
    std::vector<uint64_t> rec_r, rec_s, rec_a;
    const auto &av = at.vals;
    for (uint64_t ia = 0; ia < av.size() && od.total() != 0; ++ia) {
        if (av[ia] == 0)
            continue;
        uint64_t base_r = 0, base_s = 0, rest = ia;
        for (size_t d = 0; d < at.letters.size(); ++d) {
            const uint64_t pos = rest / ast[d];
            rest %= ast[d];
            base_r += pos * stride_in(keep, rst, at.letters[d]);
            base_s += pos * stride_in(s.op.axes, sst, at.letters[d]);
        }
        do {
            rec_r.push_back(base_r + od.off(fr));
            rec_s.push_back(base_s + od.off(fs));
            rec_a.push_back(ia);
        } while (od.next());
    }
    std::vector<uint64_t> start(out.size() + 1, 0), order(rec_r.size());
    for (uint64_t e : rec_r)
        ++start[e + 1];
    for (uint64_t e = 0; e < out.size(); ++e)
        start[e + 1] += start[e];
    for (size_t k = 0; k < rec_r.size(); ++k)
        order[start[rec_r[k]]++] = k;
    std::vector<uint32_t> buf;
    for (const size_t k : order) {
        const N &c = av[rec_a[k]];
        const ElemView v = view_of(s, rec_s[k]);
        const uint64_t e = rec_r[k];
        for (size_t t = v.begin; t < v.end; ++t) {
            const unsigned d = v.degree(t);
            buf.assign(v.lits(t), v.lits(t) + d);
            out.push_product(e, ein_fit<coeff_t>(ein_mul(c, N(v.coef[t])), "an einsum coefficient"), buf.data(), d,
                             nullptr, 0);
        }
        const N *folded = fold_constant(s, rec_s[k]);
        if (folded ? *folded != 0 : v.constant != 0)
            r.konst[e] = ein_add(r.konst[e], ein_mul(c, folded ? *folded : N(v.constant)));
    }
    out.group();
}

// The symbolic operands are never multiplied into an intermediate: every
// assignment of the letters, the output's outermost, contributes its product
// term straight to the output element's run, so the store is built in
// element order and each term is written once.
template <class N> ExprArray *Executor<N>::expansion(const std::vector<size_t> &last) {
    auto r = std::make_unique<ExprArray>(shape_of(sp_, sp_.output));
    const ITensor<N> *t = nullptr;
    std::vector<const Slot<N> *> sym;
    for (size_t k : last) {
        if (slots_[k].op.kind == kEinsumInts)
            t = &ints(k);
        else
            sym.push_back(&slots_[k]);
    }
    std::string loop = sp_.output;
    auto add_letters = [&](const std::string &axes) {
        for (char c : axes)
            if (loop.find(c) == std::string::npos)
                loop.push_back(c);
    };
    if (t)
        add_letters(t->letters);
    for (const auto *s : sym)
        add_letters(s->op.axes);
    Odometer od(sp_, loop);
    const size_t fo = od.add_factor(sp_.output, strides_of(sp_, sp_.output));
    const size_t ft = t ? od.add_factor(t->letters, strides_of(sp_, t->letters)) : 0;
    const size_t f0 = t ? 2 : 1; // the first symbolic factor
    for (const auto *s : sym)
        od.add_factor(s->op.axes, s->op.shape->strides());
    if (od.total() == 0)
        return r.release();
    bool all_vars = true;
    for (const auto *s : sym)
        all_vars &= s->op.kind == kEinsumVars;
    if (all_vars) {
        // One term per assignment with a nonzero integer factor: the store
        // is sized once, exactly, instead of growing (and copying) as it
        // fills.  Not when a product passes the build's degree bound (a
        // term is then reduced or refused as it comes), nor past the store's
        // literal range (the filling fails there as it always did).
        if (kMaxDeg == 0 || sym.size() <= kMaxDeg) {
            uint64_t terms = od.total();
            if (t) {
                uint64_t nonzero = 0;
                for (const auto &v : t->vals)
                    nonzero += v != 0;
                terms = terms / t->vals.size() * nonzero;
            }
            if (terms <= 0xFFFFFFFFull / std::max<size_t>(sym.size(), 1)) {
                r->terms.reserve(terms, terms * sym.size());
                r->owner.reserve(terms);
            }
        }
        var_products<N>(*r, od, fo, t, ft, f0, sym);
        return r.release();
    }
    const N one(1);
    Expander<N> ex(*r, sym.size());
    do {
        const N &c = t ? t->vals[od.off(ft)] : one;
        if (c == 0)
            continue;
        for (size_t k = 0; k < sym.size(); ++k) {
            const uint64_t at = od.off(f0 + k);
            ex.view(k) = view_of(*sym[k], at);
            ex.constant(k, fold_constant(*sym[k], at));
        }
        ex.run(od.off(fo), c);
    } while (od.next());
    ex.flush();
    return r.release();
}

// Factor k of an assignment as a whole expression: a variable, an integer
// constant or a copy of the element with its items.
ExprObj factor_object(const EinOperand &o, uint64_t at) {
    switch (o.kind) {
    case kEinsumVars: {
        ExprObj r(false);
        static const coeff_t one(1);
        r.poly.push(one, &o.vars->ids[at], 1);
        return r;
    }
    case kEinsumInts: return make_int(energy_t(o.ints->vals[at]));
    default: return o.exprs->element(at);
    }
}

} // namespace

bool holds_items(const EinOperand &o) {
    if (o.kind != kEinsumExprs || !o.exprs->may_hold_non_plain())
        return false;
    for (uint64_t e = 0; e < o.exprs->size(); ++e)
        if (o.exprs->flat_cmp(e) || (o.exprs->boxed(e) && (o.exprs->box[e]->has_items() ||
                                                           o.exprs->box[e]->slack_in_poly())))
            return true;
    return false;
}

ExprArray *execute_items(const Subscripts &sp, const std::vector<EinOperand> &ops) {
    auto r = std::make_unique<ExprArray>(shape_of(sp, sp.output));
    std::string summed;
    for (const auto &o : ops)
        for (char c : o.axes)
            if (sp.output.find(c) == std::string::npos && summed.find(c) == std::string::npos)
                summed.push_back(c);
    Odometer outer(sp, sp.output), inner(sp, summed);
    const size_t fo = outer.add_factor(sp.output, strides_of(sp, sp.output));
    for (const auto &o : ops) {
        const std::vector<uint64_t> st = o.shape->strides();
        // Each odometer steps the operand along its own letters.
        std::string out_axes, sum_axes;
        std::vector<uint64_t> out_st, sum_st;
        for (size_t a = 0; a < o.axes.size(); ++a) {
            const bool kept = sp.output.find(o.axes[a]) != std::string::npos;
            (kept ? out_axes : sum_axes).push_back(o.axes[a]);
            (kept ? out_st : sum_st).push_back(st[a]);
        }
        outer.add_factor(out_axes, out_st);
        inner.add_factor(sum_axes, sum_st);
    }
    if (outer.total() == 0)
        return r.release();
    do {
        // The first product is the sum so far, so that a lone element (a
        // transpose, a diagonal) comes out as itself, a comparison as a
        // comparison.
        ExprObj acc(false);
        bool first = true;
        if (inner.total() != 0) {
            do {
                ExprObj product = factor_object(ops[0], outer.off(1) + inner.off(0));
                for (size_t k = 1; k < ops.size(); ++k)
                    multiply(product, factor_object(ops[k], outer.off(k + 1) + inner.off(k)));
                if (first)
                    acc = std::move(product);
                else
                    add(acc, product);
                first = false;
            } while (inner.next());
        }
        r->put(outer.off(fo), std::move(acc));
    } while (outer.next());
    return r.release();
}

void *execute(const Subscripts &sp, const std::vector<EinOperand> &ops, const Plan &p) {
    return Executor<energy_t>(sp, ops, p.steps.size()).run(p);
}

void *execute_exact(const Subscripts &sp, const std::vector<EinOperand> &ops, const Plan &p) {
    return Executor<cpp_int>(sp, ops, p.steps.size()).run(p);
}

} // namespace zolvo::core::ein
