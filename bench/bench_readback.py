"""Reading a constraint set back under a solution: what each reader costs
per item as the set grows from n to 4n (a reader that stays linear keeps
its time per item).

    .venv/bin/python bench/bench_readback.py [--sizes a,b,...] [build ...]

The set is a sum of n declared ranges, each over three of 3n variables
with bounds that half of the assignments miss, and n/4 comparisons joined
to it (they stay items of the set).  Rows, each the best of several calls:
  energy      Sol.comp_energy() of the compiled set
  eval        s(c), what the set adds to the energy under s
  feasible    c.is_feasible(s)
  count       c.violation_count(s)
  violations  c.violations(s), one dict an item
ZOLVO_BENCH_DIST picks the modules (default: build/dist), so two builds
of the tree can be set side by side.
"""
import argparse
import importlib
import sys
import time

from bench_support import DIST

SIZES = (5_000, 10_000, 20_000)
CALLS = 5
ROWS = ("energy", "eval", "feasible", "count", "violations")


def constraint_set(zv, n):
    x = zv.var("rb", 3 * n)
    parts = [(i % 5 + 1) * zv._cons_between(x[3 * i] + 2 * x[3 * i + 1] + x[3 * i + 2], 1, 2)
             for i in range(n)]
    parts += [(x[3 * i] + x[3 * i + 1] == 1) for i in range(0, n, 4)]
    c = zv.sum(parts)
    s = zv.Sol(zv.Model(c))
    s.set({x[i]: int((i * 7) % 3 == 0) for i in range(3 * n)})
    return c, s


def best_of(call):
    best = float("inf")
    for _ in range(CALLS):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def measure(zv, n):
    c, s = constraint_set(zv, n)
    calls = {
        "energy": s.comp_energy,
        "eval": lambda: s(c),
        "feasible": lambda: c.is_feasible(s),
        "count": lambda: c.violation_count(s),
        "violations": lambda: c.violations(s),
    }
    return {row: best_of(calls[row]) for row in ROWS}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("builds", nargs="*", default=["int64_wide_any", "bigint_deg2"])
    args = parser.parse_args()
    sizes = [int(v) for v in args.sizes.split(",")]
    sys.path.insert(0, str(DIST))
    for build in args.builds:
        zv = importlib.import_module("_nb_" + build)
        results = {n: measure(zv, n) for n in sizes}
        print(f"{build}: ns per item (growth of the total from {sizes[0]} to {sizes[-1]} items)")
        for row in ROWS:
            per_item = "  ".join(f"{results[n][row] / n * 1e9:9.0f}" for n in sizes)
            growth = results[sizes[-1]][row] / results[sizes[0]][row]
            print(f"  {row:11s} {per_item}   x{growth:.2f}")


if __name__ == "__main__":
    main()
