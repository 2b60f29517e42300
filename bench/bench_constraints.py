"""Constraint building and transformation timings, and EasySolver on
declared constraints against their penalty form.

    PYTHONPATH=build/dist .venv/bin/python bench/bench_constraints.py [build ...]
        [--part all|build|search|wide|knapsacks|allowed|intrange] [--sizes 1000,2000,5000] [--limit 1.0]
        [--wide-sizes 1000,2000,4000,8000]

--part build: for each build (default: bigint_deg2 int64_wide_any) it times,
on 1,000 binary variables with coefficients 1..1000 (fixed seed):
  - the inequality sum a_i x_i <= b as a comparison (its penalty with slack
    variables) and as a declared constraint expanded to its penalty form;
  - the range lo <= sum a_i x_i <= hi, chained and through _between;
  - the allowed-value set sum a_i x_i in {v_1, ..., v_8}, declared and
    expanded;
  - binarize of the sum of 1,000 integer variables of range 0..100.
Each line gives the best and the median of several runs in milliseconds and
the term count of the result.

--part search (on the first build given, default int64_wide_any): n binary
variables, each with 20 pair terms of coefficients -10..10 to random
partners, and per group of 10 variables a declared range 2 <= sum <= 4 of
weight 5; the same model after expand_cons (its penalty form, a QUBO with
slack variables).  For each n: one round of EasySolver (time_limit=0, two
threads; the best of three runs, wall time), native against penalty form,
their ratio and the native round's growth from the size before; then the
energies both reach at an equal time limit (median of seeds 1..3) and the
native form's gap to the penalty form's in percent (negative: better).

--part wide (on the first build given, default int64_wide_any): a linear
cost (coefficients -100..100) and one cardinality constraint over all n
variables, 7 * _cons_between(sum(x), n // 4, n // 4).  For each n: one
round (time_limit=0, two threads, wall time) of the native form (the best
of seven runs: a shared machine's load makes single runs of a few
hundredths of a second uneven) and of its penalty form (expand_cons, n^2/2
terms; up to 4,000 variables; the best of three), the native round's
growth from the size before and its
`evaluated` count; then the default search (no limit, two threads, seed 1):
its time, and its energy against the optimum (found by a sort).

--part knapsacks (on the first build given, default int64_wide_any): K
separate knapsacks of m items each (weights distinct in 1..999, values
1..1000, random.Random(0)), each a declared range sum w_i x_i <= sum(w) // 2
of weight 10 over its own m binaries: 62 x 48 (narrow: 48 members), then
50, 100, 200 x 60 (wide).  For each K x m: one round (time_limit=0, one
thread, seed 1; the best of three runs) with its `evaluated` count and its
ratio to the 62 x 48 round of the same run, and the default search (no
limit, one thread, seed 1) with its ratio to 62 x 48's; then for 50 x 60
the median energy of seeds 1..3 at 2 s on one thread against the exact
optimum of the model searched (a dynamic programme over each knapsack's
weights; a load past the capacity costs 10 times its excess squared).

--part allowed (on the first build given, default int64_wide_any): K
sets of m items as in --part knapsacks (random.Random(1)), each with an
integer y of range 0..10 worth 30 a unit: the objective -sum v_i x_i - 30 y
and 10 * _cons_equal(sum w_i x_i + 50 y, A) for A eight values drawn from
sum(w) // 4 .. sum(w) // 2, so the integer moves the body of a wide
constraint whose members are grouped.  For 50 x 60 and 100 x 60: one round
(time_limit=0, one thread, seed 1; the best of three runs) with its
`evaluated` count, and the default search (no limit, one thread, seed 1)
against the exact optimum (the same programme, over the integer's values
too); then for 50 x 60 the median energy of seeds 1..3 at 2 s on one thread.

--part intrange (on the first build given): one declared range over n
integer variables of range 0..10 (a linear cost -50..50 per variable,
3 * _cons_between(sum, 4 n, 6 n)), one round (time_limit=0, one thread, the
best of three runs) for n = 250, 500, 1000, 2000 and the growth from the
size before.
"""
import argparse
import importlib
import pathlib
import random
import statistics
import sys
import time

