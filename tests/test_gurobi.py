"""GurobiSolver on the Gurobi stand-in: set-up and its failures, the native
and integer-linear formulations read back from model files, parameters,
results and the loader's messages."""
import os
import pathlib
import random
import subprocess
import sys

import pytest

from conftest import DIST
from gurobi_support import (FAULT, ILP_MODELS, NATIVE_MODELS, STANDIN_DIR, exhaustive_optimum,
                            hard_qubo, int_var, load_standin, names, real_gurobi)


@pytest.fixture(autouse=True)
def standin(monkeypatch):
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)


# ------------------------------------------------------------ optimum

@pytest.mark.parametrize("name", NATIVE_MODELS)
def test_native_optimum_equals_exhaustive(zv, name, no_leaks):
    e = NATIVE_MODELS[name](zv)
    r = zv.GurobiSolver(e).search()
    assert r.info["status"] == "OPTIMAL"
    assert r.energy == exhaustive_optimum(zv, e)
    assert r.comp_energy() == r.energy


@pytest.mark.parametrize("name", ILP_MODELS)
def test_integer_linear_path_meets_native_path(zv, name, no_leaks):
    e = ILP_MODELS[name](zv)
    best = exhaustive_optimum(zv, e)
    native = zv.GurobiSolver(e).search()
    linear = zv.GurobiSolver(e, True).search()
    assert native.energy == linear.energy == best
    assert linear.comp_energy() == best


def test_optimum_exact_with_coefficients_near_2_to_22(zv, no_leaks):
    """Random models whose coefficients differ from 2^22 by a few units:
    OPTIMAL is reported only for the optimum itself."""
    rnd = random.Random(22)
    for _ in range(40):
        v = names(zv, 4)
        e = zv.Expr()
        for i in range(4):
            e += rnd.randint(-3, 3) * v[i]
            for j in range(i + 1, 4):
                e += rnd.choice((-1, 1)) * (2 ** 22 + rnd.randint(-3, 3)) * rnd.randint(0, 1) * v[i] * v[j]
        r = zv.GurobiSolver(e).search(MIPGap=0)
        assert r.info["status"] == "OPTIMAL"
        assert r.energy == exhaustive_optimum(zv, e), str(e)


def test_energy_is_exact_beyond_double_precision(zv, no_leaks):
    x, y = names(zv, 2)
    big = 2 ** 60 + 1
    r = zv.GurobiSolver(y - big * x).search()
    assert r.energy == -big and r[x] == 1 and r[y] == 0


# ------------------------------------------------------------ formulation

def test_names_senses_and_bounds_read_back(zv, tmp_path, no_leaks):
    x, y, z = names(zv, 3)
    n = int_var(zv, -2, 7)
    e = (x + 2 * y - x * y + n + zv._cons_between(x + y, 1, 1) + zv._cons_between(y + z + 1, 1, 2)
         + 2 * zv._abs_term(x + z - 1, 1) + zv._relu_term(y - z, 2))
    path = tmp_path / "m.lp"
    zv.GurobiSolver(e).write(str(path))
    m, = real_gurobi(path)
    cols = m["vars"]
    for v in (x, y, z):
        assert cols[str(v)] == ["B", 0.0, 1.0]
    assert cols[str(n)] == ["I", -2.0, 7.0]
    aux = [k for k in cols if k not in {str(x), str(y), str(z), str(n)}]
    assert [cols[k][0] for k in aux] == ["C", "C"]
    assert sorted(cols[k][2] for k in aux) == [1.0, 1.0]
    rows = m["rows"]
    relu_lo = rows.pop("zolvo_pen_aux_1_lo")
    assert relu_lo[0] == ">" and relu_lo[1] <= -1.0  # no lower limit the body can miss
    assert rows == {
        "zolvo_cons_0": ["=", 1.0],
        "zolvo_cons_1_ub": ["<", 1.0], "zolvo_cons_1_lb": [">", 0.0],
        "zolvo_pen_aux_0_lo": [">", 1.0], "zolvo_pen_aux_0_hi": [">", -1.0],
        "zolvo_pen_aux_1_hi": [">", 0.0],
    }


