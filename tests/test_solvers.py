"""EasySolver and ExhaustiveSolver: construction, parameters, results."""
import gc
import itertools
import os
import random
import subprocess
import sys
import textwrap

import pytest

from conftest import DIST
from support import fresh, fresh_int

SOLVERS = ["EasySolver", "ExhaustiveSolver"]


def unbounded(zv):
    return zv.__name__ == "_nb_int64_wide_any"


# ------------------------------------------------------------ random models

class RandomModel:
    """A polynomial over binary literals, built through the module and
    evaluated in Python."""

    def __init__(self, zv, seed, n, max_deg, n_terms, negated):
        rng = random.Random(seed)
        self.vars = [fresh(zv) for _ in range(n)]
        self.terms = []
        items = []
        for _ in range(n_terms):
            idx = rng.sample(range(n), rng.randint(1, max_deg))
            lits = [(i, negated and rng.random() < 0.35) for i in idx]
            c = rng.choice([c for c in range(-9, 10) if c])
            t = c * self.lit(lits[0])
            for lit in lits[1:]:
                t = t * self.lit(lit)
            self.terms.append((c, lits))
            items.append(t)
        self.const = rng.randint(-15, 15)
        self.expr = zv.sum(items + [self.const])

    def lit(self, lit):
        i, neg = lit
        return ~self.vars[i] if neg else self.vars[i]

    def energy(self, bits):
        """Energy of an assignment given as {variable position: 0/1}."""
        total = self.const
        for c, lits in self.terms:
            prod = 1
            for i, neg in lits:
                b = bits.get(i, 0)
                prod *= (1 - b) if neg else b
            total += c * prod
        return total

    def model_positions(self, zv):
        """Positions (in self.vars) of the variables the compiled model holds."""
        m = zv.Model(self.expr)
        by_index = {v.index: i for i, v in enumerate(self.vars)}
        return [by_index[m.var(k).index & 0x7FFFFFFF] for k in range(m.var_count)]

    def all_energies(self, zv):
        """(energy, assignment key) for every assignment of the model's variables."""
        pos = self.model_positions(zv)
        out = []
        for bits in itertools.product((0, 1), repeat=len(pos)):
            out.append((self.energy(dict(zip(pos, bits))), bits))
        return pos, out

    def read(self, sol, pos):
        return tuple(sol[self.vars[i]] for i in pos)


# (seed, variables, highest degree, terms, negated literals)
QUBO_CASES = [
    (1, 3, 2, 4, False),
    (2, 5, 2, 9, False),
    (3, 6, 2, 12, True),
    (4, 8, 2, 20, True),
    (5, 7, 1, 7, True),
    (6, 9, 2, 25, False),
]
HUBO_CASES = [
    (11, 5, 3, 8, False),
    (12, 6, 4, 10, True),
    (13, 7, 3, 14, True),
    (14, 8, 4, 16, False),
]


def model_cases(zv):
    cases = list(QUBO_CASES)
    if unbounded(zv):
        cases += HUBO_CASES
    return cases


def random_case(zv, case):
    """The case-th model this build can hold, with its energies over every
    assignment; the test is skipped past the build's cases."""
    cases = model_cases(zv)
    if case >= len(cases):
        pytest.skip("terms above degree 2 need an unbounded build")
    rm = RandomModel(zv, *cases[case])
    pos, energies = rm.all_energies(zv)
    return rm, pos, energies


@pytest.mark.parametrize("case", range(len(QUBO_CASES) + len(HUBO_CASES)))
def test_exhaustive_optimum_equals_brute_force(zv, case, no_leaks):
    rm, pos, energies = random_case(zv, case)
    best = min(e for e, _ in energies)
    r = zv.ExhaustiveSolver(rm.expr).search()
    assert r.energy == best
    got = rm.read(r, pos)
    assert rm.energy(dict(zip(pos, got))) == best
    # The stored energy, the expression's value and a recomputation agree.
    assert r.eval(rm.expr) == r(rm.expr) == best
    assert zv.Sol(r).comp_energy() == best


@pytest.mark.parametrize("case", range(len(QUBO_CASES) + len(HUBO_CASES)))
@pytest.mark.parametrize("k", [1, 3, 7])
def test_exhaustive_top_k_in_energy_order(zv, case, k, no_leaks):
    rm, pos, energies = random_case(zv, case)
    ranked = sorted(e for e, _ in energies)
    r = zv.ExhaustiveSolver(rm.expr).search(topk_sols=k)
    assert r.sols_count() == r.size == len(r.sols)
    keys = [rm.read(s, pos) for s in r.sols]
    # The best solution may or may not be repeated as the first further one.
    if not keys or keys[0] != rm.read(r, pos):
        keys = [rm.read(r, pos)] + keys
    assert len(keys) == min(k, len(energies))
    assert len(set(keys)) == len(keys)
    got = [rm.energy(dict(zip(pos, key))) for key in keys]
    assert got == ranked[: len(keys)]
    for s, key in zip(r.sols, keys[len(keys) - len(r.sols):]):
        assert s.energy == rm.energy(dict(zip(pos, key)))


