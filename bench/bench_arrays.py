"""Array modelling: the assignment model built from whole-array operations,
against PyQUBO's Array, and the memory per term of array storage against the
scalar engine.

    .venv/bin/python bench/bench_arrays.py [--quick] [build ...]

Model, for n = 100 and n = 200 (n*n variables, about n**3 terms):
    x = var("x", n, n); every row sum and every column sum equal to 1 as
    array comparisons; the penalties summed into one expression and compiled
    into a Model.
PyQUBO builds the same model from its Array (row and column sums squared
after subtracting 1) and compiles it to a QUBO; it runs in bench/.venv-ref
(pip install pyqubo) as a worker process, and both sides are checked to
agree on the energy of random assignments.

Construction: `array(list)` and `concat(list)` of n scalar expressions, for
n = 10**5 and 2n, each in a fresh process; the time at n and its growth from
n to 2n (about 2 when the result is built in one pass).

Memory: the resident-set growth of holding the 2n row and column
comparisons, once as one expression array and once as 2n scalar expressions
built by Python loops, each in a fresh process, divided by the number of
terms they hold.
"""
import argparse
import gc
import importlib
import json
import os
import random
import subprocess
import sys
import time

from bench_support import DIST, run_in_ref_venv

ASSIGNMENTS = 3
GOALS_S = {100: 0.15, 200: 1.5}
CONSTRUCTION_N = 100_000
CONSTRUCTION_GOAL_S = 0.1
CONSTRUCTION_GROWTH_GOAL = 2.6  # n -> 2n; a linear build doubles, a quadratic one quadruples


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def random_assignments(n, seed):
    rng = random.Random(seed)
    return [[[rng.randint(0, 1) for _ in range(n)] for _ in range(n)] for _ in range(ASSIGNMENTS)]


def expected_energy(a):
    """Row and column violations squared: the model's energy."""
    n = len(a)
    rows = sum((sum(a[i]) - 1) ** 2 for i in range(n))
    cols = sum((sum(a[i][j] for i in range(n)) - 1) ** 2 for j in range(n))
    return rows + cols


# ---------------------------------------------------------------- our side

def constraints(zv, x):
    """Row and column comparisons as two expression arrays."""
    return zv.vector_sum(x, 1) == 1, zv.vector_sum(x, 0) == 1


def run_ours(tag, n, repeat):
    zv = importlib.import_module("_nb_" + tag)
    best, model, x = None, None, None
    for r in range(repeat):
        model = x = None
        gc.collect()
        start = time.perf_counter()
        x = zv.var(f"x{n}_{r}_", n, n)
        rows, cols = constraints(zv, x)
        h = zv.sum(rows) + zv.sum(cols)
        model = zv.Model(h)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    terms = model.term_count(1) + model.term_count(2)
    sol = zv.Sol(h)
    energies = []
    for a in random_assignments(n, n):
        for i in range(n):
            for j in range(n):
                sol.set(x[i, j], a[i][j])
        energies.append(h(sol))
    return {"seconds": best, "terms": terms, "energies": energies}


def memory_probe(tag, n, mode):
    """Bytes per term of the 2n comparisons (run in a fresh process)."""
    zv = importlib.import_module("_nb_" + tag)
    x = zv.var("m", n, n)
    cells = [[x[i, j] for j in range(n)] for i in range(n)]
    gc.collect()
    before = rss_bytes()
    if mode == "array":
        held = constraints(zv, x)
        terms = sum(held[k]._get_element(i).term_count() for k in (0, 1) for i in range(n))
    else:
        held = []
        for line in [cells[i] for i in range(n)] + [[cells[i][j] for i in range(n)] for j in range(n)]:
            s = zv.expr()
            for v in line:
                s += v
            held.append(s == 1)
        terms = sum(c.term_count() for c in held)
    grown = rss_bytes() - before
    return {"bytes_per_term": grown / terms, "terms": terms}


def construction_probe(tag, n, form):
    """Seconds of array() or concat() of n scalar expressions (fresh process)."""
    zv = importlib.import_module("_nb_" + tag)
    x = zv.var("c", n)
    items = [x[i] * 2 + i for i in range(n)]
    gc.collect()
    start = time.perf_counter()
    r = (zv.array if form == "build-array" else zv.concat)(items)
    elapsed = time.perf_counter() - start
    assert r.shape == (n,) and str(r._get_element(n - 1)) == str(items[-1])
    return {"seconds": elapsed}