def test_integer_linear_columns_and_rows(zv, tmp_path, no_leaks):
    x, y = names(zv, 2)
    n = int_var(zv, -2, 4)
    e = x - y + 2 * n + zv._cons_between(x + y, 1, 1) + zv._cons_between(x + n, 1, None) \
        + zv._cons_between(y + n, None, 4)
    path = tmp_path / "ilp.lp"
    zv.GurobiSolver(e, True).write(str(path))
    m, = real_gurobi(path)
    types = {k: v[0] for k, v in m["vars"].items()}
    assert types[str(x)] == types[str(y)] == "B"
    ints = [k for k, t in types.items() if t == "I"]
    assert len(ints) == 1 and ints[0].startswith("zolvo_int_")
    assert "=" in [r[0] for r in m["rows"].values()]
    assert all(k.startswith("zolvo_row_") for k in m["rows"])


def test_quadratic_objective_refused_on_integer_linear_path(zv, no_leaks):
    x, y = names(zv, 2)
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(x * y - x, True)
    assert str(err.value).startswith("GurobiSolver: ")


NEGATIVE = ("GurobiSolver: a zolvo::cons() constraint carries a NEGATIVE weight. MIP solvers enforce "
            "constraints as hard rows and ignore weights, so a negative weight (rewarding violation) cannot be "
            "expressed. Use a bundled solver (EasySolver/ExhaustiveSolver/Ostra3Solver) instead.")
POSITIVE = ("GurobiSolver: zolvo::abs/relu terms need a POSITIVE weight on MIP solvers (a negative weight "
            "maximizes |f|, which has no convex MIP formulation). Use a bundled heuristic solver.")


@pytest.mark.parametrize("build, message", [
    (lambda zv, x, y: x - zv._cons_between(x + y, 1, 2), NEGATIVE),
    (lambda zv, x, y: x - zv._abs_term(x + y - 1, 1), POSITIVE),
    (lambda zv, x, y: x - 2 * zv._relu_term(x - y, 2), POSITIVE),
])
def test_weight_refusals(zv, build, message, no_leaks):
    x, y = names(zv, 2)
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(build(zv, x, y))
    assert str(err.value) == message


def test_gapped_allowed_set_never_widened(zv, no_leaks):
    """{0, 3} must not become 0..3: the backend refuses what rows cannot say."""
    x, y = names(zv, 2)
    e = -x - y + zv._cons_equal(x + 2 * y, [0, 3])
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(e)
    assert "allowed-value" in str(err.value)


@pytest.mark.parametrize("ilp", [False, True])
@pytest.mark.parametrize("values, lo, hi", [([1, 2], 1, 2), ([3, 1, 2, 2], 1, 3), ([2], 2, 2)])
def test_allowed_set_without_gaps_is_one_range(zv, tmp_path, ilp, values, lo, hi, no_leaks):
    x, y, z, w = names(zv, 4)
    e = -2 * x - y + 3 * z - w + 2 * x * w + 30 * zv._cons_equal(x + y + z + w, values)
    if ilp:
        e = -2 * x - y + 3 * z - w + 30 * zv._cons_equal(x + y + z + w, values)
    s = zv.GurobiSolver(e, ilp)
    r = s.search()
    assert r.energy == exhaustive_optimum(zv, e)
    assert lo <= r[x] + r[y] + r[z] + r[w] <= hi
    path = tmp_path / "set.lp"
    s.write(str(path))
    m, = real_gurobi(path)
    rhs = sorted(row[1] for row in m["rows"].values())
    assert rhs == ([lo] if lo == hi else [lo, hi])
    assert m["objval"] == r.energy


# ------------------------------------------------------------ set-up failures

QUBO = lambda zv: (lambda x, y: x + 2 * y - 3 * x * y)(*names(zv, 2))
RANGE = lambda zv: (lambda x, y: x - y + zv._cons_between(x + y, 1, 2))(*names(zv, 2))
EQUAL = lambda zv: (lambda x, y: x - y + zv._cons_between(x + y, 1, 1))(*names(zv, 2))
ABS = lambda zv: (lambda x, y: x - y + zv._abs_term(x + y - 1, 1))(*names(zv, 2))
RELU2 = lambda zv: (lambda x, y: x - y + zv._relu_term(x + y - 1, 2))(*names(zv, 2))

