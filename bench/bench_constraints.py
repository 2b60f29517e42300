"""Constraint building and transformation timings.

    PYTHONPATH=build/dist .venv/bin/python bench/bench_constraints.py [build ...]

For each build (default: bigint_deg2 int64_wide_any) it times, on 1,000
binary variables with coefficients 1..1000 (fixed seed):
  - the inequality sum a_i x_i <= b as a comparison (its penalty with slack
    variables) and as a declared constraint expanded to its penalty form;
  - the range lo <= sum a_i x_i <= hi, chained and through _between;
  - the allowed-value set sum a_i x_i in {v_1, ..., v_8}, declared and
    expanded;
  - binarize of the sum of 1,000 integer variables of range 0..100.
Each line gives the best and the median of several runs in milliseconds and
the term count of the result.
"""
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


def main(argv):
    if str(DIST) not in sys.path:
        sys.path.append(str(DIST))
    for tag in argv or ["bigint_deg2", "int64_wide_any"]:
        run(tag)


if __name__ == "__main__":
    main(sys.argv[1:])
