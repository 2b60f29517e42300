#include "module/registration.hpp"
#include "module/functions.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_expr(nb::module_ &m) {
    nb::class_<Expr>(m, "Expr", nb::dynamic_attr());
}

void fn_expr_scalar(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