FAULTS = [
    ("GRBemptyenvinternal", QUBO, False, "GurobiSolver: emptyenv failed: stand-in fault: GRBemptyenvinternal refused"),
    ("GRBemptyenvinternal:noenv", QUBO, False, "GurobiSolver: emptyenv failed: "),
    ("GRBstartenv", QUBO, False, "GurobiSolver: startenv failed: stand-in fault: GRBstartenv refused"),
    ("GRBnewmodel", QUBO, False, "GurobiSolver: newmodel: stand-in fault: GRBnewmodel refused"),
    ("GRBnewmodel,GRBgeterrormsg", QUBO, False, "GurobiSolver: newmodel: "),
    ("GRBaddvars", QUBO, False, "GurobiSolver: addvars: stand-in fault: GRBaddvars refused"),
    ("GRBupdatemodel", QUBO, False, "GurobiSolver: updatemodel(addvars): stand-in fault: GRBupdatemodel refused"),
    ("GRBsetdblattrarray", QUBO, False, "GurobiSolver: setdblattrarray(Obj): stand-in fault"),
    ("GRBsetdblattr", QUBO, False, "GurobiSolver: setdblattr(ObjCon): stand-in fault"),
    ("GRBaddqpterms", QUBO, False, "GurobiSolver: addqpterms: stand-in fault"),
    ("GRBsetintattr", QUBO, False, "GurobiSolver: setintattr(ModelSense): stand-in fault"),
    ("GRBaddconstr", EQUAL, False, "GurobiSolver: addconstr(=): stand-in fault"),
    ("GRBaddconstr", RANGE, False, "GurobiSolver: addconstr(<=): stand-in fault"),
    ("GRBaddconstr:2", RANGE, False, "GurobiSolver: addconstr(>=): stand-in fault"),
    ("GRBaddvars:2", ABS, False, "GurobiSolver: addvars(pen): stand-in fault"),
    ("GRBupdatemodel:2", ABS, False, "GurobiSolver: updatemodel(pen): stand-in fault"),
    ("GRBaddconstr:1", ABS, False, "GurobiSolver: addconstr(pen_lo): stand-in fault"),
    ("GRBaddconstr:2", ABS, False, "GurobiSolver: addconstr(pen_hi): stand-in fault"),
    ("GRBaddqpterms", RELU2, False, "GurobiSolver: addqpterms(pen): stand-in fault"),
    ("GRBupdatemodel:2", QUBO, False, "GurobiSolver: updatemodel(obj): stand-in fault"),
    ("GRBsetintparam:2", QUBO, False, "GurobiSolver: setintparam(OutputFlag): stand-in fault"),
    ("GRBaddvars", RANGE, True, "GurobiSolver: addvars(ilp): stand-in fault"),
    ("GRBupdatemodel", RANGE, True, "GurobiSolver: updatemodel(addvars ilp): stand-in fault"),
    ("GRBsetdblattrarray", RANGE, True, "GurobiSolver: setdblattrarray(Obj ilp): stand-in fault"),
    ("GRBsetdblattr", RANGE, True, "GurobiSolver: setdblattr(ObjCon ilp): stand-in fault"),
    ("GRBsetintattr", RANGE, True, "GurobiSolver: setintattr(ModelSense ilp): stand-in fault"),
    ("GRBaddconstr", EQUAL, True, "GurobiSolver: addconstr(ilp ==): stand-in fault"),
    ("GRBaddconstr", RANGE, True, "GurobiSolver: addconstr(ilp <=): stand-in fault"),
    ("GRBaddconstr:2", RANGE, True, "GurobiSolver: addconstr(ilp >=): stand-in fault"),
    ("GRBupdatemodel:2", RANGE, True, "GurobiSolver: updatemodel(ilp rows): stand-in fault"),
]


