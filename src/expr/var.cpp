#include "module/registration.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_var(nb::module_ &m) {
    nb::class_<Var>(m, "Var");
}


} // namespace zolvo::reg
