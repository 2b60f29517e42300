#include "module/registration.hpp"

#include <nanobind/trampoline.h>

#include "solve/solver_types.hpp"

namespace zolvo::reg {

namespace {

struct PyGurobiSolver : gurobi::GurobiSolver {
    NB_TRAMPOLINE(gurobi::GurobiSolver, 1);
    void callback() const override { NB_OVERRIDE(callback); }
};

} // namespace

void bind_gurobi_solver(nb::module_ &m) {
    nb::class_<gurobi::GurobiSolver, PyGurobiSolver>(m, "GurobiSolver");
    nb::object cls = m.attr("GurobiSolver");
    cls.attr("EVENT_START") = 0;
    cls.attr("EVENT_BEST_UPDATED") = 1;
    cls.attr("EVENT_TIMER") = 2;
}

} // namespace zolvo::reg
