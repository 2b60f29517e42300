#include "module/registration.hpp"

#include "arrays/records.hpp"

namespace zolvo::reg {

void bind_int_arr(nb::module_ &m) {
    nb::class_<NbIntArr>(m, "_IntArr");
}

} // namespace zolvo::reg
