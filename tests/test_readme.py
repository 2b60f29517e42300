"""The Python examples of README.md run as written and print what the README
says they print.

Each ```python block is a program of its own: it runs in a fresh
interpreter (as a reader would paste it), and its standard output must be
exactly the texts of its `# -> ` marks, in order, one line per mark; a mark
may end a code line or stand on a line of its own below a statement that
prints several lines.  A block that makes a GurobiSolver runs against the
Gurobi stand-in, found through LD_LIBRARY_PATH as the README tells; a block
that imports a build left out of the run (ZOLVO_TEST_ONLY_BUILDS) is
skipped."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

from conftest import DIST

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
STANDIN_DIR = DIST.parent / "standin"
MARK = "# -> "


def python_blocks(text):
    """(first line number, code) of every ```python block."""
    blocks, code, start = [], None, 0
    for number, line in enumerate(text.splitlines(), 1):
        if code is None:
            if line.strip() == "```python":
                code, start = [], number + 1
        elif line.strip() == "```":
            blocks.append((start, "\n".join(code) + "\n"))
            code = None
        else:
            code.append(line)
    assert code is None, f"README.md: the block from line {start} is not closed"
    return blocks


def builds_imported(code):
    """The build tags of the modules a block imports (`import _nb_<tag> as zv`)."""
    return sorted(set(re.findall(r"^import _nb_(\w+)", code, re.MULTILINE)))


def expected_output(code):
    """The texts of the `# -> ` marks, in order; a mark's text runs to the
    end of its line, trailing blanks dropped."""
    return [line.split(MARK, 1)[1].rstrip() for line in code.splitlines() if MARK in line]


BLOCKS = python_blocks(README.read_text())


def test_the_readme_has_examples_and_every_one_says_what_it_prints():
    assert len(BLOCKS) >= 10
    silent = [start for start, code in BLOCKS if not expected_output(code)]
    assert silent == []


@pytest.mark.parametrize("start, code", BLOCKS, ids=[f"README.md:{start}" for start, _ in BLOCKS])
def test_example_prints_what_the_readme_says(start, code):
    only = os.environ.get("ZOLVO_TEST_ONLY_BUILDS")
    if only:
        left_out = [tag for tag in builds_imported(code) if tag not in {t.strip() for t in only.split(",")}]
        if left_out:
            pytest.skip(f"the example uses _nb_{left_out[0]}, which is not part of this run")
    # The run's own environment (the sanitizer runs preload their runtime
    # and name the library folder), with the build on the path as the
    # README tells a reader, and the stand-in first on the library path.
    env = dict(os.environ, PYTHONPATH=str(DIST))
    if "GurobiSolver" in code:
        if not (STANDIN_DIR / "libgurobi130.so").exists():
            pytest.skip("the Gurobi stand-in is not built")
        env["LD_LIBRARY_PATH"] = os.pathsep.join(filter(None, [str(STANDIN_DIR), env.get("LD_LIBRARY_PATH")]))
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          cwd=ROOT, timeout=300)
    assert proc.returncode == 0, f"README.md, block at line {start} failed:\n{proc.stderr}"
    printed = [line.rstrip() for line in proc.stdout.splitlines()]
    assert printed == expected_output(code), f"README.md, block at line {start}"

