"""GurobiSolver on the Gurobi stand-in: set-up and its failures, the native
and integer-linear formulations read back from model files, results and
the loader's messages (parameters: test_gurobi_params.py)."""
import itertools
import os
import random
import subprocess
import sys

import pytest

from conftest import DIST, SETTINGS, Core, load
from gurobi_support import (FAULT, ILP_MODELS, NATIVE_MODELS, STANDIN_DIR, dense_qubo, exhaustive_optimum,
                            hard_qubo, int_var, load_standin, lp_objective, lp_value, names, qubo_chain,
                            real_gurobi, varint)
from support import counted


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


# Past 2^53 the search must compare in integers: doubles absorb the small
# terms (2^98 + 19 is 2^98) and a relative tolerance misses them by design.
BIG = {"int64_wide_deg2": 2 ** 61, "bigint_deg2": 3 * 2 ** 97}


def _big_objective(zv, rnd, big, n=5):
    """Small coefficients mixed with +-big, +-2 big, +-3 big (all doubles
    exactly), so that the optimum rests on the small ones."""
    v = names(zv, n)
    e = zv.Expr(rnd.randint(0, 40))

    def coef():
        return rnd.choice([rnd.randint(-20, 20), rnd.choice((-1, 1)) * big * rnd.randint(1, 3)])

    for i in range(n):
        e += coef() * v[i]
        for j in range(i + 1, n):
            if rnd.random() < 0.6:
                e += coef() * v[i] * v[j]
    return e


def _big_row(zv, rnd, big, n=5):
    """A small objective and a row whose coefficients are near 2^60 (and
    multiples of 2^10, so that every activity is a double exactly), met by
    a random point; one step past it costs far more than the objective can
    gain, so the penalty model's optimum is the hard row's."""
    v = names(zv, n)
    e = dense_qubo(zv, rnd, v)
    coef = [rnd.choice((-1, 1)) * (2 ** 60 + 2 ** 10 * rnd.randint(0, 3)) for _ in range(n)]
    lo = sum(c * rnd.randint(0, 1) for c in coef)
    weight = 2 ** 90 if big > 2 ** 63 else 1
    return e + weight * zv._cons_between(sum((c * x for c, x in zip(coef, v)), zv.Expr()), lo, lo + 2 ** 10)


@pytest.mark.parametrize("tag", list(BIG))
@pytest.mark.parametrize("family", [_big_objective, _big_row])
def test_optimum_exact_past_2_to_53(tag, family):
    """Random models with coefficients past 2^53 in the objective or in a
    row, each written exactly: OPTIMAL only at the optimum."""
    zv = load(tag)
    rnd = random.Random(53)
    for _ in range(25):
        e = family(zv, rnd, BIG[tag])
        r = zv.GurobiSolver(e).search()
        assert r.info["status"] == "OPTIMAL"
        assert r.energy == exhaustive_optimum(zv, e), str(e)


def test_optimum_rests_on_small_terms_beside_4_75e29():
    """28 + B a - B a b + 15b + 9c + 8d + 12f - 23fb + 20fd with B near
    4.75e29: all zeros give the optimum 28 (a search in doubles took 32 at
    a = b = f = 1, where B - B absorbed the small terms, bound -23)."""
    zv = load("bigint_deg2")
    a, b, c, d, f = names(zv, 5)
    big = BIG["bigint_deg2"]
    e = 28 + big * a - big * a * b + 15 * b + 9 * c + 8 * d + 12 * f - 23 * f * b + 20 * f * d
    r = zv.GurobiSolver(e).search()
    assert r.info["status"] == "OPTIMAL" and float(r.info["bound"]) == 28
    assert r.energy == 28 == exhaustive_optimum(zv, e)


