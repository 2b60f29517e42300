"""How long a slow callback holds the stop of a callback solver: a Timer call
that falls due once the search is stopping (its time limit, Ctrl-C) is not
made, so a sleeping callback extends a stop by its own length at most."""
import os
import signal
import threading
import time

import pytest

from gurobi_support import FAULT, load_standin
from support import fresh_vars

NAP = 0.5  # the length of each Timer call, five of its intervals


def sparse_model(zv):
    """A sparse QUBO over 200 new variables whose search runs to any limit."""
    x = fresh_vars(zv, 200, "cs")
    return zv.sum([((7 * i + 3 * j) % 19 - 9) * x[i] * x[j]
                   for i in range(200) for j in range(i, 200) if (i + j) % 17 == 0])


def sleeping_solver(zv, solver, monkeypatch):
    """A subclass of `solver` whose Timer calls sleep NAP seconds; it records
    when each call started."""
    if solver == "GurobiSolver":
        load_standin()
        monkeypatch.delenv(FAULT, raising=False)

    class Sleeper(getattr(zv, solver)):
        def callback(self):
            if self.event() == self.EVENT_TIMER:
                self.calls.append(time.monotonic())
                time.sleep(NAP)

    s = Sleeper(sparse_model(zv))
    s.calls = []
    return s


@pytest.mark.parametrize("solver", ["Ostra3Solver", "GurobiSolver"])
def test_a_sleeping_timer_callback_holds_the_time_limit_for_one_call(zv, solver, monkeypatch, no_leaks):
    s = sleeping_solver(zv, solver, monkeypatch)
    start = time.monotonic()
    r = s.search(time_limit=1, thread_count=2, seed=1, callback_timer_interval=0.1)
    elapsed = time.monotonic() - start
    assert r.info.get("stop_reason", r.info.get("status")) in ("time_limit", "TIME_LIMIT")
    # No call starts once the limit has passed (the bound leaves room for a
    # late wake-up), and the search ends within the call that was running.
    assert s.calls and max(s.calls) < start + 1.4, [t - start for t in s.calls]
    assert elapsed < 1 + NAP + 1.0, elapsed
    if solver == "Ostra3Solver":
        # Periods that ended during a call are not made up for: the next call
        # comes a whole interval after the last returned, so the searching
        # threads get the event lock in between.
        assert all(b - a > NAP + 0.05 for a, b in zip(s.calls, s.calls[1:])), s.calls


@pytest.mark.parametrize("solver", ["Ostra3Solver", "GurobiSolver"])
def test_ctrl_c_during_sleeping_timer_callbacks_comes_within_one_call(zv, solver, monkeypatch, no_leaks):
    s = sleeping_solver(zv, solver, monkeypatch)
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(1.0, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            s.search(time_limit=60, thread_count=2, seed=1, callback_timer_interval=0.1)
        raised = time.monotonic()
    finally:
        timer.join()
    assert raised - sent[0] < NAP + 1.0, raised - sent[0]
    assert max(s.calls) < sent[0] + 0.4, [t - sent[0] for t in s.calls]
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
