// Operators and constraint comparisons of the variable arrays, shared by the
// five classes.  Every whole-array operation is one core call on the
// operand's core handle (borrowed, or a sub-view's temporary); products are
// taken as expression arrays throughout.
#pragma once

#include <string>

#include "arrays/var_arr_core.hpp"

namespace zolvo::vararr {

using IntFn = void *(*)(const void *, zolvo_int_in_t);
using VarFn = void *(*)(const void *, uint32_t);
using PtrFn = void *(*)(const void *, const void *);

// Element k of the result combines element k of p with the scalar.
NbExprArr with_int(const VarParts &p, const coeff_t &k, IntFn fn);
NbExprArr with_var(const VarParts &p, Var v, VarFn fn);
NbExprArr with_term(const VarParts &p, const Term &t, PtrFn fn);
NbExprArr with_expr(const VarParts &p, const Expr &e, PtrFn fn);
// k - p, as (-1) * p + k.
NbExprArr int_minus(const VarParts &p, const coeff_t &k);

// Same-class operands: the shapes must agree (`mismatch` otherwise).
NbExprArr with_vararr(const VarParts &a, const VarParts &b, PtrFn fn, const std::string &mismatch);
// fn(variable array, integer array), or fn(integer array, variable array).
NbExprArr with_intarr(const VarParts &p, const NbIntArr &ia, PtrFn fn);
NbExprArr intarr_with(const NbIntArr &ia, const VarParts &p, PtrFn fn);
// An expression-array operand must own its array (a view is refused).
NbExprArr with_exprarr(const VarParts &p, const NbExprArr &e, PtrFn fn);

// The 1-D products with a Python sequence: one Term or Expr per element, as
// many as the shorter operand has.
nb::list times_sequence(const VarParts &p, nb::handle seq, bool seq_first);

// Constraint arrays.  `==` needs the array's own handle; `<=`/`>=` accept
// sub-views and label the result with the chained-constraint attributes.
NbExprArr equal_int(const VarParts &p, const coeff_t &k, const char *word);
NbExprArr equal_list(const VarParts &p, nb::handle list, const char *word);
NbExprArr equal_intarr(const VarParts &p, const NbIntArr &ia, const char *word);
nb::object bound_compare(nb::handle self, const VarParts &p, nb::handle bound, bool lower, const char *word);

} // namespace zolvo::vararr