EXHAUSTIVE_PATHS = {
    "qubo": lambda zv, x, y: 2 * x - y + 3 * x * y,
    "constraint": lambda zv, x, y: 2 * x - y + 5 * zv._cons_between(x + y, None, 1),
}


@pytest.mark.parametrize("path", EXHAUSTIVE_PATHS)
@pytest.mark.parametrize("limit", [0, 1e-9, 1e-6, 1e-4])
@pytest.mark.parametrize("threads", [1, 2, 8])
def test_exhaustive_small_limit_visits_what_a_limit_of_0_visits(zv, path, limit, threads, no_leaks):
    """A time limit just above 0 may pass before any thread starts: every
    thread still visits its first chunk up to its first look, as a limit of 0
    does, so the search has an answer; it is complete and "exhausted"
    exactly when every assignment was visited."""
    x, y = fresh(zv), fresh(zv)
    e = EXHAUSTIVE_PATHS[path](zv, x, y)
    space = 4
    for _ in range(10):
        r = zv.ExhaustiveSolver(e).search(time_limit=limit, threads=threads)
        evaluated = int(r.info["evaluated"])
        assert 1 <= evaluated <= space
        complete = evaluated == space
        assert r.info["complete"] == ("true" if complete else "false")
        assert r.info["stop_reason"] == ("exhausted" if complete else "time_limit")
        if complete:
            assert r.energy == -1
        if threads == 8:  # one thread per chunk: every chunk visited
            assert complete


def test_exhaustive_limit_cuts_a_large_space(zv, no_leaks):
    """A limit that ends the enumeration early still says so."""
    e = sparse_random_qubo(zv, 36, 3)
    r = zv.ExhaustiveSolver(e).search(time_limit=0.01, threads=2)
    assert r.info["complete"] == "false" and r.info["stop_reason"] == "time_limit"
    assert 0 < int(r.info["evaluated"]) < 2**36
    assert r(e) == r.energy


def test_exhaustive_top_k_with_ties(zv, no_leaks):
    x, y, z = fresh(zv), fresh(zv), fresh(zv)
    # Energies -1, -1, 0, 0, 0, 0, 1, 3: the fifth place is among four ties.
    e = zv.sum([-1 * x * y, 3 * x * z, -1 * z * y])
    table = {}
    for bx, by, bz in itertools.product((0, 1), repeat=3):
        table[(bx, by, bz)] = -bx * by + 3 * bx * bz - bz * by
    ranked = sorted(table.values())
    r = zv.ExhaustiveSolver(e).search(topk_sols=5)
    sols = [r] + [s for s in r.sols]
    keys = [(s[x], s[y], s[z]) for s in sols]
    if len(keys) > 1 and keys[0] == keys[1]:
        keys = keys[1:]
    assert len(set(keys)) == len(keys) == 5
    assert [table[k] for k in keys] == ranked[:5]


@pytest.mark.parametrize("case", range(4))
def test_easy_reaches_the_optimum_of_small_models(zv, case, no_leaks):
    rm = RandomModel(zv, *QUBO_CASES[case])
    pos, energies = rm.all_energies(zv)
    best = min(e for e, _ in energies)
    r = zv.EasySolver(rm.expr).search()
    assert r.energy == best
    assert rm.energy(dict(zip(pos, rm.read(r, pos)))) == best
    assert r.eval(rm.expr) == best


def test_easy_reaches_the_optimum_of_a_small_hubo(zv, no_leaks):
    if not unbounded(zv):
        pytest.skip("terms above degree 2 need an unbounded build")
    rm = RandomModel(zv, *HUBO_CASES[0])
    pos, energies = rm.all_energies(zv)
    r = zv.EasySolver(rm.expr).search()
    assert r.energy == min(e for e, _ in energies)


