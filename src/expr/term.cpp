#include "module/registration.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_term(nb::module_ &m) {
    nb::class_<Term>(m, "Term");
}

} // namespace zolvo::reg
