"""A 100-city tour objective written with expression-array operators, against
the same model in PyQUBO.

    .venv/bin/python bench/bench_tour.py [--cities N] [--repeat R] [build ...]

The model is the TSP of bench_models.py (same distances, same one-hot weight):
x[t][c] says that city c is visited at position t.  Our side loops over the
tour positions only: for position t the row of the next position is tiled
into an n x n array (from the variables turned into expressions once), weighted by the distance matrix, summed along the rows
(so element c is the distance-weighted sum of the next cities) and multiplied
by the row of position t; the one-hot penalties are squared row and column
sums.  The whole is compiled into a Model.  PyQUBO builds the same model the
way bench_models.py does (one product at a time) in bench/.venv-ref.  Both
sides must agree on the number of terms and on the energy of random
assignments.
"""
import argparse
import importlib
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from bench_models import best_of, build_model, random_assignments, tsp_data  # noqa: E402
from bench_support import DIST, run_in_ref_venv  # noqa: E402



def tour_objective(zv, n, d, weight, name):
    """The objective over x[t][c] and its variables, with array operators."""
    x = zv.var(name, n, n)
    rows = zv.expr(n, n) + x  # the variables as expressions, once
    distances = zv.array(d)
    h = zv.expr()
    for t in range(n):
        following = zv.array([rows[(t + 1) % n]] * n)  # following[c][c2] = x[t+1][c2]
        weighted = zv.vector_sum(following * distances, 1)  # sum over c2 of d[c][c2] x[t+1][c2]
        h += zv.sum(weighted * x[t])
    positions = zv.vector_sum(x, 1) - 1  # each position holds one city
    cities = zv.vector_sum(x, 0) - 1  # each city has one position
    h += weight * (zv.sum(zv.sqr(positions)) + zv.sum(zv.sqr(cities)))
    return h, x


def run_ours(tag, n, seed, assignments, repeat):
    zv = importlib.import_module("_nb_" + tag)
    d, weight = tsp_data(n, seed)
    runs = iter(range(10**9))

    def build():
        h, x = tour_objective(zv, n, d, weight, f"tour{next(runs)}_x")
        return h, zv.Model(h), x

    total_ms, (h, model, x) = best_of(repeat, build)
    sol = zv.Sol(h)
    energies = []
    for a in assignments:
        for t in range(n):
            row = x[t]
            for c in range(n):
                sol.set(row[c], a[f"x{c}_{t}"])
        energies.append(h(sol))
    return {"total": total_ms, "terms": model.term_count(1) + model.term_count(2), "energies": energies}


def run_pyqubo(n, seed, assignments, repeat):
    import pyqubo

    p = {"n": n, "seed": seed}

    def build():
        h, _ = build_model("tsp", p, pyqubo.Binary, lambda: 0, lambda a, b: a * b)
        return h.compile().to_qubo()

    total_ms, (qubo, offset) = best_of(repeat, build)
    energies = [int(round(offset + sum(c * a[u] * a[v] for (u, v), c in qubo.items()))) for a in assignments]
    return {"total": total_ms, "terms": sum(1 for c in qubo.values() if c != 0), "energies": energies}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["int64_wide_any", "bigint_deg2"])
    parser.add_argument("--cities", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    n, seed = args.cities, args.cities
    assignments = random_assignments("tsp", {"n": n, "seed": seed})
    if args.worker:
        json.dump(run_pyqubo(n, seed, assignments, 1), sys.stdout)
        return 0

    sys.path.insert(0, str(DIST))
    rows = {f"zolvo {tag}": run_ours(tag, n, seed, assignments, args.repeat) for tag in args.builds}
    rows["pyqubo"] = run_in_ref_venv(__file__, ["--worker", "--cities", str(n)])
    expected = rows["pyqubo"]
    ours = min(r["total"] for name, r in rows.items() if name.startswith("zolvo"))
    ok = True
    print(f"tour objective, {n} cities: build with array operators and compile into a Model")
    print(f"{'library':<22}{'total ms':>11}{'ref/ours':>10}{'terms':>10}  energies")
    for name, r in rows.items():
        same = r["terms"] == expected["terms"] and r["energies"] == expected["energies"]
        ok &= same
        ratio = "" if name.startswith("zolvo") else f"{r['total'] / ours:9.1f}x"
        print(f"{name:<22}{r['total']:11.1f}{ratio:>10}{r['terms']:10d}  {'same' if same else r['energies']}")
    print("both libraries agree" if ok else "MISMATCH between the libraries")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
