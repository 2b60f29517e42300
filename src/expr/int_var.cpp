#include "module/registration.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_int_var(nb::module_ &m) {
    nb::class_<IntVar>(m, "IntVar");
}

} // namespace zolvo::reg
