"""The callback solver against EasySolver on G22 (Max-Cut, 2000 nodes).

For each seed, at the same time limit and thread count:
  - EasySolver;
  - Ostra3Solver without a Python callback;
  - Ostra3Solver with a Python callback that records every BestUpdated event.
Reported: the energies (the callback solver runs EasySolver's search, so they
should agree), the search throughput (moves evaluated per second; with the
callback it should stay at 95% or more of the plain run), and the delay from
a new best to the Python callback seeing it (median under 1 ms).

The delay is measured against the search's own clock: its times to solution
count from the moment the Start callback returns, which the callback records
with time.monotonic(); so a delay is (callback entry) - (Start return + tts).

    PYTHONPATH=build/dist .venv/bin/python bench/bench_ostra3.py [--seconds 1] [--threads 8] [--seeds 3]
"""
import argparse
import importlib
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_solvers import build, load  # noqa: E402


def recording_solver(z):
    class Recording(z.Ostra3Solver):
        def __init__(self, e):
            super().__init__(e)
            self.start_done = 0.0
            self.seen = []  # (callback entry, energy, tts)

        def callback(self):
            now = time.monotonic()
            if self.event() == self.EVENT_BEST_UPDATED:
                sol = self.best_sol()
                self.seen.append((now, sol.energy, sol.tts))
            elif self.event() == self.EVENT_START:
                self.start_done = time.monotonic()

    return Recording


def throughput(r):
    return int(r.info["evaluated"]) / float(r.info["run_time"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="int64_wide_any")
    ap.add_argument("--seconds", type=float, default=1.0)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--seeds", type=int, default=3)
    args = ap.parse_args()
    z = importlib.import_module("_nb_" + args.build)
    n, q, best = load("G22")
    e = build(z, n, q, "g22")
    Recording = recording_solver(z)
    params = dict(time_limit=args.seconds, threads=args.threads)

    print(f"G22 (best {best}), {args.seconds:g} s, {args.threads} threads, build {args.build}")
    print(f"{'seed':>4} {'EasySolver':>11} {'Ostra3':>8} {'+callback':>10} {'events':>7} "
          f"{'Mmoves/s easy':>14} {'ostra3':>8} {'+callback':>10} {'ratio':>6} {'delay median':>13} {'p90':>8}")
    ratios, pooled, agree = [], [], 0
    moves = {"plain": [0, 0.0], "callback": [0, 0.0]}
    for seed in range(1, args.seeds + 1):
        easy = z.EasySolver(e).search(seed=seed, **params)
        plain = z.Ostra3Solver(e).search(seed=seed, **params)
        rec = Recording(e)
        cb = rec.search(seed=seed, **params)
        delays = sorted(now - (rec.start_done + tts) for now, _, tts in rec.seen)
        med = statistics.median(delays)
        p90 = delays[int(0.9 * (len(delays) - 1))]
        ratio = throughput(cb) / throughput(plain)
        ratios.append(ratio)
        pooled += delays
        for key, r in (("plain", plain), ("callback", cb)):
            moves[key][0] += int(r.info["evaluated"])
            moves[key][1] += float(r.info["run_time"])
        agree += easy.energy == cb.energy
        # A solution found once the time limit has passed is kept, not reported.
        assert rec.seen and rec.seen[-1][1] >= cb.energy
        print(f"{seed:>4} {easy.energy:>11} {plain.energy:>8} {cb.energy:>10} {len(rec.seen):>7} "
              f"{throughput(easy) / 1e6:>14.1f} {throughput(plain) / 1e6:>8.1f} {throughput(cb) / 1e6:>10.1f} "
              f"{ratio:>6.3f} {med * 1e3:>10.3f} ms {p90 * 1e3:>5.3f} ms")
    pooled.sort()
    overall = (moves["callback"][0] / moves["callback"][1]) / (moves["plain"][0] / moves["plain"][1])
    print(f"energies equal to EasySolver's: {agree}/{args.seeds}")
    print(f"throughput with callback / without: {overall:.3f} over all seeds (per seed {min(ratios):.3f} .. "
          f"{max(ratios):.3f})")
    print(f"delay new best -> Python callback over all {len(pooled)} events: median "
          f"{statistics.median(pooled) * 1e3:.3f} ms, p90 {pooled[int(0.9 * (len(pooled) - 1))] * 1e3:.3f} ms")


if __name__ == "__main__":
    main()
