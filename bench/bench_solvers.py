"""Compare the built-in solvers with reference implementations.

Our side runs in the project venv with the built modules on PYTHONPATH
(build/dist); the references (dimod's ExactSolver, dwave-samplers'
SimulatedAnnealingSampler and TabuSampler) run in a separate venv,
bench/.venv-ref, started as a subprocess of this script in --ref mode, so the
two sets of packages never meet in one interpreter.  The annealer runs on one
thread, so it is started once per thread (one read each, seeds 1..threads,
sweeps raised until a read takes about the given time) and the best read
counts: equal time and equal threads.

    python -m venv bench/.venv-ref
    bench/.venv-ref/bin/pip install dimod dwave-samplers
    PYTHONPATH=build/dist .venv/bin/python bench/bench_solvers.py [--build int64_wide_any]
        [--seconds 1.0] [--threads 8] [--only G1]
"""

import argparse
import importlib
import json
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = "/work/shared/bench-data"
REF_PY = os.path.join(HERE, ".venv-ref", "bin", "python")

# name -> (file, kind, best-known cut or maximum)
INSTANCES = {
    "G1": ("G1.txt", "gset", 11624),
    "G6": ("G6.txt", "gset", 2178),
    "G11": ("G11.txt", "gset", 564),
    "G22": ("G22.txt", "gset", 13359),
    "bqp250_1": ("bqp250_1.qubo", "bqp", 45607),
    "bqp500_1": ("bqp500_1.qubo", "bqp", 116586),
}


# ---- instances as minimisation QUBOs: {(i, j): c} with i <= j, i == j linear ----

def load(name):
    fname, kind, best = INSTANCES[name]
    path = os.path.join(DATA, fname)
    q = {}
    with open(path) as f:
        if kind == "gset":
            n, m = map(int, f.readline().split())
            for _ in range(m):
                i, j, w = map(int, f.readline().split())
                i, j = sorted((i - 1, j - 1))
                q[(i, j)] = q.get((i, j), 0) + 2 * w
                q[(i, i)] = q.get((i, i), 0) - w
                q[(j, j)] = q.get((j, j), 0) - w
        else:
            n = 0
            for line in f:
                if not line.strip() or line[0] == "c":
                    continue
                if line[0] == "p":
                    n = int(line.split()[3])
                    continue
                a, b, v = line.split()
                i, j, v = int(a), int(b), int(float(v))
                i, j = sorted((i, j))
                q[(i, j)] = q.get((i, j), 0) - v
    return n, {k: v for k, v in q.items() if v}, -best


def dense_qubo(n, seed):
    rnd = random.Random(seed)
    return {(i, j): rnd.randint(-100, 100) for i in range(n) for j in range(i, n)}


def qubo_energy(q, x):
    return sum(c * x[i] * x[j] for (i, j), c in q.items())


# ---- reference side (runs in bench/.venv-ref) ---------------------------------------

def ref_main(args):
    import dimod
    from dwave import samplers

    if args.ref == "exact":
        q = dense_qubo(args.n, args.seed)
        bqm = dimod.BinaryQuadraticModel.from_qubo(q)
        t0 = time.perf_counter()
        ss = dimod.ExactSolver().sample(bqm)
        dt = time.perf_counter() - t0
        print(json.dumps({"energy": int(round(ss.first.energy)), "seconds": dt}))
        return
    n, q, _ = load(args.instance)
    bqm = dimod.BinaryQuadraticModel.from_qubo(q)
    if args.ref == "sa":
        # Sweeps are raised until one call takes about the given time.
        sweeps, res = 100, None
        while True:
            t0 = time.perf_counter()
            ss = samplers.SimulatedAnnealingSampler().sample(bqm, num_reads=args.threads, num_sweeps=sweeps,
                                                             seed=args.seed)
            dt = time.perf_counter() - t0
            res = {"energy": int(round(ss.first.energy)), "seconds": dt, "sweeps": sweeps}
            if dt >= args.seconds * 0.5 or sweeps >= 10 ** 7:
                break
            sweeps = int(sweeps * max(2.0, min(10.0, args.seconds / max(dt, 1e-3))))
        print(json.dumps(res))
    else:
        t0 = time.perf_counter()
        ss = samplers.TabuSampler().sample(bqm, num_reads=1, timeout=int(args.seconds * 1000), seed=1)
        dt = time.perf_counter() - t0
        print(json.dumps({"energy": int(round(ss.first.energy)), "seconds": dt}))


