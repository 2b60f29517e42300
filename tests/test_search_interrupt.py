"""Ctrl-C during a search of the built-in solvers: a pending SIGINT ends the
search early, search() raises KeyboardInterrupt, and no core object is left
behind.  Each case runs in a child process that the test interrupts."""
import os
import sys
import textwrap

import pytest

from conftest import DIST, FULL_BUILDS, load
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
