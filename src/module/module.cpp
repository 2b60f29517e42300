// Module entry and the registration order of the whole Python surface.
//
// The binding library tries the overloads of one name in registration order
// (first without implicit conversions, then with them), so the order below is
// behaviour, not layout: classes are created one by one, each followed by its
// own callables, and the module functions come in four blocks between them.
// Registration never calls into the core library, so the module imports
// without it.
#include "module/registration.hpp"
#include "module/functions.hpp"

#include "core_access/handles.hpp"
#include "core_access/array_records.hpp"
#include "core_access/numpy_operands.hpp"

NB_MODULE(ZOLVO_MODULE_NAME, m) {
    using namespace zolvo;
    using namespace zolvo::reg;

    bind_var(m);
    bind_term(m);
    bind_expr(m);

    // Block A: var (name), var with extents, var_array, expr (), expr (*extents).
    fn_var_scalar(m);
    fn_var_arrays(m);
    fn_expr_scalar(m);
    fn_expr_arrays(m);

    bind_expr_ref(m);

    nb::implicitly_convertible<NbExprRef, Expr>();
    nb::implicitly_convertible<Var, Expr>();
    nb::implicitly_convertible<Term, Expr>();

    bind_expr_arr(m);

    // Block B: sqr, simplify*, gcd, spin/binary, reduce, expand_cons,
    // _abs_term/_relu_term, concat, onehot_to_int, replace (then the two
    // member overloads of Expr.replace), _make_varint, _make_varint_array.
    fn_block_b(m);

    bind_int_var(m);
    nb::implicitly_convertible<IntVar, Expr>();

    // Block C: _int_var, binarize, _make_expr_array, _auto_var_name, the
    // constraint builders, sum/vector_sum of arrays, array transforms.
    fn_block_c(m);

    bind_int_arr(m);

    // Block D: array, _array_between, einsum, sum (iterable).
    fn_block_d(m);

    bind_model(m);
    bind_sol(m);
    bind_solver_sol(m);
    bind_easy_solver(m);
    bind_exhaustive_solver(m);
    bind_callback_event(m);
    bind_ostra3_solver(m);
    bind_gurobi_solver(m);
    bind_var_arrays(m);

    // Last: it reads the classes from the module.
    nb_defer_numpy_operators(m);
}
