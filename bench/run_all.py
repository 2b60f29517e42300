"""Runs every benchmark of the project and prints their tables.

The core benchmarks are the programs core_bench_<tag> and solver_bench_<tag>
of the build folder; the Python ones compare the modules with other modelling
tools, which they install into their own environment (bench/.venv-ref).
"""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"


def run(title, command):
    print(f"\n=== {title}", flush=True)
    result = subprocess.run(command, cwd=ROOT)
    if result.returncode != 0:
        print(f"(exit code {result.returncode})", flush=True)
    return result.returncode


def main():
    failures = 0
    for tag in ("int64_wide_any", "bigint_deg2"):
        failures += run(f"expression engine, {tag}", [str(BUILD / f"core_bench_{tag}")]) != 0
    failures += run("solvers, int64_wide_any", [str(BUILD / "solver_bench_int64_wide_any"), "all", "--seeds", "8"]) != 0
    for script in ("bench_models.py", "bench_constraints.py", "bench_solvers.py", "bench_arrays.py",
                   "bench_einsum_tour.py", "bench_tour.py", "bench_labs.py"):
        failures += run(script, [sys.executable, str(ROOT / "bench" / script)]) != 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
