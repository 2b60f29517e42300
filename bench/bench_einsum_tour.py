"""The tour model (travelling salesman as a QUBO) built with einsum and
compiled into a Model, against PyQUBO building the same model.

    .venv/bin/python bench/bench_einsum_tour.py [--quick] [--repeat N] [--form F] [build ...]

The model is the TSP of bench_models.py (same distances, same one-hot weight
w): x[c, t] = 1 when city c is visited at step t (n*n variables),
    w * sum_c (sum_t x[c,t] - 1)**2 + w * sum_t (sum_c x[c,t] - 1)**2
      + sum_{c,d,t} D[c,d] x[c,t] x[d,t+1]
written with einsum over the variable array; the tour length is
"cd,ct,dt->" with the array shifted by one step (t+1 mod n) and the
distances as the integer operand (n**3 - n**2 terms).  The squared one-hot
sums come in two forms (--form, default both):
  triangular  the weights ride in an integer operand U, w on the
              diagonal and 2w above it, zero below: "ts,ct,cs->" and
              "cd,ct,dt->" give each pair of a row or a column once
              (n**2 (n+1) / 2 terms each);
  symmetric   "ct,cs->" and "ct,dt->" over the variables alone, then scaled
              by w: every pair twice (n**3 terms each), as NumPy users
              would first write it.
Both give the same Model (two million terms at n = 100); the triangular
expression holds two million terms before merging, the symmetric three.

Each measurement runs in a fresh process: the time of building the
expression, of compiling it into a Model, and the peak resident memory of the
process (with the resident memory after import for reference).  The best of
--repeat processes is reported.  PyQUBO builds the same model as
bench_models.py does (one product at a time) and compiles it
(compile().to_qubo()) in bench/.venv-ref; both sides must agree on the number
of terms and on the energy of random assignments.
"""
import argparse
import importlib
import json
import os
import pathlib
import resource
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from bench_models import build_model, ensure_ref_venv, random_assignments, tsp_data  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DIST = pathlib.Path(os.environ.get("ZOLVO_BENCH_DIST", ROOT / "build" / "dist"))


def problem(n):
    return {"n": n, "seed": n}


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def current_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


# ---------------------------------------------------------------- our side


def build_ours(zv, n, d, weight, form):
    x = zv.var("x", n, n)
    shifted = zv.concat(x[:, 1:], x[:, :1], 1)  # shifted[c, t] = x[c, t + 1 mod n]
    if form == "symmetric":
        h = zv.einsum("cd,ct,dt->", zv.array(d), x, shifted)
        h += weight * (zv.einsum("ct,cs->", x, x) + zv.einsum("ct,dt->", x, x))
        h += -4 * weight * zv.einsum("ct->", x) + 2 * weight * n
        return h, x
    upper = zv.array([[weight if a == b else 2 * weight if a < b else 0 for b in range(n)] for a in range(n)])
    h = zv.einsum("ts,ct,cs->", upper, x, x)
    h += zv.einsum("cd,ct,dt->", upper, x, x)
    h += zv.einsum("cd,ct,dt->", zv.array(d), x, shifted)
    h += -4 * weight * zv.einsum("ct->", x) + 2 * weight * n
    return h, x


def measure_ours(tag, n, check, form):
    sys.path.insert(0, str(DIST))
    zv = importlib.import_module("_nb_" + tag)
    d, weight = tsp_data(n, n)
    base = current_mb()
    start = time.perf_counter()
    h, x = build_ours(zv, n, d, weight, form)
    built = time.perf_counter()
    model = zv.Model(h)
    done = time.perf_counter()
    out = {"build": (built - start) * 1e3, "compile": (done - built) * 1e3,
           "peak_mb": peak_mb(), "base_mb": base,
           "terms": model.term_count(1) + model.term_count(2)}
    if check:
        sol = zv.Sol(h)
        energies = []
        for a in random_assignments("tsp", problem(n)):
            for c in range(n):
                row = x[c]
                for t in range(n):
                    sol.set(row[t], a[f"x{c}_{t}"])
            energies.append(h(sol))
        out["energies"] = energies
    return out


# ------------------------------------------------------ PyQUBO (worker venv)


