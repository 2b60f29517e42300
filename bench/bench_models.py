"""Building QUBO models with scalar Python loops, against PyQUBO and dimod.

    .venv/bin/python bench/bench_models.py [--quick] [build ...]

Models (fixed seeds):
  - number partitioning over 1,000 variables: (sum a_i x_i)**2;
  - TSP with n = 10, 20, 30 cities (n*n variables): each city in one slot and
    each slot holding one city, as squared one-hot sums with a weight, plus
    the tour length as products of neighbouring slots.
Every model is written the same way for all three libraries: a Python loop
that adds one product at a time.  For each build (default: bigint_deg2
int64_wide_any) the script prints the best of several runs for building the
expression and for compiling it (our Model / PyQUBO's compile and to_qubo;
a dimod model is complete once built), the ratios of the reference times to
ours, and checks that all three agree on the number of nonzero terms and on
the energy of random assignments.

PyQUBO and dimod run in a venv of their own, bench/.venv-ref, created on the
first run (pip install pyqubo dimod); the script runs itself there as a
worker and reads its results as JSON.
"""
import argparse
import importlib
import json
import random
import sys
import time

# ensure_ref_venv is imported from here by the tour benchmarks.
from bench_support import DIST, ensure_ref_venv, run_in_ref_venv  # noqa: F401

ASSIGNMENTS = 5


# ----------------------------------------------------------------- problems


def problems(quick):
    out = [("partition-1000", "partition", {"n": 1000, "seed": 1})]
    for n in (10, 20) if quick else (10, 20, 30):
        out.append((f"tsp-{n}", "tsp", {"n": n, "seed": n}))
    return out


def partition_data(n, seed):
    rng = random.Random(seed)
    return [rng.randint(1, 10_000) for _ in range(n)]


