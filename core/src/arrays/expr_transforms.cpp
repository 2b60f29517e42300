/*
 * Builds whole-array results for the expression family: element transforms, sums along an axis,
 * joins, arrays built from handles or from fresh integer-valued elements, and constraint arrays.
 * Each function fills a new ExprArray held by a unique_ptr and releases it only at the end, so a
 * throw midway frees the partial result. group() is called on each expression source before its
 * elements are read. Plain elements are copied term by term through ElemView into flat storage.
 * The others go through the scalar engine as whole ExprObj values and are stored with put().
 */
#include "arrays/expr_transforms.hpp"

#include "algebra/registry.hpp"

namespace zolvo::core {

namespace {

// Copies the view's terms in order, then its constant, into out. Clearing first lets one scratch
// Poly be reused across elements.
void view_to_poly(const ElemView &v, Poly &out) {
    out.clear();
    for (size_t t = v.begin; t < v.end; ++t)
        out.push(v.coef[t], v.lits(t), v.degree(t));
    out.constant = v.constant;
}

// Simplify, and any value without its own case, falls to Rules::Binary.
Rules rules_of(ElemTransform t) {
    switch (t) {
    case ElemTransform::SimplifyBinary: return Rules::BinaryPure;
    case ElemTransform::SimplifySpin: return Rules::Spin;
    default: return Rules::Binary;
    }
}

} // namespace

ExprArray *transformed(const ExprArray &a, ElemTransform t) {
    auto r = std::make_unique<ExprArray>(a.shape);
    a.group();
    const Operand self = Operand::of(a);
    Poly scratch;
    for (uint64_t e = 0; e < a.size(); ++e) {
        // Reduce always takes the whole-expression path, even for plain elements. The other
        // transforms work on a flat Poly copy of a plain element and append the result without
        // building an ExprObj.
        if (t != ElemTransform::Reduce && a.plain(e)) {
            view_to_poly(self.view(e), scratch);
            r->append_poly(e, t == ElemTransform::Sqr ? square(scratch) : simplify(scratch, rules_of(t)));
            continue;
        }
        const ExprObj x = a.element(e);
        switch (t) {
        case ElemTransform::Sqr: r->put(e, squared(x)); break;
        case ElemTransform::Reduce: r->put(e, reduced(x)); break;
        default: r->put(e, simplified(x, rules_of(t))); break;
        }
    }
    return r.release();
}

ExprArray *vector_sum(const Operand &a, int32_t axis) {
    const Shape &s = *a.shape();
    const uint64_t ax = check_axis(axis, s.ndim(), "vector_sum");
    const uint64_t len = s.ext[ax];
    // inner is the product of the extents after the axis, the flat step between consecutive j.
    // Example: shape (2, 3, 4) with axis 1 gives len 3, inner 4 and a (2, 4) result; source 17 =
    // (1, 1, 1) lands in output 1 * 4 + 1 = 5.
    uint64_t inner = 1;
    for (uint64_t d = ax + 1; d < s.ndim(); ++d)
        inner *= s.ext[d];
    auto r = std::make_unique<ExprArray>(s.without(ax));
    if (a.kind == Operand::Kind::Exprs)
        a.exprs->group();
    // Output q sums the sources (o, j, i) for j = 0 .. len - 1, q = o * inner + i;
    // walking the sources in flat order visits each output's sources in axis order.
    auto out_of = [&](uint64_t e) { return e / (len * inner) * inner + e % inner; };
    // slow marks every output with at least one non-plain source. It stays empty, with no
    // allocation, when all sources are plain, and the loops below treat an empty slow as that
    // all-fast case.
    std::vector<char> slow;
    for (uint64_t e = 0; e < s.total; ++e)
        if (!a.plain(e)) {
            if (slow.empty())
                slow.assign(r->size(), 0);
            slow[out_of(e)] = 1;
        }
    // An unmarked output gets the terms of each of its sources appended, and their constants
    // added. Marked outputs are skipped here so that each is built only once, below.
    for (uint64_t e = 0; e < s.total; ++e) {
        const uint64_t q = out_of(e);
        if (!slow.empty() && slow[q])
            continue;
        const ElemView v = a.view(e);
        for (size_t t = v.begin; t < v.end; ++t)
            r->push(q, v.coef[t], v.lits(t), v.degree(t));
        r->add_constant(q, v.constant);
    }
    // A marked output is summed as whole expressions with add(), reading j in axis order. This
    // includes its plain sources, which the fast loop skipped.
    for (uint64_t q = 0; q < slow.size(); ++q) {
        if (!slow[q])
            continue;
        ExprObj acc(false);
        const uint64_t o = q / inner, i = q % inner;
        for (uint64_t j = 0; j < len; ++j)
            add(acc, a.object((o * len + j) * inner + i));
        r->put(q, std::move(acc));
    }
    return r.release();
}

// Pushes one degree-1 term with coefficient 1 per id, in the array's order. An empty array gives
// the ExprObj as constructed.
ExprObj var_sum(const VarArray &a) {
    ExprObj r(false);
    r.poly.reserve(a.ids.size(), a.ids.size());
    const coeff_t one(1);
    for (uint32_t w : a.ids)
        r.poly.push(one, &w, 1);
    return r;
}

// Output is filled strictly in flat order through the shared counter q: for each outer index, a's
// block and then b's block. Example: a (2, 3) and b (2, 1) on axis 1 read a[0][0..2], b[0][0],
// a[1][0..2], b[1][0].
ExprArray *concat_exprs(const ExprArray &a, const ExprArray &b, int32_t axis) {
    const ConcatPlan p = concat_plan(a.shape, b.shape, axis, "concat");
    auto r = std::make_unique<ExprArray>(p.shape);
    a.group();
    b.group();
    const Operand oa = Operand::of(a), ob = Operand::of(b);
    uint64_t q = 0;
    auto copy = [&](const Operand &src, uint64_t e) {
        if (src.plain(e)) {
            const ElemView v = src.view(e);
            for (size_t t = v.begin; t < v.end; ++t)
                r->push(q, v.coef[t], v.lits(t), v.degree(t));
            r->add_constant(q, v.constant);
        } else {
            r->put(q, src.object(e));
        }
        ++q;
    };
    for (uint64_t o = 0; o < p.outer; ++o) {
        for (uint64_t k = 0; k < p.block_a; ++k)
            copy(oa, o * p.block_a + k);
        for (uint64_t k = 0; k < p.block_b; ++k)
            copy(ob, o * p.block_b + k);
    }
    return r.release();
}

ExprArray *exprs_from(const void *const *elems, Shape shape) {
    auto r = std::make_unique<ExprArray>(std::move(shape));
    // elems is checked for null only when the shape has elements, so an empty shape accepts a null
    // list.
    if (r->size() > 0 && elems == nullptr)
        throw std::invalid_argument("zolvo: null element list for a nonempty expression array");
    for (uint64_t e = 0; e < r->size(); ++e) {
        if (elems[e] == nullptr)
            throw std::invalid_argument("zolvo: null element handle at index " + std::to_string(e));
        const ExprObj &x = as_expr(elems[e]);
        // An element with extra data is stored whole, with its poly and a fresh copy of its Extra,
        // so the array's copy does not share the handle's Extra. A plain element is appended flat.
        if (x.extra) {
            ExprObj c(false);
            c.poly = x.poly;
            c.extra = std::make_unique<Extra>(*x.extra);
            r->put(e, std::move(c));
        } else {
            r->append_poly(e, x.poly);
        }
    }
    return r.release();
}

ExprArray *varint_uniform(const std::string &name, Shape shape, const energy_t &lo, const energy_t &hi) {
    const VarintLayout layout(lo, hi);
    auto r = std::make_unique<ExprArray>(std::move(shape));
    // nb is the number of bits per element. Testing n > kIndexMask / nb refuses n * nb beyond
    // kIndexMask before the product is formed, so the product cannot wrap.
    const uint64_t n = r->size(), nb = layout.bit_count();
    if (nb > 0 && n > kIndexMask / nb)
        throw std::length_error("zolvo: too many binary variables");
    const Shape &s = r->shape;
    const std::vector<uint64_t> st = s.strides();
    // All bits in one registry call: element e's bits are first + e * nb + k.
    const uint32_t first = registry::new_vars(n * nb, [&](uint64_t i) {
        // Registry index i belongs to element i / nb, bit i % nb. For example, with nb 3, i 7 is
        // bit 1 of element 2.
        std::string v = position_name(name, s, st, i / nb);
        v.push_back('#');
        v.append(std::to_string(i % nb));
        return v;
    });
    for (uint64_t e = 0; e < n; ++e)
        r->make_box(e, layout.element(first + static_cast<uint32_t>(e * nb)));
    return r.release();
}

// ---- constraint arrays ----------------------------------------------------------------------

ExprArray *compare(const Operand &a, const Bound &lo, const Bound &hi, const char *what) {
    const Shape &s = *a.shape();
    // Only integer-array bounds need a shape check. A scalar bound or a missing bound fits any
    // shape.
    for (const Bound *b : {&lo, &hi})
        if (b->arr)
            check_same_shape(s, b->arr->shape, what);
    auto r = std::make_unique<ExprArray>(s);
    if (a.kind == Operand::Kind::Exprs)
        a.exprs->group();
    for (uint64_t e = 0; e < s.total; ++e) {
        // A fresh body per element, because each body is moved into its comparison.
        Poly body;
        if (a.plain(e)) {
            view_to_poly(a.view(e), body);
        } else {
            // A declared set's value holds none of its items: as a body it
            // would compare a constant.
            ExprObj x = a.object(e);
            if (x.declared())
                throw std::runtime_error(std::string("zolvo: ") + what +
                                         ": a declared constraint cannot be a constraint body");
            body = std::move(x.poly);
        }
        // A missing bound is the scalar comparison's: a side left open (see
        // Item::open_sides), the body's term sum on that side, worked out
        // only when it is missing.
        auto bound = [&](const Bound &b, bool high) -> energy_t {
            if (b.value)
                return *b.value;
            if (b.arr)
                return energy_t(b.arr->vals[e]);
            return high ? pos_sum(body) : neg_sum(body);
        };
        // Low is worked out before high. A missing low becomes neg_sum(body) and a missing high
        // becomes pos_sum(body), both from the final body.
        const energy_t l = bound(lo, false), h = bound(hi, true);
        // The penalty is built from body before body is moved into make_comparison; in the other
        // order between_penalty would receive a moved-from body.
        Poly penalty = between_penalty(body, l, h);
        ExprObj cmp = make_comparison(std::move(penalty), std::move(body), l, h);
        // Records which sides were missing, as the scalar comparison does. This relies on
        // make_comparison giving cmp an extra with at least one item.
        cmp.extra->items[0].open_sides = static_cast<uint8_t>((lo.missing() ? kOpenLow : 0) |
                                                              (hi.missing() ? kOpenHigh : 0));
        // Stored flat, without a box.
        r->put(e, std::move(cmp));
    }
    return r.release();
}

} // namespace zolvo::core
