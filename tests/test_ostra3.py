"""Ostra3Solver: construction, the callback protocol (events, solutions,
timers, hints, termination, exceptions), threads, and the default callback
of every built-in solver."""
import gc
import os
import random
import re
import signal
import threading
import time

import pytest

from support import fresh, fresh_int


def sparse_qubo(zv, n, seed, density=0.05):
    """A random sparse QUBO over n new variables (with an optimum far from
    the all-zero point, so a search improves many times)."""
    rng = random.Random(seed)
    xs = [fresh(zv) for _ in range(n)]
    e = zv.expr()
    for i in range(n):
        e += rng.randint(-9, 3) * xs[i]
        for j in range(i + 1, n):
            if rng.random() < density:
                e += rng.choice([-7, -3, 2, 5, 9]) * xs[i] * xs[j]
    return e, xs


def small_qubo(zv, seed=3, n=14):
    """A QUBO small enough for ExhaustiveSolver; (expression, optimum, optimal Sol)."""
    e, _ = sparse_qubo(zv, n, seed, density=0.4)
    best = zv.ExhaustiveSolver(e).search()
    return e, best.energy, best


def recorder_class(zv, react=None):
    """A subclass whose callback records (event, copy of best_sol() or None,
    time) for every event, then calls react(self, event) when given."""

    class Rec(zv.Ostra3Solver):
        def __init__(self, *args, **kw):
            super().__init__(*args, **kw)
            self.log = []
            self.react = (lambda ev: react(self, ev)) if react else (lambda ev: None)

        def callback(self):
            ev = self.event()
            sol = self.best_sol() if ev != self.EVENT_START else None
            self.log.append((ev, sol, time.monotonic()))
            self.react(ev)

    return Rec


def is_empty(sol):
    try:
        sol.var_count
    except RuntimeError as err:
        assert "the solution is empty" in str(err)
        return True
    return False


# ------------------------------------------------------------- construction

@pytest.mark.parametrize("form, gpu", [
    (lambda zv, e: zv.Ostra3Solver(e), -1),
    (lambda zv, e: zv.Ostra3Solver(e, 0), 0),
    (lambda zv, e: zv.Ostra3Solver(expr=e, gpu=3), 3),
    (lambda zv, e: zv.Ostra3Solver(zv.Model(e)), -1),
    (lambda zv, e: zv.Ostra3Solver(model=zv.Model(e), gpu=2), 2),
])
def test_construction_forms_pass_the_gpu_index_through(zv, form, gpu, no_leaks):
    x, y = fresh(zv), fresh(zv)
    s = form(zv, 2 * x - y)
    assert s.var_count() == 2
    r = s.search()
    assert r.energy == -1
    assert r.info["gpu"] == str(gpu)
    assert r.info["solver"] == "Ostra3Solver"


def test_members_in_registration_order(zv):
    own = [k for k in vars(zv.Ostra3Solver) if not k.startswith("__") or k == "__init__"]
    assert own == ["__init__", "var_count", "event", "best_sol", "timer", "hint", "terminate", "callback",
                   "search", "EVENT_START", "EVENT_BEST_UPDATED", "EVENT_TIMER"]


def test_construction_takes_the_model_and_checks_variables(zv, no_leaks):
    x = fresh(zv)
    m = zv.Model(3 * x)
    zv.Ostra3Solver(m)
    with pytest.raises(RuntimeError, match="the model is empty"):
        m.var_count
    with pytest.raises(RuntimeError, match="the model is empty"):
        zv.Ostra3Solver(m)
    for source in (zv.Expr(5), zv.Model(zv.Expr(5))):
        with pytest.raises(RuntimeError) as err:
            zv.Ostra3Solver(source)
        assert str(err.value) == "Ostra3Solver: expression has no variables"
    assert zv.Ostra3Solver(x).var_count() == 1  # implicit conversion to Expr
    with pytest.raises(TypeError):
        zv.Ostra3Solver(3)


def test_state_before_and_after_a_search(zv, no_leaks):
    e, _ = sparse_qubo(zv, 30, 1)
    Rec = recorder_class(zv)
    for s in (zv.Ostra3Solver(e), Rec(e)):
        assert s.event() == 0
        assert is_empty(s.best_sol())
        assert s.callback() is None
        s.timer(2.0)  # between searches: nothing the core sees
        s.search(time_limit=0.05)
        assert is_empty(s.best_sol())
    assert s.log and s.event() == s.log[-1][0]
    assert zv.CallbackEvent(s.event()) in (zv.BestUpdated, zv.Timer)


