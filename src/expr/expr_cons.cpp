#include "expr/expr_parts.hpp"
#include "module/functions.hpp"

namespace zolvo::reg {

void bind_expr_comparisons(ExprClass &cls) { (void)cls; }

void fn_constraint_builders(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
