"""GurobiSolver callbacks on the Gurobi stand-in: events, the progress line,
the target energy, timer events, hints offered at the next node, and
exceptions raised by callback()."""
import math
import time

import pytest

from gurobi_support import FAULT, hard_qubo, int_var, load_standin, names


@pytest.fixture(autouse=True)
def standin(monkeypatch):
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)


def energy_or_none(sol):
    try:
        return sol.energy
    except RuntimeError:  # the empty solution
        return None


def recording_solver(zv, on_event=None):
    class Recorder(zv.GurobiSolver):
        def __init__(self, *args):
            super().__init__(*args)
            self.seen = []

        def callback(self):
            self.seen.append((self.event(), energy_or_none(self.best_sol()), self.bound()))
            if on_event is not None:
                on_event(self)

    return Recorder


def descending(zv, n):
    """-x0 - x1 - ...: the stand-in's first leaf is all zeros, and without
    help it improves one step at a time."""
    v = names(zv, n)
    e = zv.Expr()
    for x in v:
        e -= x
    return v, e


@pytest.mark.parametrize("ilp", [False, True])
def test_events_in_order(zv, ilp, no_leaks):
    v, e = descending(zv, 5)
    s = recording_solver(zv)(e, ilp)
    r = s.search()
    events = [ev for ev, _, _ in s.seen]
    assert events[0] == zv.GurobiSolver.EVENT_START and set(events[1:]) == {1}
    assert s.seen[0][1] is None and s.seen[0][2] == -math.inf
    energies = [en for ev, en, _ in s.seen if ev == 1]
    assert energies == sorted(energies, reverse=True) and len(set(energies)) == len(energies)
    assert energies[-1] == r.energy == -5
    assert s.event() == 1 and s.best_sol().energy == r.energy
    assert s.bound() == r.energy
    assert r.tts > 0


def test_plain_solver_keeps_the_last_incumbent(zv, no_leaks):
    _, e = descending(zv, 3)
    s = zv.GurobiSolver(e)
    assert energy_or_none(s.best_sol()) is None and s.bound() == -math.inf and s.event() == 0
    r = s.search()
    assert s.best_sol().energy == r.energy
    s.callback()  # the native callback does nothing


def test_progress_line_per_incumbent(zv, capfd, no_leaks):
    _, e = descending(zv, 6)
    s = recording_solver(zv)(e)
    s.search(enable_default_callback="1")
    lines = capfd.readouterr().out.splitlines()
    energies = [en for ev, en, _ in s.seen if ev == 1]
    assert len(lines) == len(energies) > 1
    for line, energy in zip(lines, energies):
        head, tts = line.split(", TTS = ")
        assert head == f"energy = {energy}" and tts.endswith(" sec")
        float(tts[:-4])


def test_target_energy_stops_the_search(zv, no_leaks):
    _, e = descending(zv, 12)
    s = recording_solver(zv)(e)
    r = s.search(target_energy=-4)
    energies = [en for ev, en, _ in s.seen if ev == 1]
    assert energies[-1] <= -4 and all(en > -4 for en in energies[:-1])
    assert r.energy == energies[-1] and r.info["status"] == "INTERRUPTED"


class Enough(Exception):
    """Raised by a callback once it has seen what the test checks."""


def test_timer_events_and_their_control(zv, no_leaks):
    e = hard_qubo(zv, 40, seed=1)
    ticks = []

    def four_ticks(solver):
        if solver.event() == 2:
            ticks.append(time.monotonic())
            if len(ticks) == 4:
                raise Enough

    s = recording_solver(zv, four_ticks)(e)
    with pytest.raises(Enough):
        s.search(time_limit=60, callback_timer_interval=0.05)
    assert all(b - a >= 0.045 for a, b in zip(ticks, ticks[1:]))

    def stop_at_first(solver):
        if solver.event() == 2:
            solver.timer(0)

    s = recording_solver(zv, stop_at_first)(e)
    s.search(time_limit=0.2, callback_timer_interval=0.04)
    assert [ev for ev, _, _ in s.seen].count(2) == 1

    def start_at_start(solver):
        if solver.event() == 0:
            solver.timer(0.05)
        elif solver.event() == 2 and [ev for ev, _, _ in solver.seen].count(2) == 2:
            raise Enough

    s = recording_solver(zv, start_at_start)(e)
    with pytest.raises(Enough):
        s.search(time_limit=60)


@pytest.mark.parametrize("ilp", [False, True])
def test_hint_is_offered_at_the_next_node(zv, ilp, no_leaks):
    v, e = descending(zv, 10)

    def give_all_ones(solver):
        if solver.event() == 1 and len(solver.seen) == 2:
            sol = solver.best_sol()
            for x in v:
                sol.set(x, 1)
            solver.hint(sol)

    helped = recording_solver(zv, give_all_ones)(e, ilp)
    helped.search()
    assert [en for ev, en, _ in helped.seen if ev == 1] == [0, -10]
    alone = recording_solver(zv)(e, ilp)
    alone.search()
    assert len([ev for ev, _, _ in alone.seen if ev == 1]) > 2


def test_hint_covers_the_penalty_columns(zv, no_leaks):
    """The hint holds the variables only; the distance columns of abs/relu
    penalties are left for Gurobi to complete."""
    v, e = descending(zv, 6)
    e += 3 * zv._abs_term(v[0] + v[1] - 1, 1) + zv._relu_term(v[2] - v[3], 2)
    n = int_var(zv, 0, 3)
    e += 2 * n

    def give(solver):
        if solver.event() == 1 and len(solver.seen) == 2:
            sol = solver.best_sol()
            for x in v:
                sol.set(x, 1)
            sol.set(n, 0)
            solver.hint(sol)

    s = recording_solver(zv, give)(e)
    r = s.search()
    energies = [en for ev, en, _ in s.seen if ev == 1]
    assert energies[1] == -6 + 3  # the hint itself: |1 + 1 - 1| costs 3
    assert r.energy == -5


def test_hint_outside_a_search_is_dropped(zv, no_leaks):
    v, e = descending(zv, 8)
    s = recording_solver(zv)(e)
    sol = s.search()
    for x in v:
        sol.set(x, 0)
    s.hint(sol)
    s.search()
    assert len([ev for ev, _, _ in s.seen if ev == 1]) > 2


@pytest.mark.parametrize("event", [0, 1, 2])
def test_exception_from_callback_leaves_search(zv, event, no_leaks):
    e = hard_qubo(zv, 30, seed=1)

    class Boom(zv.GurobiSolver):
        def callback(self):
            if self.event() == event and not getattr(self, "raised", False):
                self.raised = True
                raise ValueError(f"boom at {event}")

    s = Boom(e)
    with pytest.raises(ValueError, match=f"boom at {event}"):
        s.search(time_limit=2, callback_timer_interval=0.01)
    r = s.search(time_limit=0)
    assert r.info["status"] in ("OPTIMAL", "TIME_LIMIT")


def test_subclass_without_override_runs_plainly(zv, no_leaks):
    class Quiet(zv.GurobiSolver):
        pass

    _, e = descending(zv, 4)
    assert Quiet(e).search().energy == -4
    assert Quiet(e, True).search().energy == -4
