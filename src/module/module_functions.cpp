// The blocks of module functions, in row order.  A name whose overloads span
// several rows (sqr, simplify*, reduce, concat, sum, vector_sum) is tried in
// exactly this order.
#include "module/functions.hpp"

namespace zolvo::reg {

void fn_block_b(nb::module_ &m) {
    (void)m;
    // sqr (Expr, Var, Term, int), sqr (ExprArr, _IntArr)
    // simplify_as_binary, simplify, simplify_as_spin (Expr, then int)
    // gcd, spin_to_binary, binary_to_spin (Expr, Var, Term, int)
    // reduce (Expr), expand_cons (Expr, Term, Var), _abs_term, _relu_term,
    // reduce (Var, Term, int)
    // concat (seq), concat (_VarArr2D), concat (_VarArr1D), onehot_to_int
    // replace (Expr, dict), replace (Expr, sequence), then Expr.replace members
    // _make_varint, _make_varint_array
}

void fn_block_c(nb::module_ &m) {
    (void)m;
    // _int_var, binarize (Expr, IntVar, Var, Term), _make_expr_array,
    // _auto_var_name, _make_exprexpr, _between, _cons_mark (Expr, Term, Var),
    // _cons_between, _cons_equal,
    // sum (_VarArr1D.._VarArrND, ExprArr), vector_sum (the same six),
    // simplify_as_binary, simplify, simplify_as_spin (ExprArr)
}

void fn_block_d(nb::module_ &m) {
    (void)m;
    // array, _array_between, einsum, sum (iterable)
}

} // namespace zolvo::reg
