// Scalar builder functions of the module.
#include "module/functions.hpp"

namespace zolvo::reg {

void fn_var_scalar(nb::module_ &m) { (void)m; }
void fn_make_varint(nb::module_ &m) { (void)m; }
void fn_int_var(nb::module_ &m) { (void)m; }
void fn_auto_var_name(nb::module_ &m) { (void)m; }
void fn_sum_iterable(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
