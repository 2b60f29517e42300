"""How long a slow callback holds the stop of a callback solver: no call of
any kind starts once the search is stopping (terminate(), its target, its
time limit, Ctrl-C), so a sleeping callback extends a stop by its own length
at most; and a Timer call comes a whole interval after the last returned."""
import os
import random
import signal
import threading
import time

import pytest

from conftest import Core, load
from gurobi_support import FAULT, load_standin
from support import counted, fresh_int, fresh_vars

NAP = 0.2  # the length of each Timer call, five of its intervals
INTERVAL = 0.04  # the Timer interval of the sleeping solvers
NAP_LIMIT = 0.4  # the time limit of a sleeping solver: two of its calls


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
    r = s.search(time_limit=NAP_LIMIT, thread_count=2, seed=1, callback_timer_interval=INTERVAL)
    elapsed = time.monotonic() - start
    assert r.info.get("stop_reason", r.info.get("status")) in ("time_limit", "TIME_LIMIT")
    # No call starts once the limit has passed (the bound leaves room for a
    # late wake-up), and the search ends within the call that was running.
    assert s.calls and max(s.calls) < start + NAP_LIMIT + 0.4, [t - start for t in s.calls]
    assert elapsed < NAP_LIMIT + NAP + 1.0, elapsed
    if solver == "Ostra3Solver":
        # Periods that ended during a call are not made up for: the next call
        # comes a whole interval after the last returned (back to back they
        # would start NAP apart), so the searching threads get the event
        # lock in between.
        assert all(b - a >= NAP + INTERVAL - 0.002 for a, b in zip(s.calls, s.calls[1:])), s.calls


@pytest.mark.parametrize("solver", ["Ostra3Solver", "GurobiSolver"])
def test_ctrl_c_during_sleeping_timer_callbacks_comes_within_one_call(zv, solver, monkeypatch, no_leaks):
    s = sleeping_solver(zv, solver, monkeypatch)
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(NAP_LIMIT, interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            s.search(time_limit=60, thread_count=2, seed=1, callback_timer_interval=INTERVAL)
        raised = time.monotonic()
    finally:
        timer.join()
    assert raised - sent[0] < NAP + 1.0, raised - sent[0]
    assert max(s.calls) < sent[0] + 0.4, [t - sent[0] for t in s.calls]
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


# ------------------------------------------- no call once the search stops

STOP_TAG = "int64_wide_any"  # the stop does not depend on the build's numbers
STOP_NAP = 0.2  # the length of the call during which the search stops
LIMIT = 0.3  # the time limit of the rows that stop by it


@pytest.fixture
def stop_build(monkeypatch):
    """One build, with the stand-in loaded, whose core objects the test must
    leave as it found them."""
    zv = load(STOP_TAG)
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)
    with counted(Core(STOP_TAG)):
        yield zv