def probe_in_subprocess(tag, n, mode):
    done = subprocess.run([sys.executable, __file__, "--probe", tag, str(n), mode], check=True,
                          capture_output=True, text=True, env={**os.environ, "PYTHONPATH": str(DIST)})
    return json.loads(done.stdout)


# ------------------------------------------------------ reference (worker)

def run_pyqubo(n, repeat):
    import pyqubo

    best, qubo, offset = None, None, 0.0
    for _ in range(repeat):
        qubo = None
        start = time.perf_counter()
        x = pyqubo.Array.create("x", shape=(n, n), vartype="BINARY")
        h = sum((sum(x[i, j] for j in range(n)) - 1) ** 2 for i in range(n))
        h += sum((sum(x[i, j] for i in range(n)) - 1) ** 2 for j in range(n))
        qubo, offset = h.compile().to_qubo()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    energies = []
    for a in random_assignments(n, n):
        value = lambda name: a[int(name[2:name.index("]")])][int(name[name.rindex("[") + 1:-1])]
        e = offset + sum(c * value(u) * value(v) for (u, v), c in qubo.items())
        energies.append(int(round(e)))
    terms = sum(1 for c in qubo.values() if c != 0)
    return {"seconds": best, "terms": terms, "energies": energies}


def reference(n, repeat):
    return run_in_ref_venv(__file__, ["--worker", str(n), "--repeat", str(repeat)], ("pyqubo",))


# --------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["int64_wide_any", "bigint_deg2"])
    parser.add_argument("--quick", action="store_true", help="n = 100 only, one run each")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--probe", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    repeat = 1 if args.quick else args.repeat
    if args.worker:
        json.dump(run_pyqubo(args.worker, 1), sys.stdout)
        return 0
    if args.probe:
        tag, n, mode = args.probe
        probe = construction_probe if mode.startswith("build-") else memory_probe
        json.dump(probe(tag, int(n), mode), sys.stdout)
        return 0

    sys.path.insert(0, str(DIST))
    ok = True
    print(f"{'n':>4}  {'library':<22}{'seconds':>9}{'goal':>7}{'pyqubo/ours':>13}{'terms':>10}  energies")
    for n in (100,) if args.quick else (100, 200):
        expected = [expected_energy(a) for a in random_assignments(n, n)]
        ref = reference(n, repeat)
        for tag in args.builds:
            r = run_ours(tag, n, repeat)
            same = r["energies"] == expected
            ok &= same and r["seconds"] <= GOALS_S[n]
            print(f"{n:>4}  {'zolvo ' + tag:<22}{r['seconds']:9.3f}{GOALS_S[n]:7.2f}"
                  f"{ref['seconds'] / r['seconds']:12.1f}x{r['terms']:10d}  {'same' if same else r['energies']}")
        ok &= ref["energies"] == expected
        print(f"{n:>4}  {'pyqubo Array':<22}{ref['seconds']:9.3f}{'':>7}{'':>13}{ref['terms']:10d}  "
              f"{'same' if ref['energies'] == expected else ref['energies']}")
    print()
    n = 100
    for tag in args.builds:
        arr = probe_in_subprocess(tag, n, "array")
        scal = probe_in_subprocess(tag, n, "scalar")
        ratio = arr["bytes_per_term"] / scal["bytes_per_term"]
        ok &= ratio <= 1.5
        print(f"memory n={n} {tag:<16} array {arr['bytes_per_term']:6.1f} B/term, scalar "
              f"{scal['bytes_per_term']:6.1f} B/term ({arr['terms']} terms): ratio {ratio:.2f} (goal <= 1.5)")
    print()
    n = CONSTRUCTION_N
    for tag in args.builds:
        for form in ("array", "concat"):
            t1 = min(probe_in_subprocess(tag, n, "build-" + form)["seconds"] for _ in range(repeat))
            t2 = min(probe_in_subprocess(tag, 2 * n, "build-" + form)["seconds"] for _ in range(repeat))
            ok &= t1 <= CONSTRUCTION_GOAL_S and t2 / t1 <= CONSTRUCTION_GROWTH_GOAL
            print(f"{form + '(list)':<13} of {n} scalars {tag:<16}{t1:8.3f} s (goal < {CONSTRUCTION_GOAL_S}), "
                  f"2n {t2:7.3f} s: growth n->2n {t2 / t1:4.2f} (goal <= {CONSTRUCTION_GROWTH_GOAL})")
    print("all goals met" if ok else "SOME GOAL MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