@pytest.mark.parametrize("fault, build, ilp, message", FAULTS)
def test_every_setup_failure(zv, monkeypatch, fault, build, ilp, message, no_leaks):
    e = build(zv)
    monkeypatch.setenv(FAULT, fault)
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(e, ilp) if ilp else zv.GurobiSolver(e)
    text = str(err.value)
    assert text.startswith(message), text
    if message.endswith(": "):
        assert text == message
    monkeypatch.delenv(FAULT)
    assert zv.GurobiSolver(e, ilp).search().info["status"] == "OPTIMAL"


def test_no_variables_and_constructor_forms(zv, no_leaks):
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(zv.Expr(5))
    assert str(err.value) == "GurobiSolver: expression has no variables"
    x, = names(zv, 1)
    for bad in (1, None, "yes"):
        with pytest.raises(TypeError):
            zv.GurobiSolver(x, bad)
    assert zv.GurobiSolver(x, ilp=True).var_count() == 1
    assert zv.GurobiSolver(x, False).search().energy == 0


def test_write_refuses_a_nul_in_the_path(zv, tmp_path, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(ValueError) as err:
        s.write(str(tmp_path / "a.lp") + "\x00.txt")
    assert str(err.value) == "GurobiSolver.write: the path must not contain a NUL character"
    assert list(tmp_path.iterdir()) == []


def test_write_failure(zv, tmp_path, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(RuntimeError) as err:
        s.write(str(tmp_path / "missing" / "m.lp"))
    assert str(err.value).startswith("GurobiSolver: write: ")


# ------------------------------------------------------------ parameters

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
    ({"thread_count": -1}, "GurobiSolver: parameter 'thread_count'=-1 rejected: Invalid value"),
    ({"TimeLimit": "soon"}, "GurobiSolver: parameter 'TimeLimit'=soon rejected: Invalid value 'soon'"),
])
def test_rejected_parameters(zv, kw, message, no_leaks):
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
    ("time_limit", "abc", "a number of seconds >= 0"),
    ("time_limit", "1s", "a number of seconds >= 0"),
    ("time_limit", -1, "a number of seconds >= 0"),
    ("time_limit", "nan", "a number of seconds >= 0"),
    ("time_limit", "inf", "a number of seconds >= 0"),
    ("thread_count", "1e3", "an integer"),
    ("thread_count", "two", "an integer"),
    ("thread_count", 2 ** 40, "an integer"),
    ("topk_sols", "3.5", "a non-negative integer"),
    ("topk_sols", -1, "a non-negative integer"),
    ("callback_timer_interval", "soon", "a number of seconds >= 0"),
    ("enable_default_callback", "yes", "True or False"),
])
def test_garbage_values_of_own_parameters_refused(zv, key, value, expects, no_leaks):
    s = zv.GurobiSolver(names(zv, 1)[0])
    with pytest.raises(ValueError) as err:
        s.search(**{key: value})
    assert str(err.value) == f"GurobiSolver: parameter '{key}' expects {expects}, got '{value}'"
    assert s.search().info["status"] == "OPTIMAL"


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


def test_hint_key_reaches_gurobi_as_text(zv, no_leaks):
    x, = names(zv, 1)
    s = zv.GurobiSolver(x)
    with pytest.raises(RuntimeError) as err:
        s.search(hint=s.search())
    assert str(err.value).startswith("GurobiSolver: parameter 'hint'=")


@pytest.mark.parametrize("value, prints", [(True, False), ("True", False), (1, True), ("true", True)])
def test_default_callback_switch(zv, capfd, value, prints, no_leaks):
    r = zv.GurobiSolver(_qubo_chain(zv)).search(enable_default_callback=value)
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


# ------------------------------------------------------------ results

def _qubo_chain(zv, n=6):
    v = names(zv, n)
    e = zv.Expr()
    for i in range(n):
        e += (i % 3 - 1) * v[i]
        if i:
            e += 2 * v[i - 1] * v[i] - (i % 2) * v[0] * v[i]
    return e


