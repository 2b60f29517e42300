#include "module/registration.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_model(nb::module_ &m) {
    nb::class_<Model>(m, "Model");
}

} // namespace zolvo::reg