DIST = pathlib.Path(__file__).resolve().parent.parent / "build" / "dist"
N = 1000
REPEAT = 5


class PendingChain:
    """The upper half of a chained range, as the Python package makes it."""

    _is_pending_chain = True

    def __init__(self, hi):
        self._chain_hi = hi


def timed(fn, repeat=REPEAT):
    times, result = [], None
    for _ in range(repeat):
        result = None
        start = time.perf_counter()
        result = fn()
        times.append((time.perf_counter() - start) * 1e3)
    return min(times), statistics.median(times), result


def report(label, fn, repeat=REPEAT):
    best, median, result = timed(fn, repeat)
    terms = result.term_count() if hasattr(result, "term_count") else "-"
    print(f"  {label:<44} best {best:9.2f} ms   median {median:9.2f} ms   terms {terms}")


def run(tag):
    zv = importlib.import_module("_nb_" + tag)
    rng = random.Random(1)
    xs = [zv.var(f"b{i}") for i in range(N)]
    coeffs = [rng.randint(1, 1000) for _ in range(N)]
    e = zv.sum(a * x for a, x in zip(coeffs, xs))
    total = sum(coeffs)
    b = total // 2
    lo, hi = total // 3, 2 * total // 3
    allowed = sorted(rng.sample(range(total // 4, 3 * total // 4), 8))
    print(f"{tag}: {N} variables, coefficient sum {total}, b = {b}")

    report("build sum a_i x_i", lambda: zv.sum(a * x for a, x in zip(coeffs, xs)))
    report("e <= b (comparison with penalty)", lambda: e <= b)
    report("expand_cons(cons(e <= b))", lambda: zv.expand_cons(zv._cons_between(e, None, b)))
    report("(lo <= e) & (same <= hi)", lambda: (lo <= e) & PendingChain(hi))
    report("_between(e, lo, hi)", lambda: zv._between(e, lo, hi))
    report("expand_cons(cons(lo <= e <= hi))", lambda: zv.expand_cons(zv._cons_between(e, lo, hi)))
    report("cons(e in 8 values)", lambda: zv._cons_equal(e, allowed))
    report("expand_cons(cons(e in 8 values))", lambda: zv.expand_cons(zv._cons_equal(e, allowed)))

    ivs = [zv._int_var(f"n{i}", 0, 100) for i in range(N)]
    s = zv.sum(zv.Expr(iv) for iv in ivs)
    report("binarize(sum of 1000 int vars 0..100)", lambda: zv.binarize(s))


def scaling_model(zv, n, seed=1):
    """n variables, 20 random pair terms each, a declared range per 10."""
    rng = random.Random(seed)
    xs = [zv.var(f"sc{n}_{i}") for i in range(n)]
    e = zv.expr()
    for i in range(n):
        for _ in range(20):
            j = rng.randrange(n - 1)
            e += rng.randint(-10, 10) * (xs[i] * xs[j + (j >= i)])
    for g in range(0, n, 10):
        e += 5 * zv._cons_between(zv.sum(xs[g:g + 10]), 2, 4)
    return e


def round_time(solver, repeat=3):
    best, energy = None, None
    for _ in range(repeat):
        start = time.perf_counter()
        r = solver.search(time_limit=0, thread_count=2, seed=1)
        dt = time.perf_counter() - start
        if best is None or dt < best:
            best, energy = dt, r.energy
    return best, energy


def search_part(tag, sizes, limit):
    zv = importlib.import_module("_nb_" + tag)
    print(f"\n{tag}: EasySolver on declared ranges against their penalty form "
          "(one round: time_limit=0, 2 threads, best of 3)")
    print(f"{'n':>6} {'native (s)':>11} {'penalty (s)':>12} {'ratio':>6} {'growth':>7}"
          f" {'native E':>10} {'penalty E':>10}")
    models, last = {}, None
    for n in sizes:
        native = scaling_model(zv, n)
        penalty = zv.expand_cons(native)
        models[n] = (native, penalty)
        tn, en = round_time(zv.EasySolver(native))
        tp, ep = round_time(zv.EasySolver(penalty))
        growth = f"{tn / last:7.2f}" if last else f"{'-':>7}"
        print(f"{n:6d} {tn:11.3f} {tp:12.3f} {tn / tp:6.1f} {growth} {en:10d} {ep:10d}", flush=True)
        last = tn
    print(f"\nequal time limit {limit:g} s (2 threads, median of seeds 1..3)")
    print(f"{'n':>6} {'native E':>10} {'penalty E':>10} {'gap %':>7}   seeds native / penalty")
    for n in sizes:
        energies = []
        for expr in models[n]:
            solver = zv.EasySolver(expr)
            energies.append([solver.search(time_limit=limit, thread_count=2, seed=seed).energy
                             for seed in (1, 2, 3)])
        en, ep = (statistics.median(es) for es in energies)
        gap = 100.0 * (en - ep) / abs(ep) if ep else 0.0
        print(f"{n:6d} {en:10d} {ep:10d} {gap:7.2f}   {energies[0]} / {energies[1]}", flush=True)


def cardinality_model(zv, n, seed=1):
    """A linear cost and one cardinality range over all n variables, and
    its optimum by a sort: the m lowest costs for the best count m (the
    range's penalty 7 (m - n // 4)^2 allows other counts)."""
    rng = random.Random(seed)
    xs = [zv.var(f"card{n}_{i}") for i in range(n)]
    cost = [rng.randint(-100, 100) for _ in range(n)]
    e = zv.sum(c * x for c, x in zip(cost, xs))
    e += 7 * zv._cons_between(zv.sum(xs), n // 4, n // 4)
    best, run = 7 * (n // 4) ** 2, 0
    for m, c in enumerate(sorted(cost), 1):
        run += c
        best = min(best, run + 7 * (m - n // 4) ** 2)
    return e, best


def wide_part(tag, sizes):
    zv = importlib.import_module("_nb_" + tag)
    print(f"\n{tag}: one cardinality range over all n variables "
          "(one round: time_limit=0, 2 threads, native best of 7, penalty best of 3)")
    print(f"{'n':>6} {'native (s)':>11} {'penalty (s)':>12} {'growth':>7} {'evaluated':>12}"
          f" {'default (s)':>12} {'default E':>10} {'optimum':>9}")
    last = None
    for n in sizes:
        native, opt = cardinality_model(zv, n)
        solver = zv.EasySolver(native)
        tn, _ = round_time(solver, repeat=7)
        evaluated = int(solver.search(time_limit=0, thread_count=2, seed=1).info["evaluated"])
        tp = f"{round_time(zv.EasySolver(zv.expand_cons(native)))[0]:12.3f}" if n <= 4000 else f"{'-':>12}"
        growth = f"{tn / last:7.2f}" if last else f"{'-':>7}"
        start = time.perf_counter()
        full = solver.search(thread_count=2, seed=1)
        td = time.perf_counter() - start
        print(f"{n:6d} {tn:11.3f} {tp} {growth} {evaluated:>12} {td:12.2f} {full.energy:10d} {opt:9d}",
              flush=True)
        last = tn


def knapsacks(zv, k, m, seed=0):
    """K knapsack ranges over m binaries each, and their exact optimum."""
    import numpy as np

    rnd = random.Random(seed)
    e, optimum = zv.expr(), 0
    for c in range(k):
        xs = zv.var(f"kn{k}_{m}_{c}_", m)
        w = rnd.sample(range(1, 1000), m)
        v = [rnd.randint(1, 1000) for _ in range(m)]
        e += zv.sum([-v[i] * xs[i] for i in range(m)])
        e += 10 * zv._cons_between(zv.sum([w[i] * xs[i] for i in range(m)]), None, sum(w) // 2)
        best = np.full(sum(w) + 1, -(1 << 40), dtype=np.int64)  # best value per total weight
        best[0] = 0
        for wi, vi in zip(w, v):
            best[wi:] = np.maximum(best[wi:], best[:-wi] + vi)
        over = np.maximum(0, np.arange(sum(w) + 1) - sum(w) // 2)
        optimum += int(np.min(10 * over ** 2 - best))  # the range's penalty: 10 * excess^2
    return e, optimum


def allowed_sets(zv, k, m, seed=1):
    """K allowed-value sets over m binaries and an integer each, and their
    exact optimum."""
    import numpy as np

    rnd = random.Random(seed)
    e, optimum = zv.expr(), 0
    for c in range(k):
        xs = zv.var(f"al{k}_{m}_{c}_", m)
        y = zv._int_var(f"al{k}_{m}_{c}_y", 0, 10)
        w = rnd.sample(range(1, 1000), m)
        v = [rnd.randint(1, 1000) for _ in range(m)]
        allowed = sorted(rnd.sample(range(sum(w) // 4, sum(w) // 2), 8))
        e += zv.sum([-v[i] * xs[i] for i in range(m)]) - 30 * zv.Expr(y)
        e += 10 * zv._cons_equal(zv.sum([w[i] * xs[i] for i in range(m)]) + 50 * zv.Expr(y), allowed)
        best = np.full(sum(w) + 1, -(1 << 40), dtype=np.int64)  # best value per total weight
        best[0] = 0
        for wi, vi in zip(w, v):
            best[wi:] = np.maximum(best[wi:], best[:-wi] + vi)
        values = np.array(allowed, dtype=np.int64)
        least = None
        for units in range(11):
            body = np.arange(sum(w) + 1, dtype=np.int64) + 50 * units
            at = np.clip(np.searchsorted(values, body), 1, len(values) - 1)
            dist = np.minimum(np.abs(body - values[at - 1]), np.abs(body - values[at]))
            here = int(np.min(10 * dist ** 2 - best)) - 30 * units
            least = here if least is None else min(least, here)
        optimum += least
    return e, optimum


def one_thread_rounds(zv, expr):
    """One round (time_limit=0, one thread, seed 1; the best of three runs)
    and its `evaluated` count, then the default search (one thread, seed 1)
    and its time."""
    solver = zv.EasySolver(expr)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        r = solver.search(time_limit=0, threads=1, seed=1)
        dt = time.perf_counter() - start
        best = dt if best is None else min(best, dt)
    start = time.perf_counter()
    full = solver.search(threads=1, seed=1)
    return best, int(r.info["evaluated"]), time.perf_counter() - start, full.energy


def at_two_seconds(zv, label, expr, optimum):
    energies = [zv.EasySolver(expr).search(time_limit=2, threads=1, seed=s).energy for s in (1, 2, 3)]
    med = statistics.median(energies)
    print(f"{label} at 2 s, one thread, seeds 1..3: {energies}, median {med} against {optimum}:"
          f" {100.0 * (med - optimum) / abs(optimum):.2f} % off", flush=True)


def knapsack_part(tag):
    zv = importlib.import_module("_nb_" + tag)
    print(f"\n{tag}: K knapsack ranges of m items (one thread; one round: time_limit=0, best of 3;"
          " default: no limit, seed 1)")
    print(f"{'K x m':>9} {'n':>6} {'round (s)':>10} {'x narrow':>9} {'evaluated':>12}"
          f" {'default (s)':>12} {'x narrow':>9} {'default E':>10} {'optimum':>9}")
    narrow_round = narrow_default = None
    models = {}
    for k, m in ((62, 48), (50, 60), (100, 60), (200, 60)):
        expr, optimum = knapsacks(zv, k, m)
        models[k, m] = (expr, optimum)
        best, evaluated, td, energy = one_thread_rounds(zv, expr)
        if narrow_round is None:
            narrow_round, narrow_default = best, td
        print(f"{f'{k} x {m}':>9} {k * m:6d} {best:10.3f} {best / narrow_round:9.2f}"
              f" {evaluated:>12} {td:12.2f} {td / narrow_default:9.2f}"
              f" {energy:10d} {optimum:9d}", flush=True)
    at_two_seconds(zv, "50 x 60", *models[50, 60])


def allowed_part(tag):
    zv = importlib.import_module("_nb_" + tag)
    print(f"\n{tag}: K allowed-value sets of m items and an integer (one thread; one round: time_limit=0,"
          " best of 3; default: no limit, seed 1)")
    print(f"{'K x m':>9} {'n':>6} {'round (s)':>10} {'evaluated':>12}"
          f" {'default (s)':>12} {'default E':>10} {'optimum':>9} {'off %':>6}")
    models = {}
    for k, m in ((50, 60), (100, 60)):
        expr, optimum = allowed_sets(zv, k, m)
        models[k, m] = (expr, optimum)
        best, evaluated, td, energy = one_thread_rounds(zv, expr)
        print(f"{f'{k} x {m}':>9} {k * m:6d} {best:10.3f} {evaluated:>12} {td:12.2f}"
              f" {energy:10d} {optimum:9d} {100.0 * (energy - optimum) / abs(optimum):6.2f}", flush=True)
    at_two_seconds(zv, "50 x 60", *models[50, 60])


def intrange_part(tag):
    zv = importlib.import_module("_nb_" + tag)
    print(f"\n{tag}: one range over n integer variables (one round: time_limit=0, one thread, best of 3)")
    print(f"{'n':>6} {'round (s)':>10} {'growth':>7}")
    last = None
    for n in (250, 500, 1000, 2000):
        rng = random.Random(1)
        ivs = [zv._int_var(f"ir{n}_{i}", 0, 10) for i in range(n)]
        e = zv.sum([rng.randint(-50, 50) * zv.Expr(iv) for iv in ivs])
        e += 3 * zv._cons_between(zv.sum([zv.Expr(iv) for iv in ivs]), 4 * n, 6 * n)
        solver = zv.EasySolver(e)
        best = None
        for _ in range(3):
            start = time.perf_counter()
            solver.search(time_limit=0, threads=1, seed=1)
            dt = time.perf_counter() - start
            best = dt if best is None else min(best, dt)
        growth = f"{best / last:7.2f}" if last else f"{'-':>7}"
        print(f"{n:6d} {best:10.3f} {growth}", flush=True)
        last = best


def main(argv):
    if str(DIST) not in sys.path:
        sys.path.append(str(DIST))
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="*")
    ap.add_argument("--part", choices=("all", "build", "search", "wide", "knapsacks", "allowed", "intrange"), default="all")
    ap.add_argument("--sizes", default="1000,2000,5000")
    ap.add_argument("--limit", type=float, default=1.0)
    ap.add_argument("--wide-sizes", default="1000,2000,4000,8000")
    args = ap.parse_args(argv)
    if args.part in ("all", "build"):
        for tag in args.builds or ["bigint_deg2", "int64_wide_any"]:
            run(tag)
    if args.part in ("all", "search"):
        search_part((args.builds or ["int64_wide_any"])[0], [int(v) for v in args.sizes.split(",")], args.limit)
    if args.part in ("all", "wide"):
        wide_part((args.builds or ["int64_wide_any"])[0], [int(v) for v in args.wide_sizes.split(",")])
    if args.part in ("all", "knapsacks"):
        knapsack_part((args.builds or ["int64_wide_any"])[0])
    if args.part in ("all", "allowed"):
        allowed_part((args.builds or ["int64_wide_any"])[0])
    if args.part in ("all", "intrange"):
        intrange_part((args.builds or ["int64_wide_any"])[0])


if __name__ == "__main__":
    main(sys.argv[1:])
