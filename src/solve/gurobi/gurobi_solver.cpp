// Python class GurobiSolver.
#include "module/registration.hpp"


#include <nanobind/stl/string.h>
#include <nanobind/trampoline.h>

#include "core_access/py_iter.hpp"
#include "solve/gurobi/gurobi_solver.hpp"
#include "solve/search.hpp"
#include "solve/search_params.hpp"

namespace zolvo::reg {

namespace {

using gurobi::GurobiSolver;

// Reaches a Python override of callback(); without one it calls nothing.
struct PyGurobiSolver : GurobiSolver {
    // One overridable slot, for the single virtual method callback() that PyGurobiSolver
    // overrides.
    NB_TRAMPOLINE(GurobiSolver, 1);
    void callback() const override { NB_OVERRIDE(callback); }
};


// Parameters become text pairs with the interpreter lock held; only the
// search itself runs without it.
SolverSol search_with(GurobiSolver &solver, nb::dict kw) {
    Params params;
    nb_for_each_pair(kw, [&](nb::handle key, nb::handle value) {
        const std::string k = nb_param_key(key);
        // Each value is turned into text with the class name and key passed along, so every
        // parameter reaches the solver as a text pair, whatever its Python type.
        params.items.set(k.c_str(), nb_param_value(value, "GurobiSolver", k).c_str());
    });
    return nb_search_unlocked(solver, params);
}

} // namespace

void bind_gurobi_solver(nb::module_ &m) {
    // Registering PyGurobiSolver as the alias lets a Python subclass override callback() and have
    // Gurobi's callbacks reach it.
    nb::class_<GurobiSolver, PyGurobiSolver> cls(m, "GurobiSolver");
    cls.def(nb::init<const Expr &>(), nb::arg("expr"));
    cls.def(
        "__init__",
        [](nb::pointer_and_handle<GurobiSolver> v, const Expr &expr, bool ilp) {
            // The object is built in place in the storage nanobind provides, and as
            // PyGurobiSolver, so this two-argument form also carries the trampoline.
            new ((void *) v.p) PyGurobiSolver(expr, ilp);
        },
        nb::arg("expr"), nb::arg("ilp"));
    cls.def("write", [](GurobiSolver &solver, const std::string &path) {
        solver.write(core_text_arg(path, "GurobiSolver.write: the path"));
    });
    cls.def("var_count", &GurobiSolver::var_count);
    // There are three overloads: none, a dict, or keyword arguments; the last two share
    // search_with, and the bare form searches with empty Params.
    cls.def(
        "search",
        [](GurobiSolver &solver) {
            Params params;
            return nb_search_unlocked(solver, params);
        });
    cls.def("search", [](GurobiSolver &solver, nb::dict kw) { return search_with(solver, kw); });
    cls.def("search", [](GurobiSolver &solver, nb::kwargs kw) { return search_with(solver, kw); });
    cls.def("event", &GurobiSolver::event);
    cls.def("best_sol", &GurobiSolver::best_sol);
    cls.def("bound", &GurobiSolver::bound);
    cls.def("timer", &GurobiSolver::timer);
    cls.def("hint", &GurobiSolver::hint);
    cls.def("callback", &GurobiSolver::callback);
    add_event_attributes(cls);
}

} // namespace zolvo::reg
