"""GurobiSolver's parameters on the Gurobi stand-in: the keys the module
maps, the values the module reads itself (refused when they spell no
number, meaningful otherwise), and what Gurobi is handed and refuses."""
import pathlib

import pytest

from gurobi_support import FAULT, exhaustive_optimum, hard_qubo, load_standin, names, qubo_chain, real_gurobi


@pytest.fixture(autouse=True)
def standin(monkeypatch):
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)


def read_prm(path):
    rows = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            key, value = line.split()
            rows[key] = float(value)
    return rows


def test_parameter_mapping_read_back(zv, tmp_path, no_leaks):
    s = zv.GurobiSolver(hard_qubo(zv, 6, seed=6))
    s.search(time_limit=5, thread_count=4, topk_sols=3, MIPGap="0.5", Seed=7)
    path = tmp_path / "p.prm"
    s.write(str(path))
    prm = read_prm(path)
    assert prm["TimeLimit"] == 5 and prm["Threads"] == 4 and prm["MIPGap"] == 0.5 and prm["Seed"] == 7
    assert prm["PoolSearchMode"] == 2 and prm["PoolSolutions"] == 3 and prm["OutputFlag"] == 0
    # The next search starts from Gurobi's defaults.
    s.search(topk_sols=0)
    s.write(str(path))
    prm = read_prm(path)
    assert set(prm) <= {"OutputFlag", "SolutionNumber"}
    s.search(Threads=2, time_limit=3, topk_sols=4)
    s.write(str(path))
    assert real_gurobi(path) == [{"Threads": 2, "TimeLimit": 3.0, "PoolSolutions": 4}]


@pytest.mark.parametrize("kw, message", [
    ({"NoSuchParam": 1}, "GurobiSolver: parameter 'NoSuchParam'=1 rejected: Unknown parameter 'NoSuchParam'"),
    ({"thread_count": -1}, "GurobiSolver: parameter 'thread_count'=-1 rejected: "
                           "Unable to set parameter Threads to value -1 (minimum is 0)"),
    ({"TimeLimit": "soon"}, "GurobiSolver: parameter 'TimeLimit'=soon rejected: Invalid value 'soon'"),
    ({"time_limit": -1}, "GurobiSolver: parameter 'time_limit'=-1 rejected: "
                         "Unable to set parameter TimeLimit to value -1 (minimum is 0)"),
    ({"time_limit": " -0.5"}, "GurobiSolver: parameter 'time_limit'= -0.5 rejected: "
                              "Unable to set parameter TimeLimit to value -0.5 (minimum is 0)"),
    ({"time_limit": "-inf"}, "GurobiSolver: parameter 'time_limit'=-inf rejected: "
                             "Unable to set parameter TimeLimit to value -1e+100 (minimum is 0)"),
    ({"TimeLimit": -2.5}, "GurobiSolver: parameter 'TimeLimit'=-2.5 rejected: "
                          "Unable to set parameter TimeLimit to value -2.5 (minimum is 0)"),
])
def test_rejected_parameters(zv, kw, message, no_leaks):
    """Gurobi judges the values it is handed, also a negative time limit;
    its refusal is the rejection message with Gurobi's own text."""
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(RuntimeError) as err:
        s.search(**kw)
    assert str(err.value).startswith(message)
    assert s.search().info["status"] == "OPTIMAL"


@pytest.mark.parametrize("key, value, expects", [
    ("target_energy", "abc", "an integer or a finite number"),
    ("target_energy", "12abc", "an integer or a finite number"),
    ("target_energy", "", "an integer or a finite number"),
    ("target_energy", "nan", "an integer or a finite number"),
    ("target_energy", "inf", "an integer or a finite number"),
    ("time_limit", "abc", "a number of seconds"),
    ("time_limit", "1s", "a number of seconds"),
    ("time_limit", "", "a number of seconds"),
    ("time_limit", "nan", "a number of seconds"),
    ("time_limit", "+-1", "a number of seconds"),
    ("target_energy", "+-1", "an integer or a finite number"),
    ("thread_count", "+-1", "an integer"),
    ("topk_sols", "-+2", "an integer"),
    ("thread_count", "1e3", "an integer"),
    ("thread_count", "two", "an integer"),
    ("thread_count", 2 ** 40, "an integer"),
    ("topk_sols", "3.5", "an integer"),
    ("topk_sols", "", "an integer"),
    ("topk_sols", 2 ** 40, "an integer"),
    ("topk_sols", -2 ** 40, "an integer"),
    ("callback_timer_interval", "soon", "a number of seconds"),
    ("callback_timer_interval", "nan", "a number of seconds"),
    ("callback_timer_interval", "+-0", "a number of seconds"),
])
def test_garbage_values_of_own_parameters_refused(zv, key, value, expects, no_leaks):
    """Text that spells no number (or no int) is refused rather than read as
    0 or NaN, or cut to an int, as the built-in solvers refuse it; a number
    of seconds says it is not a number."""
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(ValueError) as err:
        s.search(**{key: value})
    tail = ", which is not a number" if "seconds" in expects else ""
    assert str(err.value) == f"GurobiSolver: parameter '{key}' expects {expects}, got '{value}'{tail}"
    assert s.search().info["status"] == "OPTIMAL"


