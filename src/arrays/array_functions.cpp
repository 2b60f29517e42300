// Module functions of the array classes, in their rows of the registration.
#include "module/functions.hpp"

#include "arrays/expr_arr_parts.hpp"

namespace zolvo::reg {

void fn_sqr_arrays(nb::module_ &m) { fn_sqr_expr_arr(m); }
void fn_concat_onehot(nb::module_ &m) { fn_concat_var_arrays(m); }
void fn_make_varint_array(nb::module_ &m) { (void)m; }
void fn_make_expr_array(nb::module_ &m) { (void)m; }
void fn_array_reductions(nb::module_ &m) {
    fn_var_array_reductions(m);
    fn_sum_expr_arr(m);
    fn_vector_sum_expr_arr(m);
    fn_simplify_expr_arr(m);
}
void fn_array_builders(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