def measure_pyqubo(n):
    import pyqubo

    base = current_mb()
    start = time.perf_counter()
    h, _ = build_model("tsp", problem(n), pyqubo.Binary, lambda: 0, lambda a, b: a * b)
    built = time.perf_counter()
    qubo, offset = h.compile().to_qubo()
    done = time.perf_counter()
    energies = [int(round(offset + sum(c * a[u] * a[v] for (u, v), c in qubo.items())))
                for a in random_assignments("tsp", problem(n))]
    return {"build": (built - start) * 1e3, "compile": (done - built) * 1e3, "peak_mb": peak_mb(),
            "base_mb": base, "terms": sum(1 for c in qubo.values() if c != 0), "energies": energies}


# --------------------------------------------------------------------- main


def in_process(python, args):
    done = subprocess.run([str(python), str(pathlib.Path(__file__).resolve()), *args],
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def best(python, args, repeat):
    runs = [in_process(python, args) for _ in range(repeat)]
    top = min(runs, key=lambda r: r["build"] + r["compile"])
    top["peak_mb"] = min(r["peak_mb"] for r in runs)
    return top


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=["int64_wide_any", "bigint_deg2"])
    parser.add_argument("--quick", action="store_true", help="30 and 60 cities, one run each")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-pyqubo", action="store_true")
    parser.add_argument("--form", choices=("both", "triangular", "symmetric"), default="both")
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        lib, n, check, form = args.worker
        result = measure_pyqubo(int(n)) if lib == "pyqubo" else measure_ours(lib, int(n), check == "1", form)
        json.dump(result, sys.stdout)
        return 0

    sizes = (30, 60) if args.quick else (100, 200)
    repeat = 1 if args.quick else args.repeat
    forms = ("triangular", "symmetric") if args.form == "both" else (args.form,)
    ok = True
    totals = {}
    print(f"{'cities':>6}  {'library (one-hot form)':<36}{'build ms':>10}{'Model ms':>10}{'total ms':>10}"
          f"{'peak MB':>9}{'(import)':>9}{'terms':>10}  energies")
    for n in sizes:
        check = n == sizes[0]
        rows = {f"zolvo {tag} ({form})": best(sys.executable, ["--worker", tag, str(n), "1" if check else "0", form],
                                              repeat)
                for form in forms for tag in args.builds}
        if check and not args.no_pyqubo:
            rows["pyqubo"] = in_process(ensure_ref_venv(), ["--worker", "pyqubo", str(n), "1", "-"])
        # Without PyQUBO the builds and forms are checked against each other.
        reference, label = (rows["pyqubo"], "same as pyqubo") if "pyqubo" in rows else (next(iter(rows.values())), "same")
        for name, r in rows.items():
            total = r["build"] + r["compile"]
            totals[(name, n)] = (total, r["terms"])
            verdict = ""
            if check:
                same = r["energies"] == reference["energies"] and r["terms"] == reference["terms"]
                ok &= same
                verdict = label if same else f"DIFFER {r['energies']} {r['terms']}"
            print(f"{n:>6}  {name:<36}{r['build']:10.1f}{r['compile']:10.1f}{total:10.1f}"
                  f"{r['peak_mb']:9.1f}{r['base_mb']:9.1f}{r['terms']:10d}  {verdict}")
    if len(sizes) == 2:
        small, large = sizes
        for name in (f"zolvo {tag} ({form})" for form in forms for tag in args.builds):
            (t1, k1), (t2, k2) = totals[(name, small)], totals[(name, large)]
            print(f"{name}: {large} vs {small} cities: time x{t2 / t1:.2f} for terms x{k2 / k1:.2f}"
                  f" (time per term x{(t2 / k2) / (t1 / k1):.2f})")
    if {"int64_wide_any", "bigint_deg2"} <= set(args.builds):
        for form in forms:
            print(f"bigint_deg2 / int64_wide_any time ({form}): " + ", ".join(
                f"x{totals[(f'zolvo bigint_deg2 ({form})', n)][0] / totals[(f'zolvo int64_wide_any ({form})', n)][0]:.2f}"
                f" at {n}" for n in sizes))
    print("all libraries agree" if ok else "MISMATCH between the libraries")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
