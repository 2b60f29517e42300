"""Array operations at scale: each row as a user writes it, at n and at 2n,
in a fresh process, with the time, the peak resident memory and the growth
from n to 2n (time at 2n / time at n; 2 is linear).

    .venv/bin/python bench/bench_array_scale.py [--rows a,b,...] [build ...]

Rows:
  tour        einsum("ij,ik,kl,jl->", D, x, P, x) with P the shift matrix
              (P[k][l] = 1 where l = k + 1 mod n), then Model; n = 100, 200
  qap         einsum("ij,kl,ik,jl->", F, D, x, x), then Model; n = 25, 50
  index       x[i][j] over every element of var("x", 20, m) against x[i, j];
              m = 8000, 16000
  set_read    Sol(a), str(a) and reads of every element of an ExprArr of m
              elements after a[i] = e for every 10th i (and the same read
              without the assignments); then, for every 10th i, a[i] = e
              followed by a copy of a[i] (constant time a pair); m = 5e5, 1e6
  build       array(list of m scalar expressions), concat(list); m = 5e4, 1e5
  reads       Sol(a), sum(a), a._sum(), slicing, stacking, element
              references on m elements: memory kept after each read and the
              time of a += 1 after it against before; m = 5e5, 1e6
  compare     c = a >= 2 on m elements: bytes per element while held, the
              memory c keeps after c._sum() read it, and the resident memory
              left after c is deleted; m = 5e5, 1e6

The einsum rows first check, at small sizes, that the einsum result gives
the same Model (terms) and the same energies as the same sum written out
term by term in Python.
"""
import argparse
import gc
import importlib
import json
import os
import random
import resource
import sys
import time

from bench_support import DIST, run_fresh

ROWS = ("tour", "qap", "index", "set_read", "build", "reads", "compare")
SIZES = {"tour": (100, 200), "qap": (25, 50), "index": (8000, 16000), "set_read": (500_000, 1_000_000),
         "build": (50_000, 100_000), "reads": (500_000, 1_000_000), "compare": (500_000, 1_000_000)}


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def timed(f):
    start = time.perf_counter()
    r = f()
    return r, time.perf_counter() - start


# ------------------------------------------------------------------ einsum

