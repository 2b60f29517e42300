// Small pieces shared by the bindings of Var, Term, IntVar and Expr: lifting
// variables and terms to expressions, the operator building blocks each
// operator row is written with, the equality comparison with an integer,
// integer powers by squaring, and checked integer narrowing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core_access/handles.hpp"

namespace zolvo::scalar {

// New expression of one variable literal or integer-variable identifier.
inline Expr lift(Var v) { return Expr(zolvo_expr_create_var(v.index)); }
inline Expr lift(IntVar v) { return Expr(zolvo_expr_create_var(v.id)); }

// Text the core lends us, copied at once; a null text fails the copy.
inline std::string core_text(const char *text) { return std::string(text); }

inline energy_t widen(const coeff_t &k) { return energy_t(k); }

// An energy-width value as a coefficient; refuses values that do not fit.
inline coeff_t narrow(const energy_t &v) {
    const coeff_t c = static_cast<coeff_t>(v);
    if constexpr (kFixedWidth) {
        if (energy_t(c) != v)
            throw std::overflow_error("coefficient overflow: the value does not fit the build's integer");
    }
    return c;
}

// A term of the given coefficient and literals, pushed in order.
inline Term make_term(const coeff_t &c, std::initializer_list<uint32_t> literals) {
    Term t;
    t.coeff = c;
    for (uint32_t v : literals)
        t.vars.push(v);
    return t;
}

// A new expression of a constant.
inline Expr constant(const coeff_t &k) { return Expr(widen(k)); }

// Operator building blocks.  The in-place forms change `e` and return it;
// plus and minus take the left operand as an expression of their own (a
// lifted operand or a copy) and return it changed.
Expr &add_to(Expr &e, Var v);
Expr &add_to(Expr &e, const Term &t);
Expr &add_to(Expr &e, const Expr &other);
Expr &add_to(Expr &e, const coeff_t &k);
Expr &subtract_from(Expr &e, Var v);
Expr &subtract_from(Expr &e, const Term &t);
Expr &subtract_from(Expr &e, const Expr &other);
Expr &subtract_from(Expr &e, const coeff_t &k);
template <class Operand> Expr plus(Expr e, const Operand &x) {
    add_to(e, x);
    return e;
}
template <class Operand> Expr minus(Expr e, const Operand &x) {
    subtract_from(e, x);
    return e;
}
// New expression a * b; no guard.
Expr times(const Expr &a, const Expr &b);
// e * k in place; no guard.
Expr scaled(Expr e, const coeff_t &k);
// Literal v plus the constant k in one core call.
Expr var_plus(Var v, const energy_t &k);

// Comparison e == k: penalty (e - k)^2, body e, bounds k..k.  No guard.
Expr equal_to(const Expr &e, const energy_t &k);
// e == k as Expr's own `==` answers it (also for an array element): an
// expression that carries declared constraints is refused as a body first.
Expr equal_comparison(const Expr &e, const coeff_t &k);
// e >= n (lower) or e <= n as Expr's own `>=` and `<=` build it (also for an
// array element): the range n..(largest value) or (least value)..n, after
// the same refusal of a declared body.
Expr bound_comparison(const Expr &e, const coeff_t &n, bool lower);

// c * (product of t's literals) + k in one core call.
Expr term_plus(const Term &t, const energy_t &k);

// base ** k for k >= 0 by square and multiply from the lowest bit; k == 0
// gives the constant 1, k == 1 the base itself.
Expr power(Expr base, int64_t k);

} // namespace zolvo::scalar