@pytest.mark.parametrize("tag", list(BIG))
def test_optimum_of_the_model_gurobi_holds(tag, tmp_path):
    """2^60 x ~y - 5x + 3y + 2w - 3wy: x's coefficient 2^60 - 5 has no
    double, so the model Gurobi is given has 2^60 there and its optimum is
    0 at all zeros, not the expression's -3.  OPTIMAL is reported exactly
    at the optimum of that model, its doubles taken as exact integers."""
    zv = load(tag)
    x, y, w = names(zv, 3)
    s = zv.GurobiSolver(2 ** 60 * x * ~y - 5 * x + 3 * y + 2 * w - 3 * w * y)
    path = tmp_path / "m.lp"
    s.write(str(path))
    objective = lp_objective(path)
    assert objective[0][str(x)] == 2 ** 60
    points = [dict(zip(map(str, (x, y, w)), bits)) for bits in itertools.product((0, 1), repeat=3)]
    best = min(lp_value(objective, p) for p in points)
    r = s.search()
    assert r.info["status"] == "OPTIMAL" and float(r.info["bound"]) == best == 0
    assert lp_value(objective, {str(v): r[v] for v in (x, y, w)}) == best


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


INSTEAD = ("write the integer as an integer-valued expression over binaries, _make_varint(name, lo, hi), in "
           "place of the native integer variable, or use a bundled solver (EasySolver, ExhaustiveSolver, "
           "Ostra3Solver)")


def test_native_integers_where_rows_cannot_hold_them_name_what_works(zv, no_leaks):
    """The refusal names a way that works: the same model over an integer
    written in binaries is taken (binarize() would refuse the relu)."""
    n = int_var(zv, 0, 5)
    with pytest.raises(RuntimeError) as err:
        zv.GurobiSolver(2 * zv._relu_term(n - 3, 1) + n)
    assert str(err.value) == ("GurobiSolver: zolvo::abs/relu with native integer variables in the body is not "
                              "supported yet; " + INSTEAD)
    k = varint(zv, 0, 5)
    r = zv.GurobiSolver(2 * zv._relu_term(k - 3, 1) + k).search()
    assert r.energy == 0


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


# ------------------------------------------------------------ results

def test_pool_holds_the_next_best_solutions(zv, no_leaks):
    e = qubo_chain(zv)
    every = zv.ExhaustiveSolver(e).search(topk_sols=64).sols
    assert len(every) == 64
    r = zv.GurobiSolver(e).search(topk_sols=5)
    assert r.info["solution_count"] == "5" and r.sols_count() == 4
    found = [r.energy] + [s.energy for s in r.sols]
    assert found == sorted(s.energy for s in every)[:5]
    for s in r.sols:
        assert s.comp_energy() == s.energy


def test_run_information(zv, no_leaks):
    r = zv.GurobiSolver(qubo_chain(zv)).search()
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
    s = zv.GurobiSolver(qubo_chain(zv))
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
    s = zv.GurobiSolver(qubo_chain(zv))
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


# Builds whose energies hold more than 64 bits.
WIDE_ENERGY_BUILDS = [tag for tag, (_, energy_bits, _) in SETTINGS.items() if energy_bits != 32]


@pytest.mark.parametrize("tag", WIDE_ENERGY_BUILDS)
@pytest.mark.parametrize("target, floor", [(-2 ** 70, None), ("-1e21", None), (-29831843931702165505, None),
                                           (-2 ** 64, -2 ** 64), ("-2.5e19", -25 * 10 ** 18),
                                           (-29831843931702165504, -29831843931702165504)])
def test_target_energy_beyond_64_bits(tag, target, floor):
    """Optimum -29831843931702165504; the stand-in's first incumbent is
    about -1.25e19, above -2**64 and below -2**63, where a target cut to 64
    bits would stop.  A target below the optimum (floor None) never stops
    the search; another stops it at an energy <= its floor."""
    zv = load(tag)
    with counted(Core(tag)):
        x = names(zv, 8)
        e = (zv.sum([-2 ** 62 * x[i] for i in range(8)])
             + zv.sum([(i + j) * 2 ** 55 * x[i] * x[j] for i in range(8) for j in range(i + 1, 8)]))
        optimum = zv.ExhaustiveSolver(e).search().energy
        assert optimum == -29831843931702165504
        r = zv.GurobiSolver(e).search(target_energy=target)
        if floor is None:
            assert r.info["status"] == "OPTIMAL" and r.energy == optimum
        else:
            assert r.energy <= floor
        del r, e, x