@pytest.mark.parametrize("key, value", [
    ("topk_sols", 0), ("topk_sols", -1), ("topk_sols", " -7 "), ("topk_sols", -2 ** 31),
    ("enable_default_callback", "yes"), ("enable_default_callback", None), ("enable_default_callback", "0"),
    ("enable_default_callback", ""), ("enable_default_callback", "TRUE"), ("enable_default_callback", 2),
    ("time_limit", "inf"), ("time_limit", 1e300),
])
def test_own_parameter_values_that_ask_for_nothing(zv, tmp_path, capfd, key, value, no_leaks):
    """A pool of 0 or fewer solutions, a switch other than "1"/"true" and an
    unbounded time limit are accepted and leave the search as it is without
    them: Gurobi's defaults, no progress line, the optimum."""
    e = qubo_chain(zv)
    s = zv.GurobiSolver(e)
    plain = s.search()
    r = s.search(**{key: value})
    assert r.info["status"] == "OPTIMAL" and r.energy == plain.energy == exhaustive_optimum(zv, e)
    assert r.sols_count() == plain.sols_count()
    assert not [ln for ln in capfd.readouterr().out.splitlines() if ln.startswith("energy = ")]
    path = tmp_path / "p.prm"
    s.write(str(path))
    assert set(read_prm(path)) <= {"OutputFlag", "SolutionNumber"}


@pytest.mark.parametrize("interval, timers", [(0, False), (-1, False), ("-0.5", False), ("-inf", False),
                                              (0.02, True)])
def test_timer_interval_of_zero_or_less_gives_no_timer_event(zv, interval, timers, no_leaks):
    events = []

    class Recorder(zv.GurobiSolver):
        def callback(self):
            events.append(self.event())

    r = Recorder(hard_qubo(zv, 30, seed=30)).search(time_limit=0.15, callback_timer_interval=interval)
    assert r.info["status"] == "TIME_LIMIT"
    assert (2 in events) == timers


@pytest.mark.parametrize("target, energy", [("1e3", 1000), (" 1001 ", 1001), (1000.5, 1000), (999.99, 999),
                                            ("+1002", 1002), (10 ** 40, 1003), (-10 ** 40, 998), ("997", 998)])
def test_target_energy_texts_meet_energies_as_their_floor(zv, target, energy, no_leaks):
    """1003 - x0 - ... - x4: the stand-in's incumbents are 1003, 1002, ...,
    998, one step at a time; the search stops at the first one <= floor(t)."""
    e = zv.Expr(1003)
    for x in names(zv, 5):
        e -= x
    assert zv.GurobiSolver(e).search(target_energy=target).energy == energy


def test_accepted_spellings_of_own_parameters(zv, tmp_path, no_leaks):
    s = zv.GurobiSolver(hard_qubo(zv, 6, seed=6))
    s.search(time_limit=" +2.5 ", thread_count="3", topk_sols="2", callback_timer_interval="1e3",
             enable_default_callback="False")
    path = tmp_path / "p.prm"
    s.write(str(path))
    prm = read_prm(path)
    assert prm["TimeLimit"] == 2.5 and prm["Threads"] == 3 and prm["PoolSolutions"] == 2


def test_empty_parameter_key_is_an_unknown_parameter(zv, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(RuntimeError) as err:
        s.search(**{"": 1})
    assert str(err.value).startswith("GurobiSolver: parameter ''=1 rejected: Unknown parameter ''")


@pytest.mark.parametrize("key, value", [("time_limit", "1\x00garbage"), ("target_energy", "\x00"),
                                        ("MIPGap", "0.5\x00")])
def test_value_with_nul_is_refused_naming_solver_and_key(zv, key, value, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(ValueError) as err:
        s.search(**{key: value})
    assert str(err.value) == f"GurobiSolver: parameter '{key}' must not contain a NUL character"


def test_hint_key_reaches_gurobi_as_text(zv, no_leaks):
    x, = names(zv, 1)
    s = zv.GurobiSolver(x)
    with pytest.raises(RuntimeError) as err:
        s.search(hint=s.search())
    assert str(err.value).startswith("GurobiSolver: parameter 'hint'=")


@pytest.mark.parametrize("value, prints", [(True, False), ("True", False), (1, True), ("true", True)])
def test_default_callback_switch(zv, capfd, value, prints, no_leaks):
    r = zv.GurobiSolver(qubo_chain(zv)).search(enable_default_callback=value)
    out = capfd.readouterr().out
    lines = [ln for ln in out.splitlines() if ln.startswith("energy = ")]
    assert bool(lines) == prints
    if prints:
        assert lines[-1].startswith(f"energy = {r.energy}, TTS = ") and lines[-1].endswith(" sec")


def test_output_flag_passes_through(zv, capfd, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    s.search()
    assert capfd.readouterr().out == ""
    s.search(OutputFlag=1)
    assert "Stand-in Gurobi" in capfd.readouterr().out
