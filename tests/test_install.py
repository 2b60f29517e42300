"""`pip install .` gives a wheel whose modules work outside the checkout.

Building the wheel compiles a build from scratch, so this runs only when
ZOLVO_TEST_INSTALL is set (`make test-install`, part of CI), on one build."""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

pytestmark = pytest.mark.skipif(not os.environ.get("ZOLVO_TEST_INSTALL"),
                                reason="builds a wheel; run through `make test-install`")

PROGRAM = """
import pathlib
import _nb_int64_wide_any as zv
x, y = zv.var("x"), zv.var("y")
best = zv.ExhaustiveSolver(3 * x - 2 * y + (x + y == 1)).search()
here = pathlib.Path(zv.__file__).parent
print(best.energy, best[x], best[y], here, (here / "zolvo_int64_wide_any.so").is_file())
"""


def test_wheel_installs_into_a_new_environment_and_imports(tmp_path):
    wheels = tmp_path / "wheels"
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-build-isolation", "--no-deps",
         "--disable-pip-version-check", "-q", "-w", str(wheels),
         "-Ccmake.define.ZOLVO_ONLY_BUILDS=int64_wide_any", f"-Cbuild-dir={tmp_path / 'build'}"],
        check=True)
    (wheel,) = wheels.glob("zolvo-*.whl")
    assert "-cp312-abi3-" in wheel.name  # one stable-ABI wheel for 3.12 and newer

    env = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", str(env)], check=True)
    python = env / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--disable-pip-version-check",
                    "--no-index", "--no-deps", str(wheel)], check=True)

    clean = {k: v for k, v in os.environ.items()
             if k not in ("PYTHONPATH", "ZOLVO_LIB_DIR", "LD_LIBRARY_PATH", "LD_PRELOAD")}
    out = subprocess.run([python, "-c", PROGRAM], cwd=tmp_path, env=clean, check=True,
                         capture_output=True, text=True).stdout.split()
    assert out[:3] == ["-2", "0", "1"]
    assert pathlib.Path(out[3]).is_relative_to(env)  # imported from the new environment
    assert out[4] == "True"  # the core library beside its module