def test_pool_holds_the_next_best_solutions(zv, no_leaks):
    e = _qubo_chain(zv)
    every = zv.ExhaustiveSolver(e).search(topk_sols=64).sols
    assert len(every) == 64
    r = zv.GurobiSolver(e).search(topk_sols=5)
    assert r.info["solution_count"] == "5" and r.sols_count() == 4
    found = [r.energy] + [s.energy for s in r.sols]
    assert found == sorted(s.energy for s in every)[:5]
    for s in r.sols:
        assert s.comp_energy() == s.energy


def test_run_information(zv, no_leaks):
    r = zv.GurobiSolver(_qubo_chain(zv)).search()
    info = r.info
    keys = list(info)
    assert keys[:10] == ["os", "cpu", "gpu", "ram", "hostname", "version", "run_time", "solver",
                         "gurobi_version", "status"]
    assert keys[10:] == ["var_count", "term_count", "solution_count", "bound", "mip_gap", "node_count",
                         "iter_count"]
    assert info["solver"] == "GurobiSolver" and info["gurobi_version"] == "13.0.1"
    assert info["var_count"] == "6" and float(info["bound"]) == r.energy
    assert int(info["node_count"]) > 0 and float(info["run_time"]) >= 0 and r.tts > 0


def test_infeasible_model_gives_the_empty_result(zv, no_leaks):
    x, y = names(zv, 2)
    e = x + y + zv._cons_between(x + y, 3, 4)
    r = zv.GurobiSolver(e).search()
    assert r.info["status"] == "INFEASIBLE" and r.info["solution_count"] == "0"
    assert r.sols_count() == 0 and r[x] == 0 and r[y] == 0


def test_time_limit_stops_a_hard_search(zv, no_leaks):
    s = zv.GurobiSolver(hard_qubo(zv, 40, seed=40))
    r = s.search(time_limit=0.05)
    assert r.info["status"] == "TIME_LIMIT"
    assert float(r.info["run_time"]) < 5


def test_searches_follow_each_other(zv, no_leaks):
    s = zv.GurobiSolver(_qubo_chain(zv))
    first = s.search(time_limit=10)
    second = s.search()
    assert first.energy == second.energy and second.info["status"] == "OPTIMAL"


# ------------------------------------------------------------ loader

LOADER_SCRIPT = """
import ctypes, os, sys
sys.path.insert(0, {dist!r})
import _nb_bigint_deg2 as zv
x = zv.var("x")
try:
    zv.GurobiSolver(zv.Expr(3))
except RuntimeError as e:
    print("A", e)
for _ in range(2):
    try:
        zv.GurobiSolver(x)
        print("B ok")
    except RuntimeError as e:
        print("B", e)
if len(sys.argv) > 1:
    ctypes.CDLL(sys.argv[1], mode=os.RTLD_GLOBAL)
    print("C", zv.GurobiSolver(x - 1).search().energy)
"""


def run_loader(tmp_path, env_extra, *args):
    script = tmp_path / "load.py"
    script.write_text(LOADER_SCRIPT.format(dist=str(DIST)))
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    env.update(env_extra)
    proc = subprocess.run([sys.executable, str(script), *args], capture_output=True, text=True,
                          timeout=120, env=env)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.splitlines()


def test_loader_retries_until_the_library_opens(tmp_path):
    if "bigint_deg2" not in (os.environ.get("ZOLVO_TEST_ONLY_BUILDS") or "bigint_deg2"):
        pytest.skip("build bigint_deg2 is not part of this run")
    out = run_loader(tmp_path, {}, str(STANDIN_DIR / "libgurobi130.so"))
    load_error = ("B GurobiSolver: cannot load libgurobi130.so. Follow Gurobi's official setup: "
                  "set GUROBI_HOME and LD_LIBRARY_PATH=$GUROBI_HOME/lib.")
    assert out == ["A GurobiSolver: expression has no variables", load_error, load_error, "C -1"]


def test_loader_names_a_missing_function(tmp_path):
    if "bigint_deg2" not in (os.environ.get("ZOLVO_TEST_ONLY_BUILDS") or "bigint_deg2"):
        pytest.skip("build bigint_deg2 is not part of this run")
    out = run_loader(tmp_path, {"LD_LIBRARY_PATH": str(STANDIN_DIR / "partial")})
    missing = "B GurobiSolver: missing symbol GRBterminate in libgurobi130.so"
    assert out[1:] == [missing, missing]