@pytest.mark.parametrize("solver", SOLVERS)
def test_native_integer_optimum(zv, solver, no_leaks):
    x, y = fresh(zv), fresh(zv)
    iv = fresh_int(zv, -2, 4)
    e = (iv - 3) * (iv - 3) + (iv * x) * 2 - 5 * x + 3 * x * y - 2 * y
    best = min((n - 3) ** 2 + 2 * n * bx - 5 * bx + 3 * bx * by - 2 * by
               for n in range(-2, 5) for bx in (0, 1) for by in (0, 1))
    s = getattr(zv, solver)(e)
    r = s.search(best_energy_sols=1) if solver == "ExhaustiveSolver" else s.search()
    assert r.energy == best
    n, bx, by = r[iv], r[x], r[y]
    assert -2 <= n <= 4
    assert (n - 3) ** 2 + 2 * n * bx - 5 * bx + 3 * bx * by - 2 * by == best


# ------------------------------------------------------------- construction

@pytest.mark.parametrize("solver", SOLVERS)
def test_no_variables(zv, solver, no_leaks):
    cls = getattr(zv, solver)
    with pytest.raises(RuntimeError) as err:
        cls(zv.Expr(5))
    assert str(err.value) == f"{solver}: expression has no variables"
    m = zv.Model(zv.Expr(5))
    with pytest.raises(RuntimeError) as err:
        cls(m)
    assert str(err.value) == f"{solver}: expression has no variables"
    # The model was taken before it was checked, so it is empty now.
    with pytest.raises(RuntimeError, match="the model is empty"):
        m.var_count


@pytest.mark.parametrize("solver", SOLVERS)
def test_construction_forms(zv, solver, no_leaks):
    cls = getattr(zv, solver)
    x, y = fresh(zv), fresh(zv)
    e = 2 * x - y
    assert cls(e).var_count() == 2
    assert zv.Model(e).var_count == 2  # building from the Expr changes nothing
    assert cls(x).var_count() == 1  # implicit conversion to Expr
    iv = fresh_int(zv, 0, 3)
    only_int = cls(iv - 1)  # native integer variables alone are enough
    assert only_int.var_count() == 0
    with pytest.raises(TypeError):
        cls(3)


@pytest.mark.parametrize("solver", SOLVERS)
def test_results_are_independent_of_the_solver(zv, solver, no_leaks):
    x, y = fresh(zv), fresh(zv)
    s = getattr(zv, solver)(x - 2 * y + 1)
    r1 = s.search()
    r2 = s.search()
    assert r1 is not r2
    r1.flip(x)
    assert r2.energy == -1
    del s
    gc.collect()
    assert r1.comp_energy() == r2.energy + 1
    assert isinstance(r1, zv.Sol) and isinstance(r1, zv.SolverSol)



# ---------------------------------------------------------------- SolverSol

def test_solver_sol_accessors(zv, no_leaks):
    v = [fresh(zv) for _ in range(3)]
    e = zv.sum([2 * v[0], -3 * v[1], v[2], 4 * v[0] * v[1]])
    r = zv.ExhaustiveSolver(e).search(topk_sols=4)
    n = r.sols_count()
    assert n == r.size == len(r.sols) >= 2
    first = r.sols
    assert first is not r.sols
    for i in range(n):
        one = r.sol(i)
        assert type(one) is zv.Sol
        assert [one[x] for x in v] == [first[i][x] for x in v]
        assert one.energy == first[i].energy
    with pytest.raises(IndexError, match="^sol index$"):
        r.sol(n)
    with pytest.raises(TypeError):
        r.sol(-1)
    # Copies are independent of the result.
    before = [r.sol(0)[x] for x in v]
    first[0].flip(v[0])
    r.sol(0).flip(v[1])
    assert [r.sol(0)[x] for x in v] == before
    assert [r.sols[0][x] for x in v] == before
    # Every Sol member works on the best solution; setters return the result.
    assert r.flip(v[2]) is r
    assert r.set(v[2], 0) is r
    with pytest.raises(TypeError):
        zv.SolverSol()


@pytest.mark.parametrize("solver", SOLVERS)
def test_info_pairs(zv, solver, no_leaks):
    x, y = fresh(zv), fresh(zv)
    r = getattr(zv, solver)(x + y).search()
    info = r.info
    assert isinstance(info, dict)
    assert all(type(k) is str and type(v) is str for k, v in info.items())
    again = r.info
    assert again is not info and again == info
    info["added"] = "1"
    assert "added" not in r.info


# ------------------------------------------------------ the built-in searches

LOCAL_SEARCHES = ["EasySolver", "Ostra3Solver"]


def wide_range_cases(zv):
    """(bound exponent, expression maker, optimal value of a, optimum):
    ranges at and beyond the 64-bit integers, linear and convex objectives."""
    cases = []
    for b in (62, 63, 99):
        cases.append((b, lambda a: -zv.Expr(a), 2**b, -(2**b)))
        cases.append((b, lambda a: zv.Expr(a), -(2**b), -(2**b)))
    # A vertex inside the range beyond 2^61: its square stays inside the energy of every full build.
    c = 3 * 2**60 + 7
    cases.append((62, lambda a: (a - c) * (a - c), c, 0))
    return cases


