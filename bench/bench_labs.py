"""EasySolver beyond QUBO: low-autocorrelation binary sequences, time limits, constrained models.

    PYTHONPATH=build/dist .venv/bin/python bench/bench_labs.py [--build int64_wide_any]
        [--threads 8] [--seeds 8] [--cap 10] [--quick]

LABS of length N: spins s_i = 2 x_i - 1, C_k = sum_i s_i s_{i+k}, energy
sum_{k=1}^{N-1} C_k^2, a degree-4 model over N binary variables with the
best known values 26 (N = 20), 59 (N = 30), 108 (N = 40).
  - N = 20, 30, 40: time to reach the best known value (target_energy set,
    `--cap` seconds at most), median over seeds 1..`--seeds`; a seed that
    does not reach it counts as the cap and is shown in the column "missed";
  - N = 50: energy after 1 s and after 10 s (median over three seeds);
  - time-limit overshoot: wall time of search(time_limit=L) minus L on the
    largest models here (LABS N = 50, a QUBO and a degree-3 model of about
    10^6 terms each, a model with an integer variable and a native
    constraint), against the bound max(2% of L, 20 ms), with the energy
    reached; also ExhaustiveSolver on models it accepts but cannot finish
    within the limits (LABS N = 32, a degree-3 model of 32 variables);
  - the same for Ostra3Solver and EasySolver on a sparse QUBO of 200,000
    variables whose first round outlasts the limit, and the delay from
    Ostra3Solver.terminate() (from another thread) to the search's return
    (`--part callback`);
  - Ctrl-C latency: the delay from a SIGINT sent at 0.3 s into a search
    with a 30 s time limit to the KeyboardInterrupt the search raises, for
    each kind of hot loop (`--part interrupt` only).
"""
import argparse
import importlib
import os
import random
import statistics
import subprocess
import sys
import threading
import time

BEST_KNOWN = {20: 26, 30: 59, 40: 108}


def labs(z, n, tag="s"):
    xs = [z.var(f"{tag}{n}_{i}") for i in range(n)]
    s = [2 * x - 1 for x in xs]
    e = z.expr()
    for k in range(1, n):
        c = z.expr()
        for i in range(n - k):
            c += s[i] * s[i + k]
        e += c * c
    return e


def partition_square(z, n, seed):
    """(sum a_i x_i - A/2)^2: n(n+1)/2 terms, degree 2."""
    rnd = random.Random(seed)
    a = [rnd.randint(1, 1000) for _ in range(n)]
    lin = z.expr()
    for i in range(n):
        lin += a[i] * z.var(f"p{n}_{i}")
    lin -= sum(a) // 2
    return lin * lin


def cubic(z, n, seed):
    """(sum a_i x_i - A/2)^3: about n^3/6 terms, degree 3."""
    rnd = random.Random(seed)
    a = [rnd.randint(1, 10) for _ in range(n)]
    lin = z.expr()
    for i in range(n):
        lin += a[i] * z.var(f"c{n}_{i}")
    lin -= sum(a) // 2
    return lin * lin * lin


def with_integer(z, n, seed):
    """A knapsack-like model: binary choices, an integer slack in a native
    constraint, and an integer in the objective."""
    rnd = random.Random(seed)
    xs = [z.var(f"k{n}_{i}") for i in range(n)]
    w = [rnd.randint(1, 100) for _ in range(n)]
    v = [rnd.randint(1, 100) for _ in range(n)]
    cap = sum(w) // 3
    load = z.expr()
    gain = z.expr()
    for i in range(n):
        load += w[i] * xs[i]
        gain += v[i] * xs[i]
    slack = z._int_var(f"k{n}_slack", 0, cap)
    return -gain + 10 * (load + slack == cap)


def knapsack_native(z, n, seed):
    """The knapsack of with_integer with the capacity as a native range
    constraint (no slack), and its optimum by dynamic programming."""
    rnd = random.Random(seed)
    xs = [z.var(f"kn{n}_{i}") for i in range(n)]
    w = [rnd.randint(1, 100) for _ in range(n)]
    v = [rnd.randint(1, 100) for _ in range(n)]
    cap = sum(w) // 3
    best = [0] * (cap + 1)
    for wi, vi in zip(w, v):
        best = best[:wi] + [max(a, b + vi) for a, b in zip(best[wi:], best)]
    load = z.sum(wi * x for wi, x in zip(w, xs))
    gain = z.sum(vi * x for vi, x in zip(v, xs))
    return -gain + 10 * z._cons_between(load, None, cap), -best[cap]


