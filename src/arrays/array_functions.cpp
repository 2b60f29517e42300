// Module functions of the array classes, in their rows of the registration.
#include "module/functions.hpp"

#include "arrays/array_builders.hpp"
#include "arrays/expr_arr_parts.hpp"
#include "arrays/int_arr_ops.hpp"

namespace zolvo::reg {

void fn_sqr_arrays(nb::module_ &m) {
    fn_sqr_expr_arr(m);
    fn_sqr_int_arr(m);
}
void fn_concat_onehot(nb::module_ &m) {
    fn_concat_sequence(m);
    fn_concat_var_arrays(m);
    fn_onehot_to_int(m);
}
void fn_array_reductions(nb::module_ &m) {
    fn_var_array_reductions(m);
    fn_sum_expr_arr(m);
    fn_vector_sum_expr_arr(m);
    fn_simplify_expr_arr(m);
}
void fn_array_builders(nb::module_ &m) {
    fn_array(m);
    fn_array_between(m);
    fn_einsum(m);
}

} // namespace zolvo::reg
