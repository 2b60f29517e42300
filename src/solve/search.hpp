// The search overloads of the Python solver classes: the three overloads of
// the solvers that keep the interpreter lock, the search of a solver that
// calls back (lock released, Ctrl-C stopping it), and the event codes as
// class attributes.  Parameter text: solve/search_params.hpp; Ctrl-C:
// solve/interrupt.hpp.
#pragma once

#include <optional>

#include <nanobind/nanobind.h>

#include "core_access/handles.hpp"
#include "core_access/params.hpp"
#include "solve/interrupt.hpp"

namespace zolvo {

namespace nb = nanobind;

// The event codes as plain integers (EVENT_START, EVENT_BEST_UPDATED,
// EVENT_TIMER) on a class of a solver that calls back.
void add_event_attributes(nb::handle cls);

// The search of a solver that calls back, without the interpreter lock and
// with Ctrl-C stopping it: when a signal handler raised, the result is
// dropped and the handler's exception propagates, also over an exception of
// the search (a callback that raised after the interrupt).
template <class Solver> SolverSol nb_search_unlocked(Solver &solver, Params &params) {
    std::optional<SolverSol> out;
    try {
        InterruptScope interruptible(InterruptScope::LockReleased);
        nb::gil_scoped_release unlocked;
        out.emplace(solver.search(params));
    } catch (...) {
        nb_rethrow_after_interrupt();
    }
    if (PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return std::move(*out);
}

// Registers search(), search(dict) and search(**kwargs), in this order, on a
// solver class whose search keeps the interpreter lock.  fill(solver, dict,
// params) converts the dictionary into the Params.
template <class Solver, class Fill> void def_search_overloads(nb::class_<Solver> &cls, Fill fill) {
    cls.def("search", [](Solver &solver) {
        Params params;
        return solver.search(params);
    });
    cls.def("search", [fill](Solver &solver, nb::dict kw) {
        Params params;
        fill(solver, kw, params);
        return solver.search(params);
    });
    cls.def("search", [fill](Solver &solver, nb::kwargs kw) {
        Params params;
        fill(solver, kw, params);
        return solver.search(params);
    });
}

} // namespace zolvo
