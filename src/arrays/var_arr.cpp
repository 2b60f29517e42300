#include "module/registration.hpp"
#include "module/functions.hpp"

#include "arrays/records.hpp"

namespace zolvo::reg {

void bind_var_arrays(nb::module_ &m) {
    nb::class_<NbVarArr1D>(m, "_VarArr1D");
    nb::class_<NbVarArr2D>(m, "_VarArr2D");
    nb::class_<NbVarArr3D>(m, "_VarArr3D");
    nb::class_<NbVarArr4D>(m, "_VarArr4D");
    nb::class_<NbVarArrND>(m, "_VarArrND");
}

void fn_var_arrays(nb::module_ &m) { (void)m; }

} // namespace zolvo::reg
