"""Integers across the module boundary: the time to take a Python int in as
a coefficient and to give one back, by the number of decimal digits.

    .venv/bin/python bench/bench_int_conversion.py [build ...]

Builds: bigint_deg2 by default (the one build whose integers have no fixed
width; int128_wide_any takes the first two sizes).  For each size d in 18
(a long long), 36 (128 bits), 1,000, 4,000 and 100,000 digits,
k = -7**m with about d digits:
    in:      zv.Term(k)            (one conversion Python -> module)
    out:     t.coeff               (one conversion module -> Python)
    core:    k * x, then comp_energy() of a solution with x = 1 (the value
             through the core interface and back)
Each figure is the best of several runs, in microseconds.  A conversion
that is linear in the length of the value grows about 4 times from 1,000 to
4,000 digits and about 25 times from 4,000 to 100,000.  A size the build
refuses prints the exception's type instead of a time.
"""
import importlib
import math

from bench_support import best_seconds, run_per_build

SIZES = (18, 36, 1_000, 4_000, 100_000)


def best_us(fn, budget_s=0.5, at_most=200):
    """The best time of fn() in microseconds over repeated runs."""
    return best_seconds(fn, budget_s, at_most) * 1e6


def value_of_digits(digits):
    return -(7 ** round(digits / math.log10(7)))


def measure(fn):
    try:
        return f"{best_us(fn):12.1f}"
    except Exception as error:  # noqa: BLE001 - a refusal is a result here
        return f"{type(error).__name__:>12}"


def run(tag):
    zv = importlib.import_module("_nb_" + tag)
    x = zv.var(f"bench_int_x_{tag}")
    print(f"{tag}: microseconds (best of runs)")
    print(f"{'digits':>8} {'in':>12} {'out':>12} {'core':>12}")
    for digits in SIZES:
        k = value_of_digits(digits)
        term = None
        try:
            term = zv.Term(k)
        except Exception:  # noqa: BLE001 - measured below
            pass
        row = [measure(lambda: zv.Term(k)),
               measure(lambda: term.coeff) if term is not None else f"{'-':>12}",
               measure(lambda: zv.Sol(zv.Model(k * x)).set(x, 1).comp_energy())]
        print(f"{digits:>8} " + " ".join(row))
        if term is not None and term.coeff != k:
            raise SystemExit(f"{tag}: the coefficient of {digits} digits came back changed")


def main():
    run_per_build(run, ["bigint_deg2"])


if __name__ == "__main__":
    main()
