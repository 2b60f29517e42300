#include "module/registration.hpp"

#include "core_access/handles.hpp"

namespace zolvo::reg {

void bind_sol(nb::module_ &m) {
    nb::class_<Sol>(m, "Sol");
}

void bind_solver_sol(nb::module_ &m) {
    nb::class_<SolverSol, Sol>(m, "SolverSol");
}

} // namespace zolvo::reg
