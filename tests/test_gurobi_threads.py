"""GurobiSolver used from several places at once: one search at a time per
solver (a second one, from callback() or another thread, is refused before
it touches the running one), the members callable during a search used
from another thread, and Ctrl-C during a search."""
import os
import sys
import textwrap
import threading

import pytest

from conftest import DIST, FULL_BUILDS, load
from support import interrupt_child
from gurobi_support import FAULT, STANDIN, hard_qubo, load_standin, names

ALREADY = "GurobiSolver.search: this solver is already searching (one search at a time per solver)"


@pytest.fixture(autouse=True)
def standin(monkeypatch):
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)


def descending(zv, n):
    v = names(zv, n)
    e = zv.Expr()
    for x in v:
        e -= x
    return e


@pytest.mark.parametrize("event", [0, 1])
def test_search_from_its_own_callback_is_refused(zv, event, no_leaks):
    """The nested search fails at once; the running search keeps its
    parameters (the pool of three) and its callback state."""
    e = descending(zv, 6)

    class Nested(zv.GurobiSolver):
        refused = None
        events = []

        def callback(self):
            self.events.append(self.event())
            if self.event() == event and self.refused is None:
                try:
                    self.search(time_limit=0)
                except RuntimeError as err:
                    self.refused = str(err)

    s = Nested(e)
    r = s.search(topk_sols=3)
    assert s.refused == ALREADY
    assert r.energy == -6 and r.info["status"] == "OPTIMAL"
    assert r.sols_count() == 2 and all(x.energy == -5 for x in r.sols)
    assert s.events[0] == 0 and s.best_sol().energy == -6
    # The solver stays usable.
    assert s.search().energy == -6


def test_second_thread_search_and_write_refused_while_searching(zv, tmp_path, no_leaks):
    e = descending(zv, 5)
    started, tried = threading.Event(), threading.Event()

    class Waiting(zv.GurobiSolver):
        def callback(self):
            if self.event() == 0:
                started.set()
                tried.wait(30)

    s = Waiting(e)
    out = {}
    worker = threading.Thread(target=lambda: out.setdefault("r", s.search(topk_sols=2)))
    worker.start()
    try:
        assert started.wait(30)
        with pytest.raises(RuntimeError) as err:
            s.search()
        assert str(err.value) == ALREADY
        with pytest.raises(RuntimeError) as err:
            s.write(str(tmp_path / "m.lp"))
        assert str(err.value).startswith("GurobiSolver.write: this solver is searching")
    finally:
        tried.set()
        worker.join(60)
    assert out["r"].energy == -5 and out["r"].sols_count() == 1
    assert not (tmp_path / "m.lp").exists()
    s.write(str(tmp_path / "m.lp"))
    assert (tmp_path / "m.lp").exists()


def test_members_from_another_thread_during_searches(zv, no_leaks):
    """hint, best_sol, bound, event and timer from a second thread while the
    main thread searches again and again; ends once the second thread has
    made its calls during several searches."""
    e = hard_qubo(zv, 45, seed=3)
    s = zv.GurobiSolver(e)
    good = zv.EasySolver(e).search(seed=1, time_limit=0)
    stop = threading.Event()
    calls = [0]
    failures = []

    def poke():
        try:
            while not stop.is_set():
                s.hint(good)
                s.best_sol()
                s.bound()
                s.event()
                s.timer(0.01)
                calls[0] += 1
        except BaseException as err:  # pragma: no cover - reported below
            failures.append(err)

    thread = threading.Thread(target=poke)
    thread.start()
    searches = 0
    try:
        while searches < 4 or calls[0] < 200:
            r = s.search(time_limit=0.05)
            assert r.comp_energy() == r.energy
            searches += 1
            assert searches < 400
    finally:
        stop.set()
        thread.join(60)
    assert not failures
    assert s.search(time_limit=0).info["solver"] == "GurobiSolver"


CHILD = textwrap.dedent("""
    import ctypes, importlib, os, sys
    tag = sys.argv[1]
    ctypes.CDLL(os.environ["ZOLVO_STANDIN"], mode=os.RTLD_GLOBAL)
    z = importlib.import_module("_nb_" + tag)
    lib = ctypes.CDLL(os.path.join(os.environ["ZOLVO_TEST_DIST"], "zolvo_%s.so" % tag), mode=os.RTLD_GLOBAL)
    lib.zolvo_test_live_objects.restype = ctypes.c_int64
    import random
    rnd = random.Random(5)
    xs = [z.var("gi%d" % i) for i in range(70)]
    e = z.Expr()
    for i in range(70):
        e += rnd.randint(-9, 9) * xs[i]
        for j in range(i + 1, 70):
            e += rnd.randint(-9, 9) * xs[i] * xs[j]

    class Telling(z.GurobiSolver):
        told = False
        def callback(self):
            if self.event() == 1 and not self.told:
                self.told = True
                print("searching", flush=True)

    before = lib.zolvo_test_live_objects()
    solver = Telling(e)
    try:
        solver.search(time_limit=600)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    # The solver stays usable; nothing of the interrupted search is left.
    r = solver.search(time_limit=0)
    print("after", r.info["solver"], flush=True)
    del r, solver
    print("left", lib.zolvo_test_live_objects() - before, flush=True)
""")


@pytest.mark.parametrize("tag", FULL_BUILDS)
def test_sigint_stops_a_gurobi_search(tag):
    load(tag)
    env = dict(os.environ, ZOLVO_TEST_DIST=str(DIST), PYTHONPATH=str(DIST), ZOLVO_STANDIN=str(STANDIN))
    env.pop(FAULT, None)
    line, waited, rest, code = interrupt_child(["-c", CHILD, tag], env, "searching")
    assert line == ["interrupted"], line
    assert waited < 60  # the search's own limit is ten minutes
    assert rest.split() == ["after", "GurobiSolver", "left", "0"]
    assert code == 0