@pytest.mark.parametrize("solver", LOCAL_SEARCHES)
@pytest.mark.parametrize("case", range(7))
@pytest.mark.parametrize("limited", [False, True])
def test_wide_integer_ranges_reach_their_optimum(zv, solver, case, limited, no_leaks):
    """Integer moves never wrap, whatever the width of the range, and a search
    without a limit ends (jumps and galloping descents, not steps of one)."""
    b, make, at, opt = wide_range_cases(zv)[case]
    a = fresh_int(zv, -(2**b), 2**b)
    s = getattr(zv, solver)(make(a))
    # With a time limit the target ends the search once the optimum is there.
    r = s.search(seed=1, target_energy=opt, time_limit=60) if limited else s.search(seed=1)
    assert r.energy == opt
    assert r[a] == at


def target_cases(zv):
    """(path, expression, optimum) for every search path of the local searches."""
    x, y, z = fresh(zv), fresh(zv), fresh(zv)
    n = fresh_int(zv, 0, 3)
    cases = [
        ("binary QUBO", 3 * x * y - x - 2 * y + z, -2),
        ("integer", zv.Expr(n) * -1, -3),
        ("integer and binary", 2 * n * x - n - 4 * x + y, -4),
        ("native constraint", -x - y - z + 5 * zv._cons_between(x + y + z, None, 1), -1),
    ]
    if unbounded(zv):
        cases.append(("higher degree", 4 * x * y * z - x - y - z + x * y, -2))
    return cases


@pytest.mark.parametrize("solver", LOCAL_SEARCHES)
@pytest.mark.parametrize("offset", [-1000, -3, -1, -0.5, 0, 0.5, 1, 1000])
def test_target_reason_means_the_target_was_met(zv, solver, offset, no_leaks):
    """One rule for every path: "target_energy" as the stop reason only when
    the energy is at or below the target; a reachable target ends the search."""
    for path, e, opt in target_cases(zv):
        target = opt + offset
        # One round (time limit 0) finds the optimum of these small models.
        r = getattr(zv, solver)(e).search(seed=1, target_energy=target, time_limit=0)
        reason = r.info["stop_reason"]
        if target < opt + 1:
            assert r.energy == opt, (path, target)
        if target >= opt:
            assert reason == "target_energy", (path, target)
        else:
            assert reason != "target_energy", (path, target)
        assert reason != "target_energy" or r.energy <= target, (path, target)


