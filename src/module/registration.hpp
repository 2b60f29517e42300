// Registration functions of the module, one per class and one per group of
// module-function rows; module.cpp calls them in the fixed order.
#pragma once

#include <nanobind/nanobind.h>

#include "core_access/py_ints.hpp"

namespace zolvo {
class Sol;
}

namespace zolvo::reg {

namespace nb = nanobind;

// Classes, each followed by its callables and read-only properties.
void bind_var(nb::module_ &m);
void bind_term(nb::module_ &m);
void bind_expr(nb::module_ &m);
void bind_expr_ref(nb::module_ &m);
void bind_expr_arr(nb::module_ &m);
void bind_int_var(nb::module_ &m);
void bind_int_arr(nb::module_ &m);
void bind_model(nb::module_ &m);
void bind_sol(nb::module_ &m);
void bind_solver_sol(nb::module_ &m);
void bind_easy_solver(nb::module_ &m);
void bind_exhaustive_solver(nb::module_ &m);
void bind_callback_event(nb::module_ &m);
void bind_ostra3_solver(nb::module_ &m);
void bind_gurobi_solver(nb::module_ &m);
void bind_var_arrays(nb::module_ &m);

// Sol.__call__ overloads supplied with the variable arrays.
void def_sol_call_var_arrays(nb::class_<Sol> &cls);

// Sol.__call__ of an element reference (after the Expr overload) and of an
// expression array (the last overload), supplied with the expression arrays
// (arrays/expr_arr_eval.cpp).
void bind_sol_call_expr_ref(nb::class_<Sol> &cls);
void bind_sol_call_expr_arr(nb::class_<Sol> &cls);

} // namespace zolvo::reg
