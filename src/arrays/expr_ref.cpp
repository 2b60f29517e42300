#include "module/registration.hpp"

#include "arrays/records.hpp"

namespace zolvo::reg {

void bind_expr_ref(nb::module_ &m) {
    nb::class_<NbExprRef>(m, "_ExprRef");
}

} // namespace zolvo::reg