def knapsack(zv, n=1500, seed=5):
    """A knapsack of n items with a declared capacity: every search improves
    on its first solutions many times, from every thread."""
    rng = random.Random(seed)
    x = fresh_vars(zv, n, "ks")
    weights = [rng.randint(1, 1000) for _ in range(n)]
    e = zv.sum([-rng.randint(1, 1000) * xi for xi in x])
    return e + 10 * zv._cons_between(zv.sum([w * xi for w, xi in zip(weights, x)]), None, sum(weights) // 2)


def stopping_solver(zv, solver, cause, kind):
    """A subclass of `solver` that records (event, start) of every call; the
    first call of event `kind` lasts STOP_NAP seconds and stops the search
    by `cause` halfway, once the searching threads have found better
    solutions and wait to report them (for the time limit: it lasts until
    the limit is past; for the target: the first solution meets it)."""

    class Stopper(getattr(zv, solver)):
        def callback(self):
            event = self.event()
            self.calls.append((event, time.monotonic()))
            if event != kind or self.stopping_call is not None:
                return
            self.stopping_call = len(self.calls) - 1
            if cause == "time_limit":
                # A whole STOP_NAP past the limit: the limit's watchdog may
                # wake late on a busy machine.
                time.sleep(max(0.0, self.began + LIMIT + STOP_NAP - time.monotonic()))
                return
            if cause in ("terminate", "ctrl_c"):
                time.sleep(STOP_NAP / 2)
            if cause == "terminate":
                self.terminate()
            elif cause == "ctrl_c":
                os.kill(os.getpid(), signal.SIGINT)
            time.sleep(STOP_NAP / 2)

    s = Stopper(knapsack(zv))
    s.calls, s.stopping_call = [], None
    return s


BEST, TIMER = 1, 2


@pytest.mark.parametrize("solver, cause, kind", [
    ("Ostra3Solver", "terminate", BEST), ("Ostra3Solver", "terminate", TIMER),
    ("Ostra3Solver", "ctrl_c", BEST), ("Ostra3Solver", "ctrl_c", TIMER),
    ("Ostra3Solver", "time_limit", BEST), ("Ostra3Solver", "time_limit", TIMER),
    ("Ostra3Solver", "target", BEST),
    # The stand-in stops at its next node on Ctrl-C and a met target, before
    # any other call; its time limit waits for a periodic check.
    ("GurobiSolver", "time_limit", BEST), ("GurobiSolver", "time_limit", TIMER),
])
def test_no_call_starts_once_the_search_is_stopping(stop_build, solver, cause, kind):
    """The call during which the search starts to stop is the last call of
    any kind (the calls are serialised, so a later one would start after
    it), and the search returns within that call; for the target, the call
    of the solution that meets it is that call."""
    s = stopping_solver(stop_build, solver, cause, kind)
    params = {"thread_count": 4, "callback_timer_interval": 0.02,
              "time_limit": LIMIT if cause == "time_limit" else 60}
    if cause == "target":
        params["target_energy"] = 10 ** 30  # met by the first solution
    s.began = time.monotonic()
    if cause == "ctrl_c":
        with pytest.raises(KeyboardInterrupt):
            s.search(params)
    else:
        s.search(params)
    returned = time.monotonic()
    assert s.stopping_call is not None, s.calls
    events = [event for event, _ in s.calls]
    assert len(events) == s.stopping_call + 1, events[s.stopping_call:]
    assert returned - s.calls[s.stopping_call][1] < STOP_NAP + LIMIT + 1.0
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


# ------------------------------------------------------- Timer intervals

def timing_solver(zv, solver, length, calls):
    """A subclass of `solver` whose Timer calls last `length` seconds and
    are recorded as (start, end); the call number `calls` ends the search."""

    class Timed(getattr(zv, solver)):
        def callback(self):
            if self.event() != TIMER:
                return
            start = time.monotonic()
            time.sleep(length)
            self.timed.append((start, time.monotonic()))
            if len(self.timed) == calls:
                if solver == "GurobiSolver":
                    raise Enough  # it has no terminate()
                self.terminate()

    s = Timed(knapsack(zv))
    s.timed = []
    return s


class Enough(Exception):
    """Ends a GurobiSolver search once its callback has seen enough."""


@pytest.mark.parametrize("solver", ["Ostra3Solver", "GurobiSolver"])
@pytest.mark.parametrize("length", [0.02, 0.08])  # shorter and longer than the interval
def test_the_next_timer_call_comes_a_whole_interval_after_the_last_returned(stop_build, solver, length):
    interval = 0.05
    s = timing_solver(stop_build, solver, length, calls=3)
    try:
        s.search(time_limit=30, thread_count=2, callback_timer_interval=interval)
    except Enough:
        pass
    assert len(s.timed) == 3
    # A late wake-up only lengthens a gap, so a loaded machine keeps this.
    gaps = [b[0] - a[1] for a, b in zip(s.timed, s.timed[1:])]
    assert min(gaps) >= interval - 0.002, gaps


# ------------------------------------------------ the stand-in's own stop

@pytest.mark.parametrize("cause", ["time_limit", "ctrl_c"])
def test_the_standin_stops_among_values_its_rows_refuse(stop_build, cause):
    """An integer column whose row refuses all but the last few of its
    billion values: the stand-in, which tries them one by one, still keeps
    its time limit and Ctrl-C (trying them all takes about half a minute)."""
    zv = stop_build
    n = fresh_int(zv, 0, 10 ** 9)
    s = zv.GurobiSolver(3 * n + 100 * zv._cons_between(n, 10 ** 9 - 5, None))
    start = time.monotonic()
    if cause == "time_limit":
        assert s.search(time_limit=0.3).info["status"] == "TIME_LIMIT"
    else:
        interrupt = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
        interrupt.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                s.search(time_limit=60)
        finally:
            interrupt.join()
    assert time.monotonic() - start < 5
