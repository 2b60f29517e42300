// Python surface of the callback solver: the CallbackEvent enumeration, the
// class Ostra3Solver with its trampoline subclass, and its search overloads,
// which release the interpreter lock while the core searches.
#include "module/registration.hpp"

#include <string>

#include <nanobind/trampoline.h>

#include "core_access/handle_checks.hpp"
#include "core_access/py_iter.hpp"
#include "solve/ostra3_solver.hpp"
#include "solve/search.hpp"
#include "solve/search_params.hpp"

namespace zolvo::reg {

namespace {

using ostra3_solver::CallbackEvent;
using ostra3_solver::Ostra3Solver;

// Reaches a Python override of callback(); without one it calls nothing and,
// after the first lookup, never touches the interpreter lock.
struct PyOstra3Solver : Ostra3Solver {
    NB_TRAMPOLINE(Ostra3Solver, 1);
    void callback() const override { NB_OVERRIDE(callback); }
};

// Converts the search dictionary into params.  A `hint` solution is cloned
// into `hint_copy`, which params then borrows: the search runs without the
// interpreter lock, and no other Python thread can change or free a clone
// that only this call knows.
void fill_params(const Ostra3Solver &solver, nb::dict kw, Params &params, Sol &hint_copy) {
    nb_for_each_pair(kw, [&](nb::handle key, nb::handle value) {
        const std::string k = nb_param_key(key);
        if (k == "hint") {
            // None and every other non-Sol are refused by name (the binding
            // library's own failed cast says only "std::bad_cast").
            if (!nb::isinstance<Sol>(value))
                throw nb::type_error(("Ostra3Solver.search: parameter 'hint' expects a Sol or a search result, got " +
                                      nb::cast<std::string>(nb::type_name(value.type())))
                                         .c_str());
            const Sol &given = nb::cast<const Sol &>(value, false);
            hint_copy = Sol(zolvo_sol_clone(nb_sol_handle(given, "Ostra3Solver.search")));
            params.hint_bits = zolvo_sol_bits(hint_copy.handle);
            params.hint_var_count = zolvo_sol_var_count(hint_copy.handle);
            params.hint_int_values = zolvo_sol_int_vals(hint_copy.handle);
            params.hint_int_count = zolvo_sol_int_count(hint_copy.handle);
            return;
        }
        nb_int_param_guard(solver.int_var_count(), "Ostra3Solver", k.c_str());
        params.items.set(k.c_str(), nb_param_value(value, "Ostra3Solver", k).c_str());
    });
}


// search(dict) and search(**kwargs): the dictionary is read with the lock
// held, the search runs without it.
SolverSol search_with(Ostra3Solver &solver, nb::dict kw) {
    Sol hint_copy;
    Params params;
    fill_params(solver, kw, params, hint_copy);
    return nb_search_unlocked(solver, params);
}

void def_constructors(nb::class_<Ostra3Solver, PyOstra3Solver> &cls) {
    cls.def(nb::init<const Expr &, int32_t>(), nb::arg("expr"), nb::arg("gpu") = -1);
    cls.def(
        "__init__",
        [](nb::pointer_and_handle<Ostra3Solver> self, Model &model, int32_t gpu) {
            // Instances of Python subclasses are built as the trampoline.
            if (nb::detail::nb_inst_python_derived(self.h.ptr()))
                new (self.p) PyOstra3Solver(std::move(model), gpu);
            else
                new (self.p) Ostra3Solver(std::move(model), gpu);
        },
        nb::arg("model"), nb::arg("gpu") = -1);
}

void def_search_overloads(nb::class_<Ostra3Solver, PyOstra3Solver> &cls) {
    cls.def("search", [](Ostra3Solver &solver) {
        Params params;
        return nb_search_unlocked(solver, params);
    });
    cls.def("search", [](Ostra3Solver &solver, nb::dict kw) { return search_with(solver, kw); });
    cls.def("search", [](Ostra3Solver &solver, nb::kwargs kw) { return search_with(solver, kw); });
}

} // namespace

void bind_callback_event(nb::module_ &m) {
    nb::enum_<CallbackEvent>(m, "CallbackEvent")
        .value("Start", CallbackEvent::Start)
        .value("BestUpdated", CallbackEvent::BestUpdated)
        .value("Timer", CallbackEvent::Timer)
        .export_values();
}

void bind_ostra3_solver(nb::module_ &m) {
    nb::class_<Ostra3Solver, PyOstra3Solver> cls(m, "Ostra3Solver");
    def_constructors(cls);
    cls.def("var_count", &Ostra3Solver::var_count);
    cls.def("event", &Ostra3Solver::event);
    cls.def("best_sol", &Ostra3Solver::best_sol);
    cls.def("timer", &Ostra3Solver::timer);
    cls.def("hint", &Ostra3Solver::hint);
    cls.def("terminate", &Ostra3Solver::terminate);
    // Python reaches this only through super().callback() of an override (or
    // on an object that has none): the base body, called directly, so that
    // the call cannot come back into the override.
    cls.def("callback", [](const Ostra3Solver &solver) { solver.Ostra3Solver::callback(); });
    def_search_overloads(cls);
    add_event_attributes(cls);
}

} // namespace zolvo::reg
