/*
 * Exposes the callback event numbers as integer class attributes for Python.
 */
#include "solve/search.hpp"

#include "solve/solver_types.hpp"

namespace zolvo {

void add_event_attributes(nb::handle cls) {
    using ostra3_solver::CallbackEvent;
    // Each value is the enumerator cast to int.
    nb::setattr(cls, "EVENT_START", nb::int_(static_cast<int>(CallbackEvent::Start)));
    nb::setattr(cls, "EVENT_BEST_UPDATED", nb::int_(static_cast<int>(CallbackEvent::BestUpdated)));
    nb::setattr(cls, "EVENT_TIMER", nb::int_(static_cast<int>(CallbackEvent::Timer)));
}

} // namespace zolvo
