// Ctrl-C during a search: the interrupt check that the built-in searches
// poll (zolvo_set_interrupt_check), tied to Python's signal handlers, and
// the same check for searches that run outside the core.
#pragma once

#include "core_access/core_api.hpp"

namespace zolvo {

// While alive, the built-in searches started on this thread poll Python's
// pending signals (PyErr_CheckSignals, on this thread) about every
// kWatchPeriod (zolvo/watch_poll.hpp), as the Gurobi search does; a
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

// Inside a catch block, after a search under an InterruptScope failed: when
// a signal handler raised meanwhile (or raises now, for a signal that came
// while nothing polled), the user's interrupt wins: its
// exception (KeyboardInterrupt) propagates, with the search's Python error
// as its context; otherwise the search's exception propagates unchanged.
// The interpreter lock must be held.
[[noreturn]] void nb_rethrow_after_interrupt();

} // namespace zolvo
