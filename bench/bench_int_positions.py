"""Integers read where other kinds may stand too: the time per integer of
a symbolic array's items and of a binary variable's value in Sol.set, by
build.

    .venv/bin/python bench/bench_int_positions.py [build ...]

Builds: bigint_deg2 and int64_wide_any by default.  With N = 10,000:
    array items:   zv.array([x, 1, 2, ..., N])     (N integer items)
    concat items:  zv.concat([x, 1, 2, ..., N])
    set, dict:     s.set({x_i: i % 2 for N variables})
    set, pairs:    s.set(x_i, i % 2) for N variables
Each figure is the best of several runs, in nanoseconds per integer.  Set
ZOLVO_BENCH_DIST to time another build folder (the one before a change).
"""
import importlib

from bench_support import best_seconds, run_per_build

N = 10_000


def best_ns_per_item(fn, budget_s=1.0, at_most=50):
    """The best time of fn() over repeated runs, in nanoseconds per item."""
    return best_seconds(fn, budget_s, at_most) * 1e9 / N


def run(tag):
    zv = importlib.import_module("_nb_" + tag)
    x = zv.var(f"bench_pos_x_{tag}")
    xs = zv.var(f"bench_pos_v_{tag}", N)
    items = [x] + list(range(1, N + 1))
    sol = zv.Sol(zv.Model(zv.sum(xs) + 0))
    entries = {xs[i]: i % 2 for i in range(N)}
    variables = [xs[i] for i in range(N)]

    def set_pairs():
        for i, v in enumerate(variables):
            sol.set(v, i % 2)

    rows = {
        "array items": lambda: zv.array(items),
        "concat items": lambda: zv.concat(items),
        "set, dict": lambda: sol.set(entries),
        "set, pairs": set_pairs,
    }
    print(f"{tag}: nanoseconds per integer (best of runs)")
    for name, fn in rows.items():
        print(f"  {name:<14} {best_ns_per_item(fn):10.1f}")


def main():
    run_per_build(run, ["bigint_deg2", "int64_wide_any"])


if __name__ == "__main__":
    main()
