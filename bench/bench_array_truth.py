"""The truth of an expression array whose first element is large: what
bool() costs as that element grows, each size in a fresh process.

    .venv/bin/python bench/bench_array_truth.py [--sizes a,b,...] [build ...]

Rows, for a first element of m terms (m = 1e6, 2e6, 4e6 by default):
  array      bool(a), a = array([sum of m variables, x0 + 1])
  view       bool(a[0:]), a view of the same array
  reference  bool(a[0]), the element reference
  boxed      bool(a) after a[0] += 1 (the element then lives in a box of its own)
  refusal    bool(c) refused (TypeError), c = array([comparison, x0 == 1]) whose
             first comparison's penalty has about m terms (its body about
             sqrt(2m) variables)

The time is the median of several calls (the first call printed apart); the
growth column is the time at m over the time at the smallest m (a copy of
the element grows at least as m does, reading its kind not at all).
"""
import argparse
import importlib
import json
import math
import statistics
import sys
import time

from bench_support import DIST, run_fresh

ROWS = ("array", "view", "reference", "boxed", "refusal")
SIZES = (1_000_000, 2_000_000, 4_000_000)
CALLS = 9


def truth_of(subject):
    """bool(subject), or the exception it raised."""
    try:
        return bool(subject)
    except TypeError as e:
        return e


def timed_calls(subject):
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        truth_of(subject)
        times.append(time.perf_counter() - start)
    return times


def subject_of(zv, row, m):
    if row == "refusal":
        body = zv.var(f"r{m}_", max(2, math.isqrt(2 * m)))
        x0 = zv.var(f"c{m}_")
        return zv.array([zv.sum(body) == 1, x0 == 1])
    x = zv.var(f"t{m}_", m)
    a = zv.array([zv.sum(x), x[0] + 1])
    if row == "view":
        return a[0:]
    if row == "reference":
        return a[0]
    if row == "boxed":
        a[0] += 1
    return a


def worker(tag, row, m):
    sys.path.insert(0, str(DIST))
    zv = importlib.import_module("_nb_" + tag)
    subject = subject_of(zv, row, m)
    times = timed_calls(subject)
    answer = truth_of(subject)
    return {"first": times[0], "median": statistics.median(times),
            "answer": type(answer).__name__ if isinstance(answer, Exception) else answer}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["int64_wide_any"])
    parser.add_argument("--rows", default=",".join(ROWS))
    parser.add_argument("--sizes", default=",".join(str(m) for m in SIZES))
    parser.add_argument("--worker", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        tag, row, m = args.worker
        json.dump(worker(tag, row, int(m)), sys.stdout)
        return 0
    ok = True
    print(f"{'row':<11}{'build':<16}{'m':>9}{'first us':>11}{'median us':>11}{'growth':>9}  answer")
    for tag in args.builds:
        for row in args.rows.split(","):
            smallest = None
            for m in (int(s) for s in args.sizes.split(",")):
                r = run_fresh(__file__, [tag, row, str(m)])
                if "error" in r:
                    ok = False
                    print(f"{row:<11}{tag:<16}{m:>9}  {r['error']}", flush=True)
                    continue
                smallest = smallest or r["median"]
                print(f"{row:<11}{tag:<16}{m:>9}{r['first'] * 1e6:11.1f}{r['median'] * 1e6:11.1f}"
                      f"{r['median'] / smallest:9.2f}  {r['answer']}", flush=True)
    print("all rows ran" if ok else "SOME ROW FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