def assignment(z, items, bins, seed):
    """Generalised assignment: each item in exactly one bin (native one-hot
    constraints), bin loads within capacities (native range constraints),
    costs to minimise, and an integer per bin counting its spare room."""
    rnd = random.Random(seed)
    x = [[z.var(f"ga{items}_{i}_{k}") for k in range(bins)] for i in range(items)]
    w = [rnd.randint(5, 25) for _ in range(items)]
    cap = sum(w) * 11 // (10 * bins)
    e = z.expr()
    for i in range(items):
        for k in range(bins):
            e += rnd.randint(1, 50) * x[i][k]
        e += 100 * z._cons_between(z.sum(x[i]), 1, 1)
    for k in range(bins):
        spare = z._int_var(f"ga{items}_spare{k}", 0, cap)
        load = z.sum(w[i] * x[i][k] for i in range(items))
        e += 20 * z._cons_between(load + spare, cap, cap) - spare
    return e


def integer_lsq(z, n, m, seed):
    """Integer least squares: sum over rows (A y - b)^2 with y_j in 0..30,
    and a native constraint on the sum of y."""
    rnd = random.Random(seed)
    ys = [z._int_var(f"ls{n}_{j}", 0, 30) for j in range(n)]
    e = z.expr()
    for _ in range(m):
        r = z.sum(rnd.randint(-5, 5) * y for y in ys) - rnd.randint(-100, 100)
        e += r * r
    return e + 50 * z._cons_between(z.sum(z.Expr(y) for y in ys), None, 10 * n)


def sparse_qubo(z, n, seed):
    """n binary variables, each with one linear and four random +-1 pair terms."""
    rnd = random.Random(seed)
    xs = [z.var(f"sq{n}_{i}") for i in range(n)]
    e = z.sum(rnd.choice((-1, 1)) * x for x in xs)
    for i in range(n):
        for _ in range(4):
            j = rnd.randrange(n - 1)
            e += rnd.choice((-1, 1)) * xs[i] * xs[j + (j >= i)]
    return e


def run(solver, **kw):
    t0 = time.perf_counter()
    r = solver.search(**kw)
    return r, time.perf_counter() - t0


def time_to_best(z, n, seeds, threads, cap):
    s = z.EasySolver(labs(z, n))
    times, missed = [], 0
    for seed in range(1, seeds + 1):
        r, dt = run(s, target_energy=BEST_KNOWN[n], time_limit=cap, thread_count=threads, seed=seed)
        if r.energy > BEST_KNOWN[n]:
            missed += 1
            dt = cap
        times.append(dt)
    return statistics.median(times), max(times), missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="int64_wide_any")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--seeds", type=int, default=8)
    ap.add_argument("--cap", type=float, default=10.0)
    ap.add_argument("--quick", action="store_true", help="N = 50 for 1 s only, smaller overshoot models")
    ap.add_argument("--callback-vars", type=int, default=200000, help="variables of the sparse QUBO of --part callback")
    ap.add_argument("--part", choices=("all", "labs", "overshoot", "callback", "interrupt", "constrained"), default="all")
    ap.add_argument("--interrupt-case", type=int, default=None, help=argparse.SUPPRESS)
    args = ap.parse_args()
    z = importlib.import_module("_nb_" + args.build)
    if args.interrupt_case is not None:
        interrupt_one(z, args)
        return
    if args.part in ("all", "labs"):
        labs_part(z, args)
    if args.part in ("all", "overshoot"):
        overshoot_part(z, args)
    if args.part in ("all", "overshoot", "callback"):
        callback_overshoot(z, args)
    if args.part == "interrupt":
        interrupt_part(z, args)
    if args.part in ("all", "constrained"):
        constrained_part(z, args)


