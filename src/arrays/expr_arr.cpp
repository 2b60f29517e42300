#include "module/registration.hpp"
#include "module/functions.hpp"

#include "arrays/records.hpp"

namespace zolvo::reg {

void bind_expr_arr(nb::module_ &m) {
    nb::class_<NbExprArr>(m, "ExprArr", nb::dynamic_attr());
}

void fn_expr_arrays(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
