/*
 * Elementwise sum, difference, product, scaling and exact division of expression arrays, where one
 * operand may instead be a single expression, a variable array or an integer array. An element
 * takes the flat path when every operand's element is plain: the operands are read as ElemView
 * runs and their terms pushed straight into the result store. Any other element is built as an
 * ExprObj by the scalar engine and stored with put. Array operands are grouped first, so span
 * gives whole runs. In-place operations either append to the target's store (plain sums and
 * differences) or fill a mirror of it and switch over with commit_inplace.
 */
#include "arrays/expr_ops.hpp"

namespace zolvo::core {

namespace {

// One shared coefficient 1, so a variable array element can be viewed as the term 1 * x without
// extra storage.
const coeff_t &one() {
    static const coeff_t k(1);
    return k;
}
// Offsets of a single one-literal term: its literals are vars[0, 1).
const uint32_t kOneTermOff[2] = {0, 1};

ExprObj copy_of(const ExprObj &x) {
    ExprObj r(false);
    r.poly = x.poly;
    if (x.extra)
        r.extra = std::make_unique<Extra>(*x.extra);
    return r;
}

// The product is taken as energy_t with a checked multiply, then narrowed back to coeff_t; both
// steps are labelled "a coefficient".
inline coeff_t scale_coeff(const coeff_t &c, const energy_t &k) {
    return narrow<coeff_t>(mul<energy_t>(energy_t(c), k, "a coefficient"), "a coefficient");
}

void append_view(ExprArray &r, uint64_t e, const ElemView &v, bool negate) {
    for (size_t t = v.begin; t < v.end; ++t)
        r.push(e, negate ? neg<coeff_t>(v.coef[t], "a coefficient") : v.coef[t], v.lits(t), v.degree(t));
    if (negate)
        r.konst[e] = sub<energy_t>(r.konst[e], v.constant, "the constant");
    else
        r.add_constant(e, v.constant);
}

// a * b with the scalar engine's product rules (poly.cpp product()).
void append_product(ExprArray &r, uint64_t e, const ElemView &a, const ElemView &b) {
    // Expands (A + ka)(B + kb) as A*B, then kb*A, ka*B and ka*kb; e.g. (2x + 3)(y + 1) pushes 2xy,
    // 2x and 3y and adds 3 to the constant.
    for (size_t i = a.begin; i < a.end; ++i)
        for (size_t j = b.begin; j < b.end; ++j)
            r.push_product(e, mul<coeff_t>(a.coef[i], b.coef[j], "a coefficient"), a.lits(i), a.degree(i),
                           b.lits(j), b.degree(j));
    // A zero constant skips its loop, which would only push zero coefficients that push drops
    // anyway.
    if (b.constant != 0)
        for (size_t i = a.begin; i < a.end; ++i)
            r.push(e, scale_coeff(a.coef[i], b.constant), a.lits(i), a.degree(i));
    if (a.constant != 0)
        for (size_t j = b.begin; j < b.end; ++j)
            r.push(e, scale_coeff(b.coef[j], a.constant), b.lits(j), b.degree(j));
    r.add_constant(e, mul<energy_t>(a.constant, b.constant, "the constant"));
}

void group_operand(const Operand &o) {
    if (o.kind == Operand::Kind::Exprs)
        o.exprs->group();
}

// The result element must be unboxed for the flat path; a mirror has boxes where the in-place
// target has them, and those elements go through put into their box.
void fill(ExprArray &r, const Operand &a, const Operand &b, BinOp op) {
    for (uint64_t e = 0; e < r.size(); ++e) {
        if (a.plain(e) && b.plain(e) && !r.boxed(e)) {
            const ElemView va = a.view(e), vb = b.view(e);
            if (op == BinOp::Mul) {
                append_product(r, e, va, vb);
            } else {
                append_view(r, e, va, false);
                append_view(r, e, vb, op == BinOp::Sub);
            }
            continue;
        }
        // x is a fresh copy, changed in place by the scalar engine and then moved into r.
        ExprObj x = a.object(e);
        const ExprObj y = b.object(e);
        if (op == BinOp::Mul)
            multiply(x, y);
        else
            add(x, y, op == BinOp::Sub);
        r.put(e, std::move(x));
    }
}

} // namespace

// ---- operands ------------------------------------------------------------------------------

const Shape *Operand::shape() const {
    // A scalar operand has no shape.
    switch (kind) {
    case Kind::Exprs: return &exprs->shape;
    case Kind::Vars: return &vars->shape;
    case Kind::Ints: return &ints->shape;
    default: return nullptr;
    }
}

bool Operand::plain(uint64_t e) const {
    switch (kind) {
    // A scalar is plain when it has no extra; variable and integer elements always are.
    case Kind::Scalar: return !scalar->extra;
    case Kind::Exprs: return exprs->plain(e);
    default: return true;
    }
}

ElemView Operand::view(uint64_t e) const {
    ElemView v;
    switch (kind) {
    case Kind::Scalar:
    case Kind::Exprs: {
        v = ElemView::of(kind == Kind::Scalar ? Span{&scalar->poly, 0, scalar->poly.size(), &scalar->poly.constant}
                                              : exprs->span(e));
        break;
    }
    case Kind::Vars:
        // A variable becomes one term of coefficient 1 and degree 1, pointing at the array's own
        // id.
        v.coef = &one();
        v.vars = &vars->ids[e];
        v.off = kOneTermOff;
        v.end = 1;
        break;
    // An integer element is a constant with no terms.
    case Kind::Ints: v.constant = energy_t(ints->vals[e]); break;
    }
    return v;
}

ExprObj Operand::object(uint64_t e) const {
    switch (kind) {
    case Kind::Scalar: return copy_of(*scalar);
    case Kind::Exprs: return exprs->element(e);
    case Kind::Vars: {
        ExprObj r(false);
        r.poly.push(one(), &vars->ids[e], 1);
        return r;
    }
    case Kind::Ints: return make_int(energy_t(ints->vals[e]));
    }
    return ExprObj(false);
}

Shape common_shape(const Operand &a, const Operand &b, const char *what) {
    const Shape *sa = a.shape(), *sb = b.shape();
    // Two array operands must agree in shape; a scalar operand fits any shape.
    if (sa && sb)
        check_same_shape(*sa, *sb, what);
    if (!sa && !sb)
        throw std::invalid_argument(std::string("zolvo: ") + what + ": no array operand");
    // The result takes the shape of whichever operand is an array.
    return sa ? *sa : *sb;
}

// ---- in-place commit -----------------------------------------------------------------------

std::unique_ptr<ExprArray> mirror(const ExprArray &a) {
    auto r = std::make_unique<ExprArray>(a.shape);
    // Empty boxes at a's boxed positions make fill put those elements into boxes, so they stay
    // boxed after the commit.
    for (uint64_t e = 0; e < a.box.size(); ++e)
        if (a.box[e])
            r->make_box(e, ExprObj(false));
    return r;
}

void commit_inplace(ExprArray &a, ExprArray &r) {
    // Everything that allocates comes first: slots for the elements that
    // become boxed now.
    std::vector<ExprObj *> slots;
    // One slot per element boxed in r but not yet in a; the pool entries are made here, where a
    // throw still leaves a's contents unchanged.
    if (!r.box.empty()) {
        if (a.box.empty())
            a.box.assign(a.size(), nullptr);
        for (uint64_t e = 0; e < r.box.size(); ++e)
            if (r.box[e] && !a.box[e])
                slots.push_back(nullptr);
        for (auto &s : slots) {
            a.pool.emplace_back(false);
            s = &a.pool.back();
        }
    }
    // From here on nothing can fail.
    a.swap_store(r);
    size_t next = 0;
    for (uint64_t e = 0; e < r.box.size(); ++e) {
        if (!r.box[e])
            continue;
        // An existing box of a is reused, which keeps references from ref valid; slots are used in
        // the same element order in which they were counted.
        ExprObj *target = a.box[e] ? a.box[e] : slots[next++];
        target->poly.swap(r.box[e]->poly);
        target->extra.swap(r.box[e]->extra);
        a.box[e] = target;
    }
}

namespace {
// Builds a's new contents with fill(r) into a mirror of a and switches over
// only once they are complete, so a failed fill leaves a unchanged.
template <class Fill> void rebuild_inplace(ExprArray &a, Fill &&fill) {
    auto r = mirror(a);
    fill(*r);
    commit_inplace(a, *r);
}
} // namespace

// ---- operations ------------------------------------------------------------------------------

ExprArray *binary(const Operand &a, const Operand &b, BinOp op, const char *what) {
    // The unique_ptr owns the result until it is filled, so a failure frees it; on success the
    // caller takes the raw pointer.
    auto r = std::make_unique<ExprArray>(common_shape(a, b, what));
    // Grouping makes span give each operand element its whole run, which ElemView relies on.
    group_operand(a);
    group_operand(b);
    fill(*r, a, b, op);
    return r.release();
}

namespace {

bool all_plain(const ExprArray &a, const Operand &b) {
    // Boxes (plain ones too: they are updated where they are) and flat
    // comparisons take the rebuilding path.
    if (a.may_hold_non_plain())
        return false;
    // Any non-plain element of b, such as a scalar with extra, also forces a rebuild.
    for (uint64_t e = 0; e < a.size(); ++e)
        if (!b.plain(e))
            return false;
    return true;
}

// a += b (or -=) for plain elements: b's terms are appended to a's store,
// O(|b|) instead of a rebuilt store; a failure removes what was appended.
void append_inplace(ExprArray &a, const Operand &b, bool negate) {
    // New constants are computed into a copy first, so an overflow there leaves a unchanged.
    std::vector<energy_t> nk(a.konst);
    for (uint64_t e = 0; e < a.size(); ++e) {
        const energy_t k = b.view(e).constant;
        nk[e] = negate ? sub<energy_t>(nk[e], k, "the constant") : add<energy_t>(nk[e], k, "the constant");
    }
    // This is the rollback point: terms from mark on are the ones appended here.
    const size_t mark = a.terms.size();
    const bool order0 = a.in_order;
    try {
        for (uint64_t e = 0; e < a.size(); ++e) {
            const ElemView v = b.view(e);
            for (size_t t = v.begin; t < v.end; ++t)
                a.push(e, negate ? neg<coeff_t>(v.coef[t], "a coefficient") : v.coef[t], v.lits(t), v.degree(t));
        }
    } catch (...) {
        a.undo_pushes(mark, order0);
        throw;
    }
    // Swapping the constants in cannot throw, so it comes last.
    a.konst.swap(nk);
}

} // namespace

void binary_inplace(ExprArray &a, const Operand &b, BinOp op, const char *what) {
    // Appending to a while reading a's own spans would change the store being read.
    if (b.kind == Operand::Kind::Exprs && b.exprs == &a) {
        const ExprArray copy(a); // a op= a works on a copy of the right operand
        binary_inplace(a, Operand::of(copy), op, what);
        return;
    }
    const Operand self = Operand::of(a);
    common_shape(self, b, what);
    group_operand(b);
    // Products always rebuild; sums and differences append when every element on both sides is
    // plain.
    if (op != BinOp::Mul && all_plain(a, b)) {
        append_inplace(a, b, op == BinOp::Sub);
        return;
    }
    // fill reads a through span, so a is grouped first.
    a.group();
    rebuild_inplace(a, [&](ExprArray &r) { fill(r, self, b, op); });
}

namespace {
void fill_scaled(ExprArray &r, const ExprArray &a, const energy_t &k) {
    a.group();
    for (uint64_t e = 0; e < a.size(); ++e) {
        if (a.plain(e) && !r.boxed(e)) {
            const Span s = a.span(e);
            // For k = 0 no term is pushed and the constant becomes 0, which add_constant then
            // skips.
            if (k != 0)
                for (size_t t = s.begin; t < s.end; ++t)
                    r.push(e, scale_coeff(s.poly->coef[t], k), s.poly->lits(t), s.poly->degree(t));
            r.add_constant(e, mul<energy_t>(*s.constant, k, "the constant"));
            continue;
        }
        // Elements that are non-plain, or boxed in r, are scaled by the scalar engine.
        ExprObj x = a.element(e);
        scale(x, k);
        r.put(e, std::move(x));
    }
}

void fill_divided(ExprArray &r, const ExprArray &a, const energy_t &k) {
    // This is checked before any element is read, so nothing is built for k = 0.
    if (k == 0)
        throw std::domain_error("zolvo: division of an expression by zero");
    // The scalar engine's exact division, element by element.
    a.group();
    // Every element, plain or not, goes through the scalar engine's div_exact.
    for (uint64_t e = 0; e < a.size(); ++e) {
        ExprObj x = a.element(e);
        div_exact(x, k);
        r.put(e, std::move(x));
    }
}

// k * a or a / k (fill_scaled, fill_divided) as a new array or in place.
using ScalarFill = void (*)(ExprArray &, const ExprArray &, const energy_t &);

ExprArray *with_scalar(const ExprArray &a, const energy_t &k, ScalarFill fill) {
    // The new array is freed if fill throws; otherwise the caller owns it.
    auto r = std::make_unique<ExprArray>(a.shape);
    fill(*r, a, k);
    return r.release();
}

void with_scalar_inplace(ExprArray &a, const energy_t &k, ScalarFill fill) {
    // fill reads a while r is being built; a changes only in commit_inplace.
    rebuild_inplace(a, [&](ExprArray &r) { fill(r, a, k); });
}
} // namespace

ExprArray *scaled(const ExprArray &a, const energy_t &k) { return with_scalar(a, k, fill_scaled); }
void scale_inplace(ExprArray &a, const energy_t &k) { with_scalar_inplace(a, k, fill_scaled); }
ExprArray *divided(const ExprArray &a, const energy_t &k) { return with_scalar(a, k, fill_divided); }
void divide_inplace(ExprArray &a, const energy_t &k) { with_scalar_inplace(a, k, fill_divided); }

} // namespace zolvo::core
