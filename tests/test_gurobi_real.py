"""Cross-check with the real Gurobi (gurobipy, run in processes of its own):
the model files the backend writes are read and optimised by Gurobi, whose
optimum must equal ExhaustiveSolver's and the stand-in's; and Gurobi's own
library, given to the module's loader, refuses cleanly with its own text."""
import importlib.util
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import DIST
from gurobi_support import (FAULT, ILP_MODELS, NATIVE_MODELS, exhaustive_optimum, load_standin,
                            real_gurobi, real_gurobi_available)

pytestmark = pytest.mark.skipif(not real_gurobi_available(), reason="gurobipy is not installed")


@pytest.fixture(autouse=True)
def standin(monkeypatch):
    load_standin()
    monkeypatch.delenv(FAULT, raising=False)


@pytest.mark.parametrize("ilp", [False, True], ids=["native", "integer_linear"])
def test_real_gurobi_meets_exhaustive_and_standin(zv, tmp_path, ilp, no_leaks):
    table = ILP_MODELS if ilp else NATIVE_MODELS
    expected, paths = {}, []
    for name, build in table.items():
        e = build(zv)
        best = exhaustive_optimum(zv, e)
        solver = zv.GurobiSolver(e, ilp)
        assert solver.search().energy == best, name
        path = tmp_path / f"{name}.lp"
        solver.write(str(path))
        expected[name] = best
        paths.append(path)
    results = real_gurobi(*paths)
    found = {name: r["objval"] for name, r in zip(table, results)}
    assert all(r["status"] == 2 for r in results), results
    assert found == pytest.approx(expected, abs=1e-6)


def test_real_library_refuses_cleanly(tmp_path):
    if "bigint_deg2" not in (os.environ.get("ZOLVO_TEST_ONLY_BUILDS") or "bigint_deg2"):
        pytest.skip("build bigint_deg2 is not part of this run")
    libs = pathlib.Path(importlib.util.find_spec("gurobipy").origin).parent / ".libs"
    if not (libs / "libgurobi130.so").exists():
        pytest.skip("gurobipy carries no libgurobi130.so")
    script = (f"import sys; sys.path.insert(0, {str(DIST)!r})\n"
              "import _nb_bigint_deg2 as zv\n"
              "for _ in range(2):\n"
              "    try:\n"
              "        zv.GurobiSolver(zv.var('x'))\n"
              "        print('built')\n"
              "    except RuntimeError as e:\n"
              "        print(e)\n")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["LD_LIBRARY_PATH"] = str(libs)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert len(lines) == 2 and lines[0] == lines[1]
    prefix = next((p for p in ("GurobiSolver: emptyenv failed: ", "GurobiSolver: startenv failed: ",
                               "GurobiSolver: newmodel: ") if lines[0].startswith(p)), None)
    if lines[0] == "built":
        pytest.skip("this Gurobi licence admits the C interface")
    assert prefix is not None, lines
    assert len(lines[0]) > len(prefix)  # Gurobi's own text follows