def tsp_data(n, seed):
    rng = random.Random(seed)
    d = [[0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            d[i][j] = d[j][i] = rng.randint(1, 100)
    weight = 100 * n  # the one-hot penalty outweighs any tour
    return d, weight


def names(kind, p):
    n = p["n"]
    if kind == "partition":
        return [f"x{i}" for i in range(n)]
    return [f"x{c}_{t}" for c in range(n) for t in range(n)]


def random_assignments(kind, p):
    rng = random.Random(1000 + p["seed"])
    keys = names(kind, p)
    return [{k: rng.randint(0, 1) for k in keys} for _ in range(ASSIGNMENTS)]


def build_model(kind, p, var, zero, product):
    """The model written once for every library: var(name) makes a binary
    variable, zero() an empty sum, product(a, b) the product of two
    variables.  Returns the model and the variables by name."""
    n = p["n"]
    if kind == "partition":
        a = partition_data(n, p["seed"])
        xs = {f"x{i}": var(f"x{i}") for i in range(n)}
        s = zero()
        for i in range(n):
            s += a[i] * xs[f"x{i}"]
        return s * s, xs
    d, weight = tsp_data(n, p["seed"])
    x = [[var(f"x{c}_{t}") for t in range(n)] for c in range(n)]
    h = zero()
    for c in range(n):  # each city in exactly one slot
        s = zero()
        for t in range(n):
            s += x[c][t]
        h += weight * ((s - 1) * (s - 1))
    for t in range(n):  # each slot holds exactly one city
        s = zero()
        for c in range(n):
            s += x[c][t]
        h += weight * ((s - 1) * (s - 1))
    for c1 in range(n):
        for c2 in range(n):
            if c1 != c2:
                for t in range(n):
                    h += d[c1][c2] * product(x[c1][t], x[c2][(t + 1) % n])
    return h, {f"x{c}_{t}": x[c][t] for c in range(n) for t in range(n)}


def best_of(repeat, fn):
    best, result = None, None
    for _ in range(repeat):
        result = None
        start = time.perf_counter()
        result = fn()
        elapsed = (time.perf_counter() - start) * 1e3
        best = elapsed if best is None else min(best, elapsed)
    return best, result


# ---------------------------------------------------------------- our side


def run_ours(tag, kind, p, assignments, repeat):
    zv = importlib.import_module("_nb_" + tag)
    runs = iter(range(10**9))

    def build():
        prefix = f"r{next(runs)}_"  # every run makes variables of its own
        return build_model(kind, p, lambda s: zv.var(prefix + s), zv.expr, lambda a, b: a * b)

    build_ms, (h, xs) = best_of(repeat, build)
    compile_ms, model = best_of(repeat, lambda: zv.Model(h))
    binary = h.simplify_as_binary()
    terms = binary.term_count(1) + binary.term_count(2)
    sol = zv.Sol(binary)
    energies = []
    for a in assignments:
        for name, v in xs.items():
            sol.set(v, a[name])
        energies.append(h(sol))
    return {"build": build_ms, "compile": compile_ms, "terms": terms, "energies": energies,
            "model_terms": model.term_count(1) + model.term_count(2)}


# ------------------------------------------------------ reference (worker)


def run_pyqubo(kind, p, assignments, repeat):
    import pyqubo

    build_ms, (h, _) = best_of(
        repeat, lambda: build_model(kind, p, pyqubo.Binary, lambda: 0, lambda a, b: a * b))

    def compile_():
        return h.compile().to_qubo()

    compile_ms, (qubo, offset) = best_of(repeat, compile_)
    terms = sum(1 for c in qubo.values() if c != 0)
    energies = []
    for a in assignments:
        e = offset + sum(c * a[u] * a[v] for (u, v), c in qubo.items())
        energies.append(int(round(e)))
    return {"build": build_ms, "compile": compile_ms, "terms": terms, "energies": energies}


def run_dimod(kind, p, assignments, repeat):
    import dimod

    def zero():
        return dimod.BinaryQuadraticModel("BINARY")

    build_ms, (bqm, _) = best_of(
        repeat, lambda: build_model(kind, p, dimod.Binary, zero, lambda a, b: a * b))
    terms = sum(1 for c in bqm.linear.values() if c != 0) + sum(
        1 for c in bqm.quadratic.values() if c != 0)
    energies = [int(round(bqm.energy(a))) for a in assignments]
    return {"build": build_ms, "compile": 0.0, "terms": terms, "energies": energies}


def worker(quick, repeat):
    out = {}
    for label, kind, p in problems(quick):
        assignments = random_assignments(kind, p)
        out[label] = {"pyqubo": run_pyqubo(kind, p, assignments, repeat),
                      "dimod": run_dimod(kind, p, assignments, repeat)}
    json.dump(out, sys.stdout)


def reference_results(quick, repeat):
    return run_in_ref_venv(__file__, ["--worker", "--repeat", str(repeat)] + (["--quick"] if quick else []))


# --------------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["bigint_deg2", "int64_wide_any"])
    parser.add_argument("--quick", action="store_true", help="TSP up to 20 cities, one run each")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    repeat = 1 if args.quick else args.repeat
    if args.worker:
        worker(args.quick, repeat)
        return 0

    sys.path.insert(0, str(DIST))
    ref = reference_results(args.quick, repeat)
    ok = True
    print(f"{'model':<16}{'library':<22}{'build ms':>11}{'compile ms':>12}{'total ms':>11}"
          f"{'ref/ours':>10}{'terms':>9}  energies")
    for label, kind, p in problems(args.quick):
        assignments = random_assignments(kind, p)
        rows = {f"zolvo {tag}": run_ours(tag, kind, p, assignments, repeat) for tag in args.builds}
        rows.update({lib: ref[label][lib] for lib in ("pyqubo", "dimod")})
        expected = ref[label]["pyqubo"]
        ours_total = min(r["build"] + r["compile"] for n, r in rows.items() if n.startswith("zolvo"))
        for name, r in rows.items():
            total = r["build"] + r["compile"]
            same_terms = r["terms"] == expected["terms"]
            same_energy = r["energies"] == expected["energies"]
            ok &= same_terms and same_energy
            ratio = "" if name.startswith("zolvo") else f"{total / ours_total:9.1f}x"
            print(f"{label:<16}{name:<22}{r['build']:11.1f}{r['compile']:12.1f}{total:11.1f}"
                  f"{ratio:>10}{r['terms']:9d}  {'same' if same_energy else r['energies']}"
                  f"{'' if same_terms else '  (term count differs)'}")
    print("all libraries agree" if ok else "MISMATCH between the libraries")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
