"""Fingerprint of EasySolver runs without a time limit: energy, rounds,
evaluated moves, stop reason and a hash of the returned points, for models
covering the QUBO walk (bucketed and scanned deltas), the higher-degree walk
and the generic walk (integer variables, native constraints; 64-bit, 128-bit
and exact arithmetic).  A fixed seed and thread count give a fixed line, so a
change that must keep the searches' results (a refactoring that keeps the
order of the random draws) diffs this output before and after:

    PYTHONPATH=build/dist .venv/bin/python bench/search_fingerprint.py > before.txt
    ... change, rebuild ...
    PYTHONPATH=build/dist .venv/bin/python bench/search_fingerprint.py | diff before.txt -

Needs the bench data of bench_solvers.py (G11, bqp250_1).
"""
import hashlib
import importlib
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_labs as bl
import bench_solvers as bs


def point_hash(r):
    """A hash of the best point and the listed ones (their text holds every value)."""
    h = hashlib.sha1()
    for s in [r] + [r.sols[k] for k in range(len(r.sols))]:
        h.update(repr(s).encode())
    return h.hexdigest()[:12]


def models(z, build):
    out = []
    # QUBO: Max-Cut torus (bucketed deltas), OR-Library dense (scanned deltas)
    for name in ("G11", "bqp250_1"):
        n, q, _ = bs.load(name)
        out.append((name, bs.build(z, n, q, name), False))
    # A QUBO with large weights (deltas too wide for buckets)
    rnd = random.Random(5)
    n = 120
    xs = [z.var(f"dq_{i}") for i in range(n)]
    e = z.expr()
    for i in range(n):
        for j in range(i, n):
            if rnd.random() < 0.5:
                e += rnd.randint(-10**6, 10**6) * (xs[i] if i == j else xs[i] * xs[j])
    out.append(("qubo_wide", e, False))
    # Higher degree (the walk of tabu_hubo.hpp; not in a degree-2 build)
    if build != "bigint_deg2":
        for nn in (20, 30):
            e = bl.labs(z, nn, tag=f"fp{nn}")
            out.append((f"labs{nn}", e, False))
        e = bl.cubic(z, 18, 3)
        out.append(("cubic18", e, False))
    # The generic walk: native constraints, integer variables, and in the base
    # build 128-bit and exact arithmetic
    e, _ = bl.knapsack_native(z, 60, 1)
    out.append(("knap_native", e, False))
    if build == "bigint_deg2":
        for tag, k in (("i128", 17), ("big", 37)):
            e, _ = bl.knapsack_native(z, 30, k)
            out.append((f"knap_{tag}", e * (10**k), False))
    e = bl.with_integer(z, 40, 2)
    out.append(("knap_slack", e, True))
    e = bl.assignment(z, 12, 3, 4)
    out.append(("assign", e, True))
    e = bl.integer_lsq(z, 6, 8, 7)
    out.append(("int_lsq", e, True))
    return out


def main():
    builds = sys.argv[1:] or ["int64_wide_any", "bigint_deg2"]
    for build in builds:
        z = importlib.import_module("_nb_" + build)
        for name, e, ints in models(z, build):
            s = z.EasySolver(e)
            runs = [dict(seed=1, thread_count=1), dict(seed=2, thread_count=2),
                    dict(seed=3, thread_count=3, topk_sols=4)]
            if ints:  # native integer models run on one thread
                runs = [dict(seed=1), dict(seed=2), dict(seed=3, topk_sols=4)]
            if name in ("labs20", "G11", "knap_native"):
                runs.append(dict(seed=4, thread_count=1, target_energy={"labs20": 26, "G11": -564}.get(name, -2220)))
            for kw in runs:
                r = s.search(**kw)
                i = r.info
                print(f"{build:15} {name:12} {str(kw):60} E={r.energy} rounds={i['rounds']} "
                      f"eval={i['evaluated']} stop={i['stop_reason']} nsol={len(r.sols)} h={point_hash(r)}",
                      flush=True)


main()
