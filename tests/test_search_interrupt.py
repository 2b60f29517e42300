"""Ctrl-C during a search of the built-in solvers: a pending SIGINT ends the
search early, search() raises KeyboardInterrupt, and no core object is left
behind.  Each case runs in a child process that the test interrupts; the
callback solvers' case, where the interrupt must win over a callback's
error, runs in this process as their other Ctrl-C tests do."""
import os
import signal
import sys
import textwrap
import threading
import time

import pytest

from conftest import DIST, FULL_BUILDS, load
from gurobi_support import FAULT, hard_qubo, load_standin
from support import interrupt_child

CHILD = textwrap.dedent("""
    import ctypes, importlib, os, sys, time
    tag, kind = sys.argv[1], sys.argv[2]
    z = importlib.import_module("_nb_" + tag)
    lib = ctypes.CDLL(os.path.join(os.environ["ZOLVO_TEST_DIST"], "zolvo_%s.so" % tag), mode=os.RTLD_GLOBAL)
    lib.zolvo_test_live_objects.restype = ctypes.c_int64
    n = {"easy": 400, "easy_int": 60, "exhaustive": 38}[kind]
    xs = [z.var("ci%d" % i) for i in range(n)]
    e = sum((i % 7 - 3) * xs[i] * xs[(i * 5 + 1) % n] for i in range(n)) + xs[0]
    if kind == "easy_int":
        e = e + z._cons_between(z._int_var("ci_n", -50, 50) + xs[1] - xs[2], -3, 4)
    solver = z.EasySolver(e) if kind.startswith("easy") else z.ExhaustiveSolver(e)
    before = lib.zolvo_test_live_objects()
    print("ready", flush=True)
    try:
        if kind.startswith("easy"):
            solver.search(time_limit=600)
        else:
            solver.search()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", lib.zolvo_test_live_objects() - before, flush=True)
    # The solver stays usable after the interrupt.
    if kind.startswith("easy"):
        solver.search(time_limit=0)
    print("after", "ok", flush=True)
""")


@pytest.mark.parametrize("tag", FULL_BUILDS)
@pytest.mark.parametrize("kind", ["easy", "easy_int", "exhaustive"])
def test_sigint_stops_the_search_and_raises(tag, kind):
    load(tag)
    env = dict(os.environ, ZOLVO_TEST_DIST=str(DIST), PYTHONPATH=str(DIST))
    line, waited, rest, code = interrupt_child(["-c", CHILD, tag, kind], env, "ready", delay=0.5)
    # Interrupted, with every core object of the search released; well
    # before the search's own end (ten minutes, or the whole space of 2^38).
    assert line == ["interrupted", "0"], line
    assert waited < 60
    assert rest.split() == ["after", "ok"]
    assert code == 0


@pytest.mark.parametrize("solver", ["Ostra3Solver", "GurobiSolver"])
def test_ctrl_c_wins_over_a_callback_that_raises_after_it(zv, solver, monkeypatch, no_leaks):
    """SIGINT while a Timer callback sleeps, which then raises: the user's
    interrupt is not lost behind the callback's error; search() raises
    KeyboardInterrupt with that error as its context."""
    if solver == "GurobiSolver":
        load_standin()
        monkeypatch.delenv(FAULT, raising=False)

    class Late(getattr(zv, solver)):
        def callback(self):
            if self.event() == self.EVENT_TIMER and not getattr(self, "raised", False):
                self.raised = True
                time.sleep(1.0)
                raise ValueError("late")

    s = Late(hard_qubo(zv, 60, seed=2))
    interrupt = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    interrupt.start()
    try:
        with pytest.raises(KeyboardInterrupt) as err:
            s.search(time_limit=60, callback_timer_interval=0.05)
    finally:
        interrupt.join()
    assert isinstance(err.value.__context__, ValueError)
    assert str(err.value.__context__) == "late"
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
