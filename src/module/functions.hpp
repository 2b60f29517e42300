// Module functions, grouped in the rows where the registration places them.
// Each group is defined with the subsystem that owns its bodies; the blocks
// are sequenced in module_functions.cpp.
#pragma once

#include <nanobind/nanobind.h>

#include "core_access/py_ints.hpp"

namespace zolvo::reg {

namespace nb = nanobind;

// Block A.
void fn_var_scalar(nb::module_ &m);  // var(str)
void fn_var_arrays(nb::module_ &m);  // var(str, extents...), var_array
void fn_expr_scalar(nb::module_ &m); // expr()
void fn_expr_arrays(nb::module_ &m); // expr(*extents)

// Block B.
void fn_sqr_scalar(nb::module_ &m);          // sqr (Expr, Var, Term, int)
void fn_sqr_arrays(nb::module_ &m);          // sqr (ExprArr, _IntArr)
void fn_scalar_transforms(nb::module_ &m);   // simplify* .. reduce (int), expand_cons, _abs/_relu_term
void fn_concat_onehot(nb::module_ &m);       // concat (seq, _VarArr2D, _VarArr1D), onehot_to_int
void fn_concat_var_arrays(nb::module_ &m);   // concat (_VarArr2D), concat (_VarArr1D)
void fn_replace(nb::module_ &m);             // replace (Expr, dict), (Expr, sequence), Expr.replace members
void fn_make_varint(nb::module_ &m);         // _make_varint
void fn_make_varint_array(nb::module_ &m);   // _make_varint_array

// Block C.
void fn_int_var(nb::module_ &m);             // _int_var
void fn_binarize(nb::module_ &m);            // binarize (Expr, IntVar, Var, Term)
void fn_make_expr_array(nb::module_ &m);     // _make_expr_array
void fn_auto_var_name(nb::module_ &m);       // _auto_var_name
void fn_constraint_builders(nb::module_ &m); // _make_exprexpr, _between, _cons_mark, _cons_between, _cons_equal
void fn_array_reductions(nb::module_ &m);    // sum, vector_sum of arrays; array simplify*
void fn_var_array_reductions(nb::module_ &m); // sum, vector_sum of the variable arrays

// Block D.
void fn_array_builders(nb::module_ &m);      // array, _array_between, einsum
void fn_sum_iterable(nb::module_ &m);        // sum (iterable)

void fn_block_b(nb::module_ &m);
void fn_block_c(nb::module_ &m);
void fn_block_d(nb::module_ &m);

} // namespace zolvo::reg
