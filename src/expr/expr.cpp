#include "module/registration.hpp"

#include "expr/expr_parts.hpp"

namespace zolvo::reg {

void bind_expr(nb::module_ &m) {
    ExprClass cls(m, "Expr", nb::dynamic_attr());
    bind_expr_arithmetic(cls);
    bind_expr_inspection(cls);
    bind_expr_comparisons(cls);
    bind_expr_cons_inspection(cls);
    bind_expr_transforms(cls);
}

} // namespace zolvo::reg