def knapsack_ranges(zv, count, m=60, seed=0):
    """`count` knapsacks, each a declared range over its own m items (wide:
    more members than a narrow constraint has), of distinct weights."""
    rng = random.Random(seed)
    e = zv.expr()
    for _ in range(count):
        xs = [fresh(zv) for _ in range(m)]
        w = rng.sample(range(1, 1000), m)
        e += zv.sum([-rng.randint(1, 1000) * x for x in xs])
        e += 10 * zv._cons_between(zv.sum([wi * x for wi, x in zip(w, xs)]), None, sum(w) // 2)
    return e


def test_pairs_of_wide_constraints_cost_linear_work(zv, no_leaks):
    """A round's work (the pricings and pairs weighed) grows with the number
    of wide constraints as the model does: an uphill move weighs the pairs of
    the constraints the moves since touched, not of every one."""
    evaluated = [int(zv.EasySolver(knapsack_ranges(zv, count)).search(seed=1, thread_count=1, time_limit=0)
                     .info["evaluated"]) for count in (10, 20)]
    assert evaluated[1] < 2.5 * evaluated[0]


def sparse_random_qubo(zv, n, seed):
    rng = random.Random(seed)
    x = [fresh(zv) for _ in range(n)]
    items = [rng.randint(-9, 9) * x[i] * x[j]
             for i in range(n) for j in range(i + 1, n) if rng.random() < 0.3]
    return zv.sum(items + [rng.randint(-9, 9) * v for v in x])


@pytest.mark.parametrize("solver", LOCAL_SEARCHES)
@pytest.mark.parametrize("limit", [1e10, 1e12, 2**64, 1e300, "inf", "Infinity", "1e400"])
def test_time_limit_past_the_clock_is_no_deadline(zv, solver, limit, no_leaks):
    """The steady clock holds about 9.2e9 seconds: a longer limit, and "inf",
    is a deadline that never comes, not one already past, and not the same
    as no limit (which ends after rounds without improvement), so the search
    runs on to its target."""
    e = sparse_random_qubo(zv, 30, 5)
    opt = zv.ExhaustiveSolver(e).search().energy
    r = getattr(zv, solver)(e).search(threads=2, seed=1, time_limit=limit, target_energy=opt)
    assert r.info["stop_reason"] == "target_energy"
    assert r.energy == opt



def grouped_ranges(zv, seed, n=16, group=4):
    """Pair terms to random partners and a declared range 1..2 over each
    group of variables (with an integer in one group's body)."""
    rng = random.Random(seed)
    xs = [fresh(zv) for _ in range(n)]
    k = fresh_int(zv, 0, 2)
    e = zv.expr()
    for i in range(n):
        for _ in range(3):
            j = rng.randrange(n - 1)
            e += rng.randint(-5, 5) * (xs[i] * xs[j + (j >= i)])
    for g in range(0, n, group):
        body = zv.sum(xs[g:g + group]) + (k if g == 0 else 0)
        e += 3 * zv._cons_between(body, 1, 2)
    return e - k


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_declared_ranges_reach_the_exhaustive_optimum(zv, seed, no_leaks):
    """The walk on declared constraints keeps its moves' energy changes as it
    moves: one round reaches the optimum ExhaustiveSolver finds, and every
    returned point has the energy reported for it."""
    e = grouped_ranges(zv, seed)
    opt = zv.ExhaustiveSolver(e).search().energy
    r = zv.EasySolver(e).search(seed=seed, time_limit=0, topk_sols=3)
    assert r.info["method"] == "annealing+tabu"
    assert r.energy == opt
    for sol in [r] + r.sols:
        assert sol(e) == sol.energy


DROPPING_FORMS = {
    "n*x*~x": lambda n, x: n * x * ~x,  # kept apart only where terms may pass degree 2
    "n*x - x*n": lambda n, x: n * x - x * n,
    "n - n": lambda n, x: n - n,
}


@pytest.mark.parametrize("solver", SOLVERS + ["Ostra3Solver"])
@pytest.mark.parametrize("form", DROPPING_FORMS)
@pytest.mark.parametrize("lo, hi, value", [(-3, 5, 0), (2, 9, 2), (-9, -2, -9)])
def test_results_evaluate_the_expression_whose_integer_variable_was_dropped(zv, solver, form, lo, hi, value,
                                                                           no_leaks):
    """Terms that are 0 at every point: simplification drops n from the
    model, and a result still gives it a value (0 within its range, else its
    lower bound), so it evaluates the expression it was made from."""
    if form == "n*x*~x" and not unbounded(zv):
        pytest.skip("x*~x leaves the expression itself in builds of degree 2")
    x = fresh(zv)
    n = fresh_int(zv, lo, hi)
    e = 2 * x - 1 + DROPPING_FORMS[form](n, x)
    r = getattr(zv, solver)(e).search()
    assert r.energy == -1
    assert r(e) == r.energy
    assert r(e + n) == r.energy + value
    # A variable the expression never held still has no value.
    with pytest.raises(IndexError, match="has no value"):
        r(fresh_int(zv, 0, 1))


THREADS_CHILD = textwrap.dedent("""
    import importlib, os, sys
    z = importlib.import_module(sys.argv[1])
    cpus = [int(c) for c in sys.argv[2].split(",")] if sys.argv[2] else None
    if cpus:
        os.sched_setaffinity(0, cpus)
    xs = [z.var("th%d" % i) for i in range(12)]
    e = z.sum([(i % 5 - 2) * xs[i] * xs[(i + 1) % 12] for i in range(12)])
    e = e + 3 * z._cons_between(xs[0] + xs[1], None, 1)  # ExhaustiveSolver: chunks for every thread
    for solver in ("EasySolver", "ExhaustiveSolver", "Ostra3Solver"):
        print(getattr(z, solver)(e).search(time_limit=0).info["thread_count"])
""")


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no CPU affinity on this platform")
def test_default_threads_are_the_cpus_the_process_may_run_on(zv):
    """Without `threads` a search runs one thread per CPU of the process's
    CPU set (a container, a CI runner, taskset), not one per core of the
    machine."""
    cpus = sorted(os.sched_getaffinity(0))
    env = dict(os.environ, ZOLVO_TEST_DIST=str(DIST), PYTHONPATH=str(DIST))
    for pinned in ([], cpus[:1], cpus[:2]):
        out = subprocess.run([sys.executable, "-c", THREADS_CHILD, zv.__name__, ",".join(map(str, pinned))],
                             env=env, capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr
        assert out.stdout.split() == [str(len(pinned or cpus))] * 3
