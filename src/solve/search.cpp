#include "solve/search.hpp"

#include <cstring>
#include <stdexcept>

#include <nanobind/stl/string.h>

#include "solve/solver_types.hpp"

namespace zolvo {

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

std::string nb_param_key(nb::handle key) {
    std::string text = nb::cast<std::string>(key);
    core_text_arg(text, "search(): a parameter key");
    return text;
}

std::string nb_param_value(nb::handle value) {
    std::string text = PyUnicode_Check(value.ptr()) ? nb::cast<std::string>(value)
                                                    : nb::cast<std::string>(nb::str(value));
    core_text_arg(text, "search(): a parameter value");
    return text;
}

void nb_int_param_guard(uint64_t int_var_count, const char *who, const char *key) {
    if (int_var_count == 0)
        return;
    static const char *const kIntegerKeys[] = {"seed",          "threads",          "topk_sols",
                                               "time_limit",    "target_energy",    "best_energy_sols",
                                               "enable_default_callback"};
    for (const char *allowed : kIntegerKeys)
        if (std::strcmp(key, allowed) == 0)
            return;
    throw std::runtime_error(std::string(who) + ": parameter '" + key +
                             "' is not supported for native integer models yet");
}

void add_event_attributes(nb::handle cls) {
    using ostra3_solver::CallbackEvent;
    nb::setattr(cls, "EVENT_START", nb::int_(static_cast<int>(CallbackEvent::Start)));
    nb::setattr(cls, "EVENT_BEST_UPDATED", nb::int_(static_cast<int>(CallbackEvent::BestUpdated)));
    nb::setattr(cls, "EVENT_TIMER", nb::int_(static_cast<int>(CallbackEvent::Timer)));
}

} // namespace zolvo