def tour_data(n):
    rng = random.Random(n)
    d = [[0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            d[i][j] = d[j][i] = rng.randint(1, 100)
    p = [[1 if l == (k + 1) % n else 0 for l in range(n)] for k in range(n)]
    return d, p


def qap_data(n):
    rng = random.Random(n)
    f = [[0 if i == j else rng.randint(0, 9) for j in range(n)] for i in range(n)]
    d = [[abs(i - j) for j in range(n)] for i in range(n)]
    return f, d


def einsum_model(zv, row, n):
    x = zv.var(f"{row}{n}_", n, n)
    a, b = tour_data(n) if row == "tour" else qap_data(n)
    if row == "tour":
        h = zv.einsum("ij,ik,kl,jl->", zv.array(a), x, zv.array(b), x)
    else:
        h = zv.einsum("ij,kl,ik,jl->", zv.array(a), zv.array(b), x, x)
    return h, x, a, b


def written_out(zv, row, x, a, b):
    """The same sum, one product at a time."""
    n = len(a)
    h = zv.expr()
    for i in range(n):
        for j in range(n):
            for k in range(n):
                for l in range(n):
                    c = a[i][j] * b[k][l]
                    if c:
                        h += c * x[i, k] * x[j, l]
    return h


def check_einsum(zv, row, n=7):
    h, x, a, b = einsum_model(zv, row, n)
    ref = written_out(zv, row, x, a, b)
    m, mr = zv.Model(h), zv.Model(ref)
    terms = [m.term_count(1) + m.term_count(2), mr.term_count(1) + mr.term_count(2)]
    rng = random.Random(7)
    energies = [[], []]
    for _ in range(8):
        sol = zv.Sol(h)
        for i in range(n):
            for j in range(n):
                sol.set(x[i, j], rng.randint(0, 1))
        energies[0].append(h(sol))
        energies[1].append(ref(sol))
    return terms[0] == terms[1] and energies[0] == energies[1]


def run_einsum(zv, row, n):
    (h, _, _, _), built = timed(lambda: einsum_model(zv, row, n))
    model, compiled = timed(lambda: zv.Model(h))
    return {"seconds": built + compiled, "peak_mb": peak_mb(),
            "note": f"{model.term_count(1) + model.term_count(2)} terms"}


# ------------------------------------------------------------------ indexing

def run_index(zv, m):
    x = zv.var(f"ix{m}_", 20, m)
    _, nested = timed(lambda: [x[i][j] for i in range(20) for j in range(m)])
    _, pair = timed(lambda: [x[i, j] for i in range(20) for j in range(m)])
    return {"seconds": nested, "peak_mb": peak_mb(), "note": f"x[i, j] {pair:.3f} s: ratio {nested / pair:.2f}"}


# ------------------------------------------------------------------ expression arrays

def plain_array(zv, m):
    x = zv.var(f"a{m}_", m)
    return x + 1, x


SET_READS = {
    "Sol(a)": lambda zv, a, sol: sol(a),
    "str(a)": lambda zv, a, sol: str(a),
    "element reads": lambda zv, a, sol: [a[i].term_count() for i in range(len(a))],
    "a[i] = e, then a copy of a[i]": None,
}


def alternate(zv, a, x, m):
    for i in range(0, m, 10):
        a[i] = 2 * x[i] + 3
        a._get_element(i)


def run_set_read(zv, m, which):
    if SET_READS[which] is None:  # single assignments and reads taking turns
        a, x = plain_array(zv, m)
        _, seconds = timed(lambda: alternate(zv, a, x, m))
        return {"seconds": seconds, "peak_mb": peak_mb(),
                "note": f"{which}, for every 10th i: {seconds / (m // 10) * 1e6:.2f} us a pair"}
    a, x = plain_array(zv, m)
    sol = zv.Sol(zv.sum(x))
    _, untouched = timed(lambda: SET_READS[which](zv, a, sol))
    a, x = plain_array(zv, m)
    for i in range(0, m, 10):
        a[i] = 2 * x[i] + 3
    _, seconds = timed(lambda: SET_READS[which](zv, a, sol))
    return {"seconds": seconds, "peak_mb": peak_mb(),
            "note": f"{which} after the assignments; {untouched:.3f} s on an array without them"}


def run_build(zv, m):
    x = zv.var(f"b{m}_", m)
    items = [x[i] + i for i in range(m)]
    _, made = timed(lambda: zv.array(items))
    _, joined = timed(lambda: zv.concat(items))
    _, direct = timed(lambda: zv._make_expr_array(items, [m]))
    return {"seconds": made, "peak_mb": peak_mb(),
            "note": f"concat {joined:.3f} s, _make_expr_array {direct:.3f} s"}


READS = {
    "Sol(a)": lambda zv, a, sol: sol(a),
    "sum(a)": lambda zv, a, sol: zv.sum(a),
    "a._sum()": lambda zv, a, sol: a._sum(),
    "a[:]": lambda zv, a, sol: a[:],
    "concat([a, a])": lambda zv, a, sol: zv.concat([a, a]),
    "array([a, a])": lambda zv, a, sol: zv.array([a, a]),
    "a[i] refs": lambda zv, a, sol: [a[i] for i in range(0, len(a), 1000)],
}


def run_reads(zv, m, which):
    a, x = plain_array(zv, m)
    sol = zv.Sol(zv.sum(x))
    gc.collect()
    base = rss_mb()
    _, before = timed(lambda: a.__iadd__(1))
    r = READS[which](zv, a, sol)
    del r
    gc.collect()
    kept = rss_mb() - base
    _, after = timed(lambda: a.__iadd__(1))
    return {"seconds": after, "peak_mb": peak_mb(),
            "note": f"{which}: kept {kept:+.1f} MB, a += 1 {before * 1e3:.1f} ms before, {after * 1e3:.1f} ms after"}


def run_compare(zv, m):
    # Each size in a fresh process, nothing freed before the two
    # measurements: memory handed back to the allocator would be reused
    # without showing in the resident set.
    a, _ = plain_array(zv, m)
    gc.collect()
    base = rss_mb()
    b = a + 0  # kept until the end
    plain = rss_mb() - base
    gc.collect()
    base = rss_mb()
    c, made = timed(lambda: a >= 2)
    held = rss_mb() - base
    total = c._sum()  # reads every comparison; the array must stay as it was
    del total
    gc.collect()
    read_kept = rss_mb() - base - held
    del c
    gc.collect()
    left = rss_mb() - base
    return {"seconds": made, "peak_mb": peak_mb(),
            "note": f"{held * 2**20 / m:.0f} B/element (plain element {plain * 2**20 / m:.0f}), "
                    f"{read_kept:+.1f} MB kept after c._sum(), {left:+.1f} MB left after del"}


def worker(tag, row, n, extra):
    sys.path.insert(0, str(DIST))
    zv = importlib.import_module("_nb_" + tag)
    if row == "check":
        return {"same": check_einsum(zv, extra)}
    if row in ("tour", "qap"):
        return run_einsum(zv, row, n)
    if row == "index":
        return run_index(zv, n)
    if row == "set_read":
        return run_set_read(zv, n, extra)
    if row == "build":
        return run_build(zv, n)
    if row == "reads":
        return run_reads(zv, n, extra)
    return run_compare(zv, n)


def fresh(tag, row, n, extra="-"):
    return run_fresh(__file__, [tag, row, str(n), extra])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["int64_wide_any"])
    parser.add_argument("--rows", default=",".join(ROWS))
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        tag, row, n, extra = args.worker
        json.dump(worker(tag, row, int(n), extra), sys.stdout)
        return 0
    ok = True
    print(f"{'row':<10}{'build':<16}{'n':>9}{'seconds':>9}{'peak MB':>9}{'x(2n/n)':>9}  notes")
    for tag in args.builds:
        for row in args.rows.split(","):
            if row in ("tour", "qap"):
                same = fresh(tag, "check", 0, row).get("same", False)
                ok &= same
                print(f"{row:<10}{tag:<16}{'7':>9}{'':>9}{'':>9}{'':>9}  "
                      f"{'same model and energies as the written-out sum' if same else 'DIFFERS from the written-out sum'}")
            for extra in (READS if row == "reads" else SET_READS if row == "set_read" else ["-"]):
                first = None
                for n in SIZES[row]:
                    r = fresh(tag, row, n, extra)
                    if "error" in r:
                        ok = False
                        print(f"{row:<10}{tag:<16}{n:>9}  {r['error']}")
                        continue
                    growth = f"{r['seconds'] / first:9.2f}" if first else f"{'':>9}"
                    first = first or r["seconds"]
                    print(f"{row:<10}{tag:<16}{n:>9}{r['seconds']:9.3f}{r['peak_mb']:9.1f}{growth}  {r['note']}",
                          flush=True)
    print("all checks passed" if ok else "SOME CHECK FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
