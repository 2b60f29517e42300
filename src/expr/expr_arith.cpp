#include "expr/expr_parts.hpp"
#include "module/functions.hpp"

namespace zolvo::reg {

void bind_expr_arithmetic(ExprClass &cls) { (void)cls; }

void fn_expr_scalar(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
