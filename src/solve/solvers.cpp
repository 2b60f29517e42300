#include "module/registration.hpp"

#include <nanobind/trampoline.h>

#include "solve/solver_types.hpp"

namespace zolvo::reg {

namespace {

// Reaches a Python override of callback(); without one it calls nothing.
struct PyOstra3Solver : ostra3_solver::Ostra3Solver {
    NB_TRAMPOLINE(ostra3_solver::Ostra3Solver, 1);
    void callback() const override { NB_OVERRIDE(callback); }
};

// The three event codes as plain integers on the callback solver classes.
void add_event_attributes(nb::module_ &m, const char *class_name) {
    nb::object cls = m.attr(class_name);
    cls.attr("EVENT_START") = 0;
    cls.attr("EVENT_BEST_UPDATED") = 1;
    cls.attr("EVENT_TIMER") = 2;
}

} // namespace

void bind_easy_solver(nb::module_ &m) {
    nb::class_<easy_solver::EasySolver>(m, "EasySolver");
}

void bind_exhaustive_solver(nb::module_ &m) {
    nb::class_<exhaustive_solver::ExhaustiveSolver>(m, "ExhaustiveSolver");
}

void bind_callback_event(nb::module_ &m) {
    nb::enum_<ostra3_solver::CallbackEvent>(m, "CallbackEvent")
        .value("Start", ostra3_solver::CallbackEvent::Start)
        .value("BestUpdated", ostra3_solver::CallbackEvent::BestUpdated)
        .value("Timer", ostra3_solver::CallbackEvent::Timer)
        .export_values();
}

void bind_ostra3_solver(nb::module_ &m) {
    nb::class_<ostra3_solver::Ostra3Solver, PyOstra3Solver>(m, "Ostra3Solver");
    add_event_attributes(m, "Ostra3Solver");
}

} // namespace zolvo::reg