def labs_part(z, args):
    print(f"LABS, time to the best known value ({args.threads} threads, seeds 1..{args.seeds}, cap {args.cap:g} s)")
    print(f"{'N':>4} {'best':>6} {'median (s)':>11} {'max (s)':>9} {'missed':>7}")
    for n in (20, 30, 40):
        med, worst, missed = time_to_best(z, n, args.seeds, args.threads, args.cap)
        print(f"{n:4d} {BEST_KNOWN[n]:6d} {med:11.3f} {worst:9.3f} {missed:7d}")
        sys.stdout.flush()

    print(f"\nLABS N = 50, energy after a time limit (median of seeds 1..3, {args.threads} threads)")
    s50 = z.EasySolver(labs(z, 50))
    for limit in (1.0,) if args.quick else (1.0, 10.0):
        es = [run(s50, time_limit=limit, thread_count=args.threads, seed=seed)[0].energy for seed in (1, 2, 3)]
        print(f"  {limit:5.1f} s: {statistics.median(es):6d}   (seeds: {es})")
        sys.stdout.flush()


def overshoot_part(z, args):
    print(f"\nTime-limit overshoot (wall time - limit; bound max(2%, 20 ms)), {args.threads} threads")
    print(f"{'model':>30} {'terms':>9} {'limit':>6} {'wall (s)':>9} {'over (ms)':>10} {'bound':>6} {'ok':>3}"
          f" {'energy':>12}")
    big = 600 if args.quick else 1400
    cube = 100 if args.quick else 180
    models = [
        ("LABS N=50", labs(z, 50, "o"), z.EasySolver, True),
        (f"QUBO partition n={big}", partition_square(z, big, 1), z.EasySolver, True),
        (f"cubic n={cube}", cubic(z, cube, 2), z.EasySolver, True),
        # native integer models take no thread count
        ("integer + constraint", with_integer(z, 1400, 3), z.EasySolver, False),
        ("exhaustive: LABS N=32", labs(z, 32, "e"), z.ExhaustiveSolver, True),
        ("exhaustive: cubic n=32", cubic(z, 32, 4), z.ExhaustiveSolver, True),
    ]
    for name, expr, make, threaded in models:
        terms = expr.term_count()
        solver = make(expr)
        for limit in (0.2, 1.0, 3.0):
            kw = {"thread_count": args.threads} if threaded else {}
            r, dt = run(solver, time_limit=limit, seed=1, **kw) if make is z.EasySolver else \
                run(solver, time_limit=limit, **kw)
            over = dt - limit
            bound = max(0.02 * limit, 0.020)
            print(f"{name:>30} {terms:9d} {limit:6.1f} {dt:9.3f} {over * 1000:10.1f} {bound * 1000:6.0f}"
                  f" {'yes' if over <= bound else 'NO':>3} {r.energy:12d}")
            sys.stdout.flush()


def callback_overshoot(z, args):
    """Ostra3Solver against EasySolver on a large sparse QUBO whose first
    round cannot end within the limit: the time limit, and terminate() from
    another thread at `limit` seconds (return time after the call)."""
    n = 20000 if args.quick else args.callback_vars
    e = sparse_qubo(z, n, 5)
    threads = 4
    print(f"\nLarge first round: sparse QUBO n={n} ({e.term_count()} terms), {threads} threads;"
          " bound max(2%, 20 ms)")
    print(f"{'solver':>14} {'stop':>10} {'limit':>6} {'wall (s)':>9} {'over (ms)':>10} {'ok':>3} {'energy':>12}")
    for make in (z.EasySolver, z.Ostra3Solver):
        solver = make(e)
        for limit in (0.2, 1.0):
            r, dt = run(solver, time_limit=limit, seed=1, threads=threads)
            over = dt - limit
            ok = over <= max(0.02 * limit, 0.020)
            print(f"{make.__name__:>14} {'time_limit':>10} {limit:6.1f} {dt:9.3f} {over * 1000:10.1f}"
                  f" {'yes' if ok else 'NO':>3} {r.energy:12d}")
            sys.stdout.flush()
    solver = z.Ostra3Solver(e)
    for limit in (0.2, 1.0):
        called = []
        timer = threading.Timer(limit, lambda: (called.append(time.perf_counter()), solver.terminate()))
        t0 = time.perf_counter()
        timer.start()
        r = solver.search(seed=1, threads=threads)
        end = time.perf_counter()
        timer.join()
        over = end - called[0] if called else float("nan")
        ok = over <= 0.020
        print(f"{'Ostra3Solver':>14} {'terminate':>10} {limit:6.1f} {end - t0:9.3f} {over * 1000:10.1f}"
              f" {'yes' if ok else 'NO':>3} {r.energy:12d}")
        sys.stdout.flush()


