// The Python side of a search: turning the parameters of search(dict) and
// search(**kwargs) into the text pairs of a Params, the parameter check for
// models with native integer variables, and the three search overloads of
// the solvers that keep the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nanobind/nanobind.h>

#include "core_access/handles.hpp"
#include "core_access/params.hpp"
#include "core_access/py_iter.hpp"
#include "core_access/py_ints.hpp"

namespace zolvo {

namespace nb = nanobind;

// A parameter key: must be a Python str (no str() conversion); anything else
// fails with the binding library's cast error.  Keys and values holding a NUL
// character are refused with ValueError.
std::string nb_param_key(nb::handle key);

// A parameter value as text: a str as it is, anything else as str(value)
// (so True becomes "True"); an error raised by str() propagates unchanged.
std::string nb_param_value(nb::handle value);

// For a model with native integer variables only the keys the integer search
// understands pass; `who` names the solver in the message.
void nb_int_param_guard(uint64_t int_var_count, const char *who, const char *key);

// The event codes as plain integers (EVENT_START, EVENT_BEST_UPDATED,
// EVENT_TIMER) on a class of a solver that calls back.
void add_event_attributes(nb::handle cls);

// While alive, the built-in searches started on this thread poll Python's
// pending signals (PyErr_CheckSignals, on this thread) about every 20 ms; a
// handler that raises (Ctrl-C's KeyboardInterrupt) ends the search early
// and leaves its exception set on this thread.  A search that releases the
// interpreter lock (its callbacks run Python on worker threads) says so:
// each poll then takes the lock for the length of the check.
class InterruptScope {
public:
    enum Lock { LockHeld, LockReleased };
    explicit InterruptScope(Lock lock = LockHeld) noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    zolvo_interrupt_check_fn previous_;
};

// For a search that runs outside the core (Gurobi's): whether this thread has
// an InterruptScope, and whether its check now reports a raised signal handler
// (the handler's exception is then set on this thread).
bool interrupt_check_active() noexcept;
bool interrupt_raised();

// After a search under an InterruptScope: when a signal handler raised, the
// result is released and the handler's exception propagates; else the
// result is returned.
void *nb_result_or_interrupt(void *result);

// The search of a solver that calls back, without the interpreter lock and
// with Ctrl-C stopping it: when a signal handler raised, the result is
// dropped and the handler's exception propagates.
template <class Solver> SolverSol nb_search_unlocked(Solver &solver, Params &params) {
    std::optional<SolverSol> out;
    {
        InterruptScope interruptible(InterruptScope::LockReleased);
        nb::gil_scoped_release unlocked;
        out.emplace(solver.search(params));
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