def test_bounds_far_from_the_body_constant(any_build):
    """lo - constant is taken exactly where the build's integers hold it and
    never wraps where they do not."""
    tag, zv = any_build
    x, y = names(zv, 2)
    big = 2 ** 10 if tag == "int32_narrow_deg2" else 2 ** 60
    e = -x - y + 5 * zv._cons_between(x + y + big, big + 1, big + 1)
    r = zv.GurobiSolver(e).search()
    assert r.energy == -1 and r[x] + r[y] == 1


BOUND_MESSAGE = "GurobiSolver: an integer variable's bounds pass 2**53, which Gurobi's doubles cannot hold exactly"


@pytest.mark.parametrize("tag", ["bigint_deg2", "int64_wide_any", "int128_wide_any"])
@pytest.mark.parametrize("ilp", [False, True])
@pytest.mark.parametrize("lo, hi, sign, best", [
    # Refused (best None): Gurobi's doubles skip integers past 2**53, where it
    # reported OPTIMAL at 2**53 + 4 for the optimum 2**53 + 5, or a value
    # outside the bounds.
    (2 ** 53 - 2, 2 ** 53 + 5, -1, None), (2 ** 53 + 1, 2 ** 53 + 3, 1, None), (-2 ** 53 - 1, 0, 1, None),
    (2 ** 53 - 3, 2 ** 53, -1, 2 ** 53), (-2 ** 53, -2 ** 53 + 3, 1, -2 ** 53),
])
def test_integer_bounds_past_2_to_53_refused_up_to_it_taken(tag, ilp, lo, hi, sign, best):
    zv = load(tag)
    with counted(Core(tag)):
        m, (x,) = int_var(zv, lo, hi), names(zv, 1)
        e = sign * zv.Expr(m) + x
        if best is None:
            with pytest.raises(RuntimeError) as err:
                zv.GurobiSolver(e, ilp)
            assert str(err.value) == BOUND_MESSAGE
            del err
        else:
            r = zv.GurobiSolver(e, ilp).search()
            assert r.info["status"] == "OPTIMAL" and r[m] == best and r[x] == 0 and r.energy == sign * best
            del r
        del m, x, e


# ------------------------------------------------ past a double's range

FAR = 10 ** 400
FAR_TEXT = "is past a double's range (its magnitude is 10**400 or more, a double's ends near 1.8e308), which " \
           "Gurobi cannot take"


@pytest.mark.parametrize("build, ilp, what", [
    (lambda zv, x, y: FAR + x - 2 * y, False, "the constant"),
    (lambda zv, x, y: FAR + x - 2 * y, True, "the constant"),
    (lambda zv, x, y: FAR * x - 2 * y, False, "the coefficient of {x}"),
    (lambda zv, x, y: -FAR * x * y + y, False, "the coefficient of {x}*{y}"),
    (lambda zv, x, y: x - FAR * ~y, False, "the coefficient of ~{y}"),
    (lambda zv, x, y: FAR * x - 2 * y, True, "the objective coefficient of integer-linear column 0"),
    (lambda zv, x, y: x + 2 * zv._cons_between(FAR * x + y, 0, 1), False, "a number of native constraint 0"),
    (lambda zv, x, y: x + 2 * zv._cons_between(FAR * x + y, 0, 1), True, "a coefficient of integer-linear row 0"),
])
def test_a_number_past_a_double_is_refused_by_name(build, ilp, what):
    """Only unbounded integers pass a double's range: such a number never
    reaches Gurobi (whose every number is a double); the refusal names it."""
    zv = load("bigint_deg2")
    with counted(Core("bigint_deg2")):
        x, y = names(zv, 2)
        e = build(zv, x, y)
        with pytest.raises(OverflowError) as err:
            zv.GurobiSolver(e, ilp) if ilp else zv.GurobiSolver(e)
        assert str(err.value) == "GurobiSolver: " + what.format(x=x, y=y) + " " + FAR_TEXT
        del e, x, y