def interrupt_cases(z, args):
    big = 600 if args.quick else 1400
    cube = 100 if args.quick else 180
    n_sparse = 20000 if args.quick else 200000
    return [
        (f"QUBO partition n={big}", lambda: partition_square(z, big, 1), z.EasySolver, "QUBO anneal", True),
        (f"sparse QUBO n={n_sparse}", lambda: sparse_qubo(z, n_sparse, 5), z.EasySolver, "QUBO anneal", True),
        ("LABS N=50", lambda: labs(z, 50, "i"), z.EasySolver, "hubo walk", True),
        (f"cubic n={cube}", lambda: cubic(z, cube, 2), z.EasySolver, "hubo walk", True),
        ("integer + constraint", lambda: with_integer(z, 1400, 3), z.EasySolver, "anneal + walk", False),
        ("exhaustive: LABS N=32", lambda: labs(z, 32, "ie"), z.ExhaustiveSolver, "enumeration", True),
        ("exhaustive: cubic n=32", lambda: cubic(z, 32, 4), z.ExhaustiveSolver, "enumeration", True),
    ]


INTERRUPT_AT = 0.3
SEND_SIGINT = ("import os, signal, sys, time; time.sleep(float(sys.argv[2])); t = time.monotonic(); "
               "os.kill(int(sys.argv[1]), signal.SIGINT); print(t)")


def interrupt_one(z, args):
    """One measurement in a process of its own (--interrupt-case k): prints
    the seconds from the signal to the KeyboardInterrupt (nan: none)."""
    name, make_expr, make, loop, threaded = interrupt_cases(z, args)[args.interrupt_case]
    solver = make(make_expr())
    # a limit far beyond the signal keeps the search going
    kw = {"thread_count": args.threads, "time_limit": 30.0} if threaded else {"time_limit": 30.0}
    if make is z.EasySolver:
        kw["seed"] = 1
    # The signal comes from another process, as Ctrl-C does: a search holds
    # the interpreter, so a timer thread of this one would only run after it.
    # Both processes read the same monotonic clock.
    sender = subprocess.Popen([sys.executable, "-c", SEND_SIGINT, str(os.getpid()), str(INTERRUPT_AT)],
                              stdout=subprocess.PIPE, text=True)
    try:
        solver.search(**kw)
        end = None
    except KeyboardInterrupt:
        end = time.monotonic()
    sent = sender.communicate()[0].split()
    print(float("nan") if end is None or not sent else end - float(sent[0]))


def interrupt_part(z, args):
    """A SIGINT to the main thread of a search that would run far longer: the
    time from the signal to the KeyboardInterrupt, each run in a fresh
    process."""
    print(f"\nCtrl-C latency (SIGINT at {INTERRUPT_AT} s; bound 20 ms), {args.threads} threads, median of 3")
    print(f"{'model':>30} {'loop':>16} {'latency (ms)':>13} {'max (ms)':>9} {'ok':>3}")
    for k, (name, _, _, loop, _) in enumerate(interrupt_cases(z, args)):
        lat = []
        for _ in range(3):
            cmd = [sys.executable, __file__, "--build", args.build, "--threads", str(args.threads),
                   "--interrupt-case", str(k)] + (["--quick"] if args.quick else [])
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=120).stdout.split()
            lat.append(float(out[-1]) if out else float("nan"))
        med, worst = statistics.median(lat), max(lat)
        print(f"{name:>30} {loop:>16} {med * 1000:13.2f} {worst * 1000:9.2f} {'yes' if worst <= 0.020 else 'NO':>3}")
        sys.stdout.flush()


def constrained_part(z, args):
    print("\nModels with integer variables and native constraints: energy after a time limit"
          " (seeds 1..3, median; default threads)")
    native, best = knapsack_native(z, 1400, 3)
    models = [
        ("integer + constraint", with_integer(z, 1400, 3), None),
        ("knapsack, native constraint", native, best),
        ("assignment 60x6 + integers", assignment(z, 60, 6, 5), None),
        ("integer least squares 40x30", integer_lsq(z, 40, 30, 7), None),
    ]
    print(f"{'model':>30} {'limit':>6} {'energy':>12} {'optimum':>10}   seeds")
    for name, expr, opt in models:
        solver = z.EasySolver(expr)
        for limit in (0.2, 1.0, 3.0):
            es = [run(solver, time_limit=limit, seed=seed)[0].energy for seed in (1, 2, 3)]
            print(f"{name:>30} {limit:6.1f} {statistics.median(es):12d} {'' if opt is None else opt:>10}   {es}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
