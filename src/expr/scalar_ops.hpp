// Small pieces shared by the bindings of Var, Term, IntVar and Expr: lifting
// variables and terms to expressions, the equality comparison with an
// integer, integer powers by squaring, and checked integer narrowing.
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
#if ZOLVO_INT_ABI_BIGINT
    return v;
#else
    const coeff_t c = static_cast<coeff_t>(v);
    if (energy_t(c) != v)
        throw std::overflow_error("coefficient overflow: the value does not fit the build's integer");
    return c;
#endif
}

// A term of the given coefficient and literals, pushed in order.
inline Term make_term(const coeff_t &c, std::initializer_list<uint32_t> literals) {
    Term t;
    t.coeff = c;
    for (uint32_t v : literals)
        t.vars.push(v);
    return t;
}

// Comparison e == k: penalty (e - k)^2, body e, bounds k..k.  No guard.
Expr equal_to(const Expr &e, const energy_t &k);

// c * (product of t's literals) + k in one core call.
Expr term_plus(const Term &t, const energy_t &k);

// base ** k for k >= 0 by square and multiply from the lowest bit; k == 0
// gives the constant 1, k == 1 the base itself.
Expr power(Expr base, int64_t k);

} // namespace zolvo::scalar
