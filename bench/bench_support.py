"""What the Python benchmarks share: where the built modules are and the
reference environment (bench/.venv-ref) the other libraries run in."""
import argparse
import json
import math
import os
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DIST = pathlib.Path(os.environ.get("ZOLVO_BENCH_DIST", ROOT / "build" / "dist"))
REF_VENV = ROOT / "bench" / ".venv-ref"


def ensure_ref_venv(packages=("pyqubo", "dimod")):
    """The Python of bench/.venv-ref, the venv made and the packages
    installed there on first use."""
    python = REF_VENV / "bin" / "python"
    if not python.exists():
        print(f"creating {REF_VENV} with {' and '.join(packages)} ...", flush=True)
        subprocess.run([sys.executable, "-m", "venv", str(REF_VENV)], check=True)
    probe = subprocess.run([str(python), "-c", "import " + ", ".join(packages)], capture_output=True)
    if probe.returncode != 0:
        subprocess.run([str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check", *packages],
                       check=True)
    return python


def run_in_ref_venv(script, args, packages=("pyqubo", "dimod")):
    """Runs a benchmark script with `args` in bench/.venv-ref (its worker
    side) and returns the JSON it prints."""
    python = ensure_ref_venv(packages)
    done = subprocess.run([str(python), str(pathlib.Path(script).resolve()), *args], check=True,
                          capture_output=True, text=True)
    return json.loads(done.stdout)


def run_fresh(script, args):
    """Runs a benchmark script's worker side (`script --worker args`) in a
    fresh interpreter and returns the JSON it prints, or {"error": the last
    line it wrote to stderr}."""
    done = subprocess.run([sys.executable, str(script), "--worker", *args], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": (done.stderr.strip().splitlines() or ["exit %d" % done.returncode])[-1]}
    return json.loads(done.stdout)


def best_seconds(fn, budget_s, at_most):
    """The best time of fn() in seconds: at least three runs, then more
    while the budget and the count allow."""
    best = math.inf
    spent = 0.0
    runs = 0
    while runs < 3 or (spent < budget_s and runs < at_most):
        start = time.perf_counter()
        fn()
        took = time.perf_counter() - start
        best = min(best, took)
        spent += took
        runs += 1
    return best


def run_per_build(run, default_builds):
    """run(tag) for each build named on the command line (default_builds
    when none is), its module loaded from DIST."""
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=list(default_builds))
    args = parser.parse_args()
    sys.path.insert(0, str(DIST))
    for tag in args.builds:
        run(tag)
