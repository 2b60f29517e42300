#include "expr/expr_parts.hpp"

namespace zolvo::reg {

void bind_expr_inspection(ExprClass &cls) { (void)cls; }

} // namespace zolvo::reg
