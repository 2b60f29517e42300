"""Runs every benchmark of the project, prints their tables and writes the
core's measured results to core/BENCH_RESULTS.md.

The core benchmarks are the programs core_bench_<tag> and solver_bench_<tag>
of the build folder; their output is what core/BENCH_RESULTS.md holds, with
the machine and the date, so the measured numbers are never kept by hand;
only its last part, the before/after figures of past tuning, is written by
hand and kept across runs.
The Python benchmarks compare the modules with other modelling tools, which
they run from their own environment (bench/.venv-ref); --core-only skips
them.

    .venv/bin/python bench/run_all.py [--core-only] [--build DIR]
"""
import argparse
import datetime
import os
import pathlib
import platform
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
RESULTS = ROOT / "core" / "BENCH_RESULTS.md"

CORE_RUNS = [
    ("expression engine, int64_wide_any", ["core_bench_int64_wide_any"]),
    ("expression engine, bigint_deg2", ["core_bench_bigint_deg2"]),
    ("solvers, int64_wide_any", ["solver_bench_int64_wide_any", "all", "--seeds", "8"]),
]


def run(title, command, capture):
    print(f"\n=== {title}", flush=True)
    result = subprocess.run(command, cwd=ROOT, text=True,
                            stdout=subprocess.PIPE if capture else None)
    if capture:
        print(result.stdout, end="", flush=True)
    if result.returncode != 0:
        print(f"(exit code {result.returncode})", flush=True)
    return result


def cpu_model():
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


# The last part of the file, the before/after measurements of past tuning,
# is written by hand when a change is measured and carried over unchanged.
KEPT_HEADING = "## Past tuning"


def kept_part():
    try:
        text = RESULTS.read_text()
    except OSError:
        return []
    at = text.find("\n" + KEPT_HEADING)
    return text[at + 1:].rstrip("\n").split("\n") + [""] if at >= 0 else []


def write_results(sections):
    lines = [
        "# zolvo core library: measured results",
        "",
        "Written by `make bench` (bench/run_all.py), except the last part, past",
        "tuning, which is kept by hand and carried over.",
        "",
        f"- date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
        f"- machine: {cpu_model()}, {os.cpu_count()} hardware threads, {platform.system()} {platform.release()}",
        "- other processes may share the machine; compare runs of one session",
        "",
    ]
    for title, command, output in sections:
        lines += [f"## {title}", "", f"`{' '.join(command)}`", "", "```", output.rstrip(), "```", ""]
    lines += kept_part()
    RESULTS.write_text("\n".join(lines))
    print(f"\nwrote {RESULTS.relative_to(ROOT)}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core-only", action="store_true", help="skip the Python comparisons")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    failures = 0
    sections = []
    for title, (program, *rest) in CORE_RUNS:
        command = [str(build / program)] + rest
        result = run(title, command, capture=True)
        failures += result.returncode != 0
        sections.append((title, [program] + rest, result.stdout))
    if not args.core_only:
        # Array operations at scale: recorded with the core's results.
        command = [sys.executable, str(ROOT / "bench" / "bench_array_scale.py")]
        result = run("arrays at scale, int64_wide_any", command, capture=True)
        failures += result.returncode != 0
        sections.append(("arrays at scale, int64_wide_any", ["bench/bench_array_scale.py"], result.stdout))
    write_results(sections)
    if not args.core_only:
        for script in ("bench_models.py", "bench_constraints.py", "bench_solvers.py", "bench_arrays.py",
                       "bench_einsum_tour.py", "bench_tour.py", "bench_labs.py", "bench_ostra3.py",
                       "bench_int_conversion.py", "bench_int_positions.py", "bench_readback.py",
                       "bench_array_truth.py"):
            failures += run(script, [sys.executable, str(ROOT / "bench" / script)], capture=False).returncode != 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
