// The blocks of module functions, in row order.  A name whose overloads span
// several groups (sqr, simplify*, reduce, concat, sum, vector_sum) is tried in
// exactly this order.
#include "module/functions.hpp"

namespace zolvo::reg {

void fn_block_b(nb::module_ &m) {
    fn_sqr_scalar(m);
    fn_sqr_arrays(m);
    fn_scalar_transforms(m);
    fn_concat_onehot(m);
    fn_replace(m);
    fn_make_varint(m);
    fn_make_varint_array(m);
}

void fn_block_c(nb::module_ &m) {
    fn_int_var(m);
    fn_binarize(m);
    fn_make_expr_array(m);
    fn_auto_var_name(m);
    fn_constraint_builders(m);
    fn_array_reductions(m);
}

void fn_block_d(nb::module_ &m) {
    fn_array_builders(m);
    fn_sum_iterable(m);
}

} // namespace zolvo::reg
