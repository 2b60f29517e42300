#include "expr/expr_parts.hpp"
#include "module/functions.hpp"

namespace zolvo::reg {

void bind_expr_transforms(ExprClass &cls) { (void)cls; }

void fn_sqr_scalar(nb::module_ &m) { (void)m; }
void fn_scalar_transforms(nb::module_ &m) { (void)m; }
void fn_replace(nb::module_ &m) { (void)m; }
void fn_binarize(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