def ref_command(kind, **kw):
    cmd = [REF_PY, os.path.abspath(__file__), "--ref", kind]
    for k, v in kw.items():
        cmd += ["--" + k, str(v)]
    return cmd


def ref_result(returncode, stdout, stderr):
    if returncode != 0:
        return {"error": stderr.strip().splitlines()[-1] if stderr else "failed"}
    return json.loads(stdout)


def ref(kind, **kw):
    if not os.path.exists(REF_PY):
        return None
    out = subprocess.run(ref_command(kind, **kw), capture_output=True, text=True, timeout=3600)
    return ref_result(out.returncode, out.stdout, out.stderr)


def ref_parallel(kind, count, **kw):
    """`count` single-read reference runs at once (the sampler itself uses one
    thread), seeds 1..count; the lowest energy with the longest run time."""
    if not os.path.exists(REF_PY):
        return None
    procs = [subprocess.Popen(ref_command(kind, threads=1, seed=k + 1, **kw), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) for k in range(count)]
    results = []
    for p in procs:
        out, err = p.communicate(timeout=3600)
        results.append(ref_result(p.returncode, out, err))
    good = [r for r in results if "energy" in r]
    if not good:
        return results[0]
    return {"energy": min(r["energy"] for r in good), "seconds": max(r["seconds"] for r in good),
            "sweeps": min(r["sweeps"] for r in good)}


# ---- our side ---------------------------------------------------------------------------------

def build(z, n, q, tag):
    xs = [z.var(f"{tag}_{i}") for i in range(n)]
    e = z.expr()
    for (i, j), c in q.items():
        e += c * xs[i] if i == j else c * xs[i] * xs[j]
    return e


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="int64_wide_any")
    ap.add_argument("--seconds", type=float, default=1.0)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--only", default="")
    ap.add_argument("--ref", default="")
    ap.add_argument("--n", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--instance", default="")
    args = ap.parse_args()
    if args.ref:
        ref_main(args)
        return
    z = importlib.import_module("_nb_" + args.build)
    if not os.path.exists(REF_PY):
        print(f"(no reference venv at {REF_PY}: reference columns left empty)")

    print(f"Exhaustive search: dense random QUBO, coefficients in [-100, 100], {args.threads} threads")
    print(f"{'n':>4} {'ours (s)':>10} {'energy':>8} {'dimod Exact (s)':>16} {'energy':>8}")
    for n in (16, 20, 24):
        q = dense_qubo(n, n)
        s = z.ExhaustiveSolver(build(z, n, q, f"d{n}"))
        t0 = time.perf_counter()
        r = s.search(thread_count=args.threads)
        dt = time.perf_counter() - t0
        ref_r = ref("exact", n=n, seed=n) if n <= 20 else None
        rs = f"{ref_r['seconds']:16.3f} {ref_r['energy']:8d}" if ref_r and "energy" in ref_r else f"{'-':>16} {'-':>8}"
        print(f"{n:4d} {dt:10.4f} {r.energy:8d} {rs}")

    print(f"\nHeuristics, about {args.seconds:g} s each (energies are minimised: -cut / -maximum)")
    print(f"{'instance':>10} {'best':>8} {'EasySolver':>11} {'dwave SA':>10} {'(s)':>6} {'dwave Tabu':>11}")
    for name in INSTANCES:
        if args.only and args.only not in name:
            continue
        n, q, best = load(name)
        s = z.EasySolver(build(z, n, q, name))
        r = s.search(time_limit=args.seconds, thread_count=args.threads, seed=1)
        sa = ref_parallel("sa", args.threads, instance=name, seconds=args.seconds)
        tb = ref("tabu", instance=name, seconds=args.seconds)
        sa_s = f"{sa['energy']:10d} {sa['seconds']:6.2f}" if sa and "energy" in sa else f"{'-':>10} {'-':>6}"
        tb_s = f"{tb['energy']:11d}" if tb and "energy" in tb else f"{'-':>11}"
        print(f"{name:>10} {best:8d} {r.energy:11d} {sa_s} {tb_s}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
