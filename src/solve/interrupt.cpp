#include "solve/interrupt.hpp"

#include <nanobind/nanobind.h>

namespace zolvo {

namespace nb = nanobind;

namespace {
int32_t python_signals_raised() { return PyErr_CheckSignals() != 0 ? 1 : 0; }

int32_t python_signals_raised_unlocked() {
    nb::gil_scoped_acquire locked;
    return python_signals_raised();
}

// The check of this thread's InterruptScope, for searches outside the core.
thread_local zolvo_interrupt_check_fn t_scope_check = nullptr;
} // namespace

InterruptScope::InterruptScope(Lock lock) noexcept : previous_(t_scope_check) {
    t_scope_check = lock == LockHeld ? &python_signals_raised : &python_signals_raised_unlocked;
    zolvo_set_interrupt_check(t_scope_check);
}

// A scope opened inside another (a search started from a callback on the
// searching thread) gives the outer one its check back.
InterruptScope::~InterruptScope() {
    t_scope_check = previous_;
    zolvo_set_interrupt_check(previous_);
}

bool interrupt_check_active() noexcept { return t_scope_check != nullptr; }

bool interrupt_raised() { return t_scope_check != nullptr && t_scope_check() != 0; }

void *nb_result_or_interrupt(void *result) {
    if (PyErr_Occurred() == nullptr)
        return result;
    zolvo_easy_solver_result_destroy(result);
    throw nb::python_error();
}

void nb_rethrow_after_interrupt() {
    // A signal that came while no poll ran (the calling thread waited for a
    // callback) has its handler run here, before the search's error leaves.
    if (PyErr_Occurred() == nullptr && PyErr_CheckSignals() == 0)
        throw;
    nb::python_error interrupt; // takes the handler's exception off this thread
    try {
        throw;
    } catch (const nb::python_error &error) {
        PyException_SetContext(interrupt.value().ptr(), error.value().inc_ref().ptr());
    } catch (...) {
        // Not a Python error: the interrupt alone says what happened.
    }
    throw interrupt;
}

} // namespace zolvo