# ------------------------------------------------------------------- events

def test_event_order_and_the_solution_of_each_event(zv, no_leaks):
    e, _ = sparse_qubo(zv, 2000, 7, density=0.003)
    s = recorder_class(zv, _terminate_at_third_timer)(e)
    # From the all-zero point the first walk improves many times, however
    # quickly the machine would find the optimum on its own; the third Timer
    # event ends the search.
    r = s.search(time_limit=30, callback_timer_interval=0.1, seed=2, hint=zv.Sol(e))
    events = [ev for ev, _, _ in s.log]
    assert events[0] == s.EVENT_START and events.count(s.EVENT_START) == 1
    bests = [sol for ev, sol, _ in s.log if ev == s.EVENT_BEST_UPDATED]
    energies = [sol.energy for sol in bests]
    assert len(energies) >= 3
    assert all(a > b for a, b in zip(energies, energies[1:]))
    # Solutions found once terminate() is asked for are not reported, but
    # the result holds the best of them.
    assert energies[-1] >= r.energy
    for sol in bests[:: max(1, len(bests) // 5)]:
        assert sol.comp_energy() == sol.energy
    # A Timer event carries the best solution found before it.
    best_so_far = None
    timers = 0
    for ev, sol, _ in s.log:
        if ev == s.EVENT_BEST_UPDATED:
            best_so_far = sol.energy
        elif ev == s.EVENT_TIMER:
            timers += 1
            assert best_so_far is None or sol.energy == best_so_far
    # One per period (a round may end after the time limit; a loaded machine
    # may wake the timer late).
    periods = float(r.info["run_time"]) / 0.1
    assert periods / 2 - 1 <= timers <= periods + 1.5


def _terminate_at_third_timer(self, ev):
    if ev == self.EVENT_TIMER and len(timer_times(self)) == 3:
        self.terminate()


def timer_times(s):
    return [t for ev, _, t in s.log if ev == s.EVENT_TIMER]


def _stop_at_first(self, ev):
    if ev == self.EVENT_TIMER:
        self.timer(0)


def _negative_stops(self, ev):
    if ev == self.EVENT_TIMER:
        self.timer(-3)


def _slow_down(self, ev):
    if ev == self.EVENT_TIMER and len(timer_times(self)) == 1:
        self.timer(0.25)


def _start_asks(self, ev):
    if ev == self.EVENT_START:
        self.timer(0.1)


def _gaps(ts):
    return [b - a for a, b in zip(ts, ts[1:])]


def _ending(react, timers):
    """react, then terminate the search at the Timer event number `timers`."""
    def both(self, ev):
        react(self, ev)
        if ev == self.EVENT_TIMER and len(timer_times(self)) >= timers:
            self.terminate()
    return both


def _stopper(seconds):
    """Terminates the search `seconds` after its first Timer event, from another thread."""
    def react(self, ev):
        if ev == self.EVENT_TIMER and len(timer_times(self)) == 1:
            threading.Timer(seconds, self.terminate).start()
    return react


def _then(first, second):
    def react(self, ev):
        first(self, ev)
        second(self, ev)
    return react


# check(Timer times, run time of the search).  Each search ends as soon as
# its check is decided: a stopped interval after five of its periods without
# an event, the others at the Timer event that decides the check.
@pytest.mark.parametrize("react, initial, check", [
    (_then(_stop_at_first, _stopper(0.25)), 0.05, lambda ts, run: len(ts) == 1),
    (_then(_negative_stops, _stopper(0.25)), 0.05, lambda ts, run: len(ts) == 1),
    (_ending(_slow_down, 3), 0.03,
     lambda ts, run: 2 <= len(ts) <= run / 0.25 + 2 and min(_gaps(ts)[1:] or [1]) > 0.15),
    (_ending(_start_asks, 4), None, lambda ts, run: run / 0.2 - 1 <= len(ts) <= run / 0.1 + 1.5),
])
def test_timer_requests_from_the_callback(zv, react, initial, check, no_leaks):
    e, _ = sparse_qubo(zv, 200, 3)
    s = recorder_class(zv, react)(e)
    params = {"time_limit": 30}
    if initial is not None:
        params["callback_timer_interval"] = initial
    r = s.search(params)
    run = float(r.info["run_time"])
    assert r.info["stop_reason"] == "terminated"
    assert check(timer_times(s), run), (timer_times(s), run)


def test_timer_interval_parameter_checked(zv, no_leaks):
    s = zv.Ostra3Solver(fresh(zv) - 1)
    for bad in ("-1", "soon", "nan"):
        with pytest.raises(ValueError, match="callback_timer_interval"):
            s.search(callback_timer_interval=bad)
    assert "unknown_params" not in s.search(callback_timer_interval=0).info


# ---------------------------------------------------------- stop and hints

def _terminate_at_first_best(self, ev):
    if ev == self.EVENT_BEST_UPDATED:
        self.terminate()


def test_terminate_from_the_callback(zv, no_leaks):
    e, _ = sparse_qubo(zv, 2000, 5, density=0.003)
    s = recorder_class(zv, _terminate_at_first_best)(e)
    t0 = time.monotonic()
    r = s.search(time_limit=30)
    # Far below the limit; the bound leaves room for a loaded machine.
    assert time.monotonic() - t0 < 10
    assert r.info["stop_reason"] == "terminated"
    # The next search runs normally again.
    s.react = lambda ev: None
    assert s.search(time_limit=0.05).info["stop_reason"] == "time_limit"


@pytest.mark.parametrize("subclassed", [False, True])
def test_terminate_from_another_thread(zv, subclassed, no_leaks):
    e, _ = sparse_qubo(zv, 2000, 6, density=0.003)
    s = recorder_class(zv)(e) if subclassed else zv.Ostra3Solver(e)
    stopper = threading.Timer(0.3, s.terminate)
    stopper.start()
    t0 = time.monotonic()
    r = s.search(time_limit=60)
    elapsed = time.monotonic() - t0
    stopper.join()
    assert r.info["stop_reason"] == "terminated"
    assert 0.25 < elapsed < 10


def _terminate_after(event, wait):
    def react(self, ev):
        if ev == event:
            time.sleep(wait)
            self.terminate()
    return react


@pytest.mark.parametrize("react, params, reason", [
    # The limit passes while the callback waits; terminate() comes after it.
    (_terminate_after(1, 0.3), {"time_limit": 0.1}, "time_limit"),
    # The first solution meets the target before the callback sees it.
    (_terminate_after(1, 0.0), {"time_limit": 30, "target_energy": 10**6}, "target_energy"),
    (_terminate_after(1, 0.0), {"target_energy": 10**6}, "target_energy"),
    # terminate() at the start comes before the first solution meets the target.
    (_terminate_after(0, 0.0), {"time_limit": 30, "target_energy": 10**6}, "terminated"),
    (_terminate_after(1, 0.0), {"time_limit": 30}, "terminated"),
])
def test_the_stop_reason_is_the_first_cause(zv, react, params, reason, no_leaks):
    e, _ = sparse_qubo(zv, 2000, 5, density=0.003)
    r = recorder_class(zv, react)(e).search(params)
    assert r.info["stop_reason"] == reason


def _hint_at_start(optimum):
    def react(self, ev):
        if ev == self.EVENT_START:
            self.hint(optimum)
    return react


@pytest.mark.parametrize("how", ["keyword", "dict", "before", "from_start_callback"])
def test_a_hint_at_the_optimum_ends_the_search_at_once(zv, how, no_leaks):
    e, opt, best = small_qubo(zv)
    sol = zv.Sol(best)
    s = recorder_class(zv, _hint_at_start(sol) if how == "from_start_callback" else None)(e)
    params = {"time_limit": 30, "target_energy": opt}
    if how == "keyword":
        r = s.search(hint=sol, **params)
    elif how == "dict":
        r = s.search({"hint": sol, **params})
    else:
        if how == "before":
            s.hint(sol)
        r = s.search(params)
    assert r.energy == opt
    assert r.info["stop_reason"] == "target_energy"
    assert float(r.info["run_time"]) < 10
    assert [ev for ev, _, _ in s.log if ev == s.EVENT_BEST_UPDATED]


def test_a_hint_during_the_search_is_used_by_the_next_round(zv, no_leaks):
    """A large model the search does not solve in its first rounds: a hint of
    a point far better than anything found ends the search through the target."""
    e, xs = sparse_qubo(zv, 1500, 11, density=0.004)
    # One round of every hardware thread: far better than the first rounds of two threads.
    good = zv.EasySolver(e).search(time_limit=0, seed=4)
    target = good.energy

    def react(self, ev):
        if ev == self.EVENT_BEST_UPDATED and len(self.log) == 2:
            self.hint(good)
    s = recorder_class(zv, react)(e)
    r = s.search(time_limit=20, target_energy=target, threads=2)
    assert r.energy <= target
    assert r.info["stop_reason"] == "target_energy"


def test_hint_checks(zv, no_leaks):
    x, y = fresh(zv), fresh(zv)
    s = zv.Ostra3Solver(x - y)
    other = zv.ExhaustiveSolver(x - y + fresh(zv)).search()
    with pytest.raises(RuntimeError) as err:
        s.search(hint=other)
    assert str(err.value) == "Ostra3Solver::search: hint var_count mismatch"
    for bad, kind in ((5, "int"), (None, "NoneType"), ("sol", "str"), (x, f"{zv.__name__}.Var")):
        with pytest.raises(TypeError) as err:
            s.search(hint=bad)
        assert str(err.value) == f"Ostra3Solver.search: parameter 'hint' expects a Sol or a search result, got {kind}"
    with pytest.raises(RuntimeError, match="the solution is empty"):
        s.search(hint=zv.Sol())
    s.hint(zv.Sol())  # an empty solution gives no start point
    # A solution over the same variables from another model is read by variable.
    s.hint(zv.ExhaustiveSolver(y - x).search())
    assert s.search().energy == -1


def test_native_integer_models_accept_a_hint_but_not_every_key(zv, no_leaks):
    n = fresh_int(zv, -3, 6)
    x = fresh(zv)
    e = (n - 2) ** 2 + (n - 2) * x * 3 - x
    s = zv.Ostra3Solver(e)
    best = zv.ExhaustiveSolver(e).search(best_energy_sols=1)
    r = s.search(hint=best, seed=1, target_energy=best.energy, time_limit=5)
    assert r.energy == best.energy
    with pytest.raises(RuntimeError) as err:
        s.search(thread_count=4)
    assert str(err.value) == ("Ostra3Solver: parameter 'thread_count' is not supported "
                              "for native integer models yet")


@pytest.mark.parametrize("subclassed", [False, True])
def test_ctrl_c_stops_the_search(zv, subclassed, no_leaks):
    e, _ = sparse_qubo(zv, 2000, 14, density=0.003)
    s = recorder_class(zv)(e) if subclassed else zv.Ostra3Solver(e)
    interrupt = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    t0 = time.monotonic()
    interrupt.start()
    with pytest.raises(KeyboardInterrupt):
        s.search(time_limit=60)
    elapsed = time.monotonic() - t0
    interrupt.join()
    assert 0.25 < elapsed < 10
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    # The handler is Python's own again, and the solver searches as before.
    assert s.search(time_limit=0.05).info["stop_reason"] == "time_limit"


# --------------------------------------------------------------- exceptions

class Boom(Exception):
    pass


@pytest.mark.parametrize("event", [0, 1, 2])
def test_an_exception_of_the_callback_reaches_the_caller(zv, event, no_leaks):
    e, _ = sparse_qubo(zv, 300, 9)

    def react(self, ev):
        if ev == event:
            raise Boom(f"from event {ev}")
    s = recorder_class(zv, react)(e)
    t0 = time.monotonic()
    with pytest.raises(Boom, match=f"^from event {event}$"):
        s.search(time_limit=20, callback_timer_interval=0.05)
    assert time.monotonic() - t0 < 10
    # Nothing is delivered after the exception, and the solver runs again.
    assert [ev for ev, _, _ in s.log].count(event) == 1
    s.react = lambda ev: None
    s.log.clear()
    assert s.search(time_limit=0.05).energy == s.log[-1][1].energy


# ---------------------------------------------------------------- overrides

def test_super_callback_runs_the_base_once(zv, no_leaks):
    class Sub(zv.Ostra3Solver):
        calls = 0

        def callback(self):
            Sub.calls += 1
            assert super().callback() is None

    s = Sub(fresh(zv) - fresh(zv))
    s.search(time_limit=0.05)
    during = Sub.calls
    assert during >= 2  # Start and at least one BestUpdated
    s.callback()  # called from Python: the override once, the base does nothing
    assert Sub.calls == during + 1


# ------------------------------------------------------------------ threads

def test_other_python_threads_run_while_searching(zv, no_leaks):
    e, _ = sparse_qubo(zv, 500, 2)
    ticks = [0]
    done = threading.Event()
    running = {}

    def count():
        # Once the thread has counted enough during a search, it ends that
        # search (again and again until the search is over: a terminate()
        # that comes before the search starts is not kept).
        while not done.is_set():
            ticks[0] += 1
            now = running.get("search")  # (solver, ticks at its start), read at once
            if now is not None and ticks[0] - now[1] > 10000:
                now[0].terminate()
    worker = threading.Thread(target=count)
    worker.start()
    try:
        for s in (zv.Ostra3Solver(e), recorder_class(zv)(e)):
            before = ticks[0]
            running["search"] = (s, before)
            r = s.search(time_limit=60, callback_timer_interval=0.01)
            running.pop("search")
            assert r.info["stop_reason"] == "terminated"
            assert ticks[0] - before > 10000
    finally:
        running.clear()
        done.set()
        worker.join()


def test_a_second_search_on_a_busy_solver_is_refused(zv, no_leaks):
    e, _ = sparse_qubo(zv, 1000, 4, density=0.005)
    started = threading.Event()
    errors = []

    def react(self, ev):
        if ev == self.EVENT_START:
            started.set()
    s = recorder_class(zv, react)(e)

    def second():
        started.wait(5)
        try:
            s.search(time_limit=0.01)
        except RuntimeError as err:
            errors.append(str(err))
        s.terminate()
    t = threading.Thread(target=second)
    t.start()
    r = s.search(time_limit=30)
    t.join()
    assert errors == ["Ostra3Solver.search: this solver is already searching (one search at a time per solver)"]
    assert r.info["stop_reason"] == "terminated"
    # A search from inside the callback is refused the same way.
    def nested(self, ev):
        if ev == self.EVENT_START:
            self.search()
    with pytest.raises(RuntimeError, match="already searching"):
        recorder_class(zv, nested)(e).search(time_limit=1)


def test_members_called_from_another_thread_during_a_search(zv, no_leaks):
    e, _ = sparse_qubo(zv, 800, 8, density=0.01)
    hint = zv.EasySolver(e).search(time_limit=0.05)
    s = recorder_class(zv)(e)
    seen = []
    done = threading.Event()

    def poke():
        while not done.is_set():
            b = s.best_sol()
            if not is_empty(b):
                seen.append(b.comp_energy() == b.energy)
            s.event()
            s.hint(hint)
            s.timer(0.01)
    t = threading.Thread(target=poke)
    t.start()
    try:
        r = s.search(time_limit=0.5, callback_timer_interval=0.005, threads=4)
    finally:
        done.set()
        t.join()
    assert all(seen)
    assert r.energy <= hint.energy


def test_several_solvers_search_in_parallel_threads(zv, no_leaks):
    models = [sparse_qubo(zv, 200, seed)[0] for seed in (21, 22, 23)]
    solvers = [recorder_class(zv)(e) for e in models]
    results = [None] * len(solvers)

    def run(i):
        results[i] = solvers[i].search(time_limit=0.3, threads=2, callback_timer_interval=0.05)
    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(solvers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s, r in zip(solvers, results):
        # a point found once the time limit has passed goes unreported
        assert r.energy <= [sol for ev, sol, _ in s.log if ev == s.EVENT_BEST_UPDATED][-1].energy
        assert r.comp_energy() == r.energy


def test_deleting_a_subclassed_solver_releases_everything(zv, no_leaks):
    e, _ = sparse_qubo(zv, 50, 12)
    s = recorder_class(zv)(e)
    s.search(time_limit=0.05)
    kept = s.log
    del s
    gc.collect()
    assert kept and all(sol is None or sol.comp_energy() == sol.energy for _, sol, _ in kept)


# ---------------------------------------------------------- default callback

PROGRESS = re.compile(r"^energy = (-?\d+), TTS = (\S+) sec$")


@pytest.mark.parametrize("solver", ["EasySolver", "ExhaustiveSolver", "Ostra3Solver"])
@pytest.mark.parametrize("flag, prints", [(True, True), ("1", True), ("true", True), (False, False),
                                          (None, False)])
def test_default_callback_prints_every_new_best(zv, capfd, solver, flag, prints, no_leaks):
    e, _ = sparse_qubo(zv, 18 if solver == "ExhaustiveSolver" else 300, 13, density=0.3)
    s = getattr(zv, solver)(e)
    capfd.readouterr()
    params = {} if flag is None else {"enable_default_callback": flag}
    if solver != "ExhaustiveSolver":
        params["time_limit"] = 0.2
    r = s.search(params)
    out = capfd.readouterr().out
    if not prints:
        assert out == ""
        return
    lines = out.splitlines()
    assert lines and all(PROGRESS.match(line) for line in lines), lines
    energies = [int(PROGRESS.match(line).group(1)) for line in lines]
    times = [float(PROGRESS.match(line).group(2)) for line in lines]
    assert all(a > b for a, b in zip(energies, energies[1:]))
    assert energies[-1] == r.energy
    assert all(t >= 0 for t in times)
