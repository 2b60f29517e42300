#include "module/registration.hpp"
#include "module/functions.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_var(nb::module_ &m) {
    nb::class_<Var>(m, "Var");
}

void fn_var_scalar(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