@pytest.mark.parametrize("fault, message", [
    ("GRBsetcallbackfunc", "GurobiSolver: setcallbackfunc: stand-in fault: GRBsetcallbackfunc refused"),
    ("GRBoptimize", "GurobiSolver: optimize failed: stand-in fault: GRBoptimize refused"),
    ("GRBgetdblattrarray", "GurobiSolver: getdblattrarray(X): stand-in fault: GRBgetdblattrarray refused"),
])
def test_search_failures(zv, monkeypatch, fault, message, no_leaks):
    s = zv.GurobiSolver(_qubo_chain(zv))
    monkeypatch.setenv(FAULT, fault)
    with pytest.raises(RuntimeError) as err:
        s.search()
    assert str(err.value) == message
    monkeypatch.delenv(FAULT)
    assert s.search().info["status"] == "OPTIMAL"


def test_penalty_that_cannot_be_violated_gets_a_fixed_column(zv, tmp_path, no_leaks):
    x, y = names(zv, 2)
    path = tmp_path / "never.lp"
    zv.GurobiSolver(x + y + zv._relu_term(-x - y, 1)).write(str(path))
    m, = real_gurobi(path)
    aux = [b for k, b in m["vars"].items() if k not in (str(x), str(y))]
    assert aux == [["C", 0.0, 0.0]]


def test_coefficient_beyond_the_double_range(zv, no_leaks):
    if zv.__name__ != "_nb_bigint_deg2":
        pytest.skip("only the arbitrary-precision build holds such a coefficient")
    x, = names(zv, 1)
    with pytest.raises(IndexError) as err:
        zv.GurobiSolver(10 ** 400 * x)
    assert str(err.value) == "stod"


def test_degree_three_is_refused(zv, no_leaks):
    x, y, z = names(zv, 3)
    try:
        cubic = x * y * z
    except RuntimeError:
        pytest.skip("this build holds no term of degree three")
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(cubic + x)
    assert str(err.value) == ("GurobiSolver: max_degree=3 is not supported. MIP wrappers handle QUBO "
                              "(degree<=2); reduce the HUBO to QUBO first.")


def test_only_integer_columns(zv, tmp_path, no_leaks):
    n, m = int_var(zv, -4, 9), int_var(zv, 2, 3)
    path = tmp_path / "ints.lp"
    s = zv.GurobiSolver((n - 2) * (n - 2) + 3 * m - n * m)
    s.write(str(path))
    found, = real_gurobi(path)
    assert found["vars"] == {str(n): ["I", -4.0, 9.0], str(m): ["I", 2.0, 3.0]}
    assert found["objval"] == s.search().energy == exhaustive_optimum(zv, (n - 2) * (n - 2) + 3 * m - n * m)


@pytest.mark.parametrize("target, status", [(10 ** 12, "INTERRUPTED"), (10 ** 30, "INTERRUPTED"),
                                            (-10 ** 12, "OPTIMAL"), (-10 ** 30, "OPTIMAL")])
def test_target_energy_beyond_the_energy_range(any_build, target, status):
    """A target outside a narrow build's energies keeps its meaning: above
    every energy it stops at the first incumbent, below none it never does."""
    _, zv = any_build
    x, y = names(zv, 2)
    r = zv.GurobiSolver(x - 2 * y + x * y).search(target_energy=target)
    assert r.info["status"] == status


def test_bounds_far_from_the_body_constant(any_build):
    """lo - constant is taken exactly where the build's integers hold it and
    never wraps where they do not."""
    tag, zv = any_build
    x, y = names(zv, 2)
    big = 2 ** 10 if tag == "int32_narrow_deg2" else 2 ** 60
    e = -x - y + 5 * zv._cons_between(x + y + big, big + 1, big + 1)
    r = zv.GurobiSolver(e).search()
    assert r.energy == -1 and r[x] + r[y] == 1
