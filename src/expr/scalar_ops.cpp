/*
 * The in-place add and subtract forms change the handle of the Expr they are given and return it,
 * which lets plus and minus in the header work on their by-value copy. Term and coefficient
 * operands go through Expr's own += and -= or a widened core integer. An equality is built as a
 * squared-difference penalty paired with its body and bounded k..k. power uses the core's square
 * for k == 2 and square-and-multiply for larger k.
 */
#include "expr/scalar_ops.hpp"

#include "expr/guards.hpp"

#include <vector>

namespace zolvo::scalar {

Expr &add_to(Expr &e, Var v) {
    zolvo_expr_iadd_var(e.handle, v.index);
    return e;
}
Expr &add_to(Expr &e, const Term &t) { return e += t; }
Expr &add_to(Expr &e, const Expr &other) {
    zolvo_expr_iadd_expr(e.handle, other.handle);
    return e;
}
// The coefficient is widened to energy width before the constant is added.
Expr &add_to(Expr &e, const coeff_t &k) { return e += widen(k); }

Expr &subtract_from(Expr &e, Var v) {
    zolvo_expr_isub_var(e.handle, v.index);
    return e;
}
Expr &subtract_from(Expr &e, const Term &t) { return e -= t; }
Expr &subtract_from(Expr &e, const Expr &other) {
    zolvo_expr_isub_expr(e.handle, other.handle);
    return e;
}
Expr &subtract_from(Expr &e, const coeff_t &k) {
    // The CoreIntIn temporary lives to the end of the full expression, so get() stays valid for
    // the whole core call.
    zolvo_expr_isub_int(e.handle, CoreIntIn(widen(k)).get());
    return e;
}

Expr times(const Expr &a, const Expr &b) { return Expr(zolvo_expr_mul_expr(a.handle, b.handle)); }

Expr scaled(Expr e, const coeff_t &k) {
    zolvo_expr_imul_int(e.handle, CoreIntIn(widen(k)).get());
    return e;
}

Expr var_plus(Var v, const energy_t &k) {
    return Expr(zolvo_expr_create_add_var_int(v.index, CoreIntIn(k).get()));
}

// Example: e = x + y and k = 1 give the constant 1, the difference x + y - 1, the penalty (x + y -
// 1)^2, and a comparison with body x + y and bounds 1..1.
Expr equal_to(const Expr &e, const energy_t &k) {
    Expr constant(k);
    Expr difference(zolvo_expr_clone_sub_expr(e.handle, constant.handle));
    // The penalty reads the variables as binary: a degree-2 body squares
    // within a degree-2 build.
    Expr penalty(zolvo_expr_penalty_sqr(difference.handle));
    Expr comparison(zolvo_exprexprelem_create(penalty.handle, e.handle));
    // Equal lower and upper bounds are what make this an equality rather than a one-sided range.
    zolvo_exprexpr_set_bounds(comparison.handle, CoreIntIn(k).get(), CoreIntIn(k).get());
    return comparison;
}

Expr equal_comparison(const Expr &e, const coeff_t &k) {
    nb_no_declared(e, "== (a declared constraint cannot be a constraint body)");
    return equal_to(e, widen(k));
}

Expr bound_comparison(const Expr &e, const coeff_t &n, bool lower) {
    nb_no_declared(e, lower ? ">= (a declared constraint cannot be a constraint body)"
                            : "<= (a declared constraint cannot be a constraint body)");
    return _one_sided(e, widen(n), lower);
}

Expr term_plus(const Term &t, const energy_t &k) {
    const std::vector<uint32_t> ids = t.vars_flat();
    return Expr(zolvo_expr_create_raw_term(CoreIntIn(t.coeff).get(),
                                           ids.empty() ? nullptr : ids.data(),
                                           static_cast<uint32_t>(ids.size()), CoreIntIn(k).get()));
}

Expr power(Expr base, int64_t k) {
    if (k == 0) {
        // x ** 0 is 1; a comparison does not vanish without being asked.
        const int32_t kind = zolvo_expr_attr(base.handle);
        // Only comparison and constraint-set kinds refuse here; any other expression becomes the
        // constant 1.
        if (is_comparison_kind(kind) || is_constraint_set_kind(kind))
            throw std::runtime_error("zolvo: ** 0 of an expression that holds comparisons would drop "
                                     "them; write 1, or 0 * e + 1 to keep them");
        return Expr(energy_t(1));
    }
    // The by-value parameter is returned as it is.
    if (k == 1)
        return base;
    if (k == 2)
        return Expr(zolvo_expr_sqr(base.handle));
    // result starts with a null handle. At the first set bit it takes a clone of the current base,
    // and at each later set bit it multiplies that base in.
    Expr result;
    uint64_t bits = static_cast<uint64_t>(k);
    for (;;) {
        // Example k = 5 (binary 101): bit 0 clones base into result, base squares to base^2 and
        // then base^4, and bit 2 makes result = base * base^4 = base^5.
        if (bits & 1u) {
            if (result.handle == nullptr)
                result = Expr(zolvo_expr_clone(base.handle));
            else
                result = Expr(zolvo_expr_mul_expr(result.handle, base.handle));
        }
        bits >>= 1;
        // Leaving before the square saves one unused squaring after the top bit.
        if (bits == 0)
            break;
        base = Expr(zolvo_expr_sqr(base.handle));
    }
    return result;
}

} // namespace zolvo::scalar
