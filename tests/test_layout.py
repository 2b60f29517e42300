"""The source folders include one way only: a folder includes its own files
and those of the folders below it, never one above.  The module and the
core meet only in include/, and the Gurobi stand-in sees only include/."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# Bottom first.  module/ holds the registration declarations that every
# binding folder includes; its entry file calls up into them by declaration.
MODULE_ORDER = ["builds", "core_access", "module", "expr", "solve", "arrays"]
CORE_ORDER = ["common", "algebra", "model", "search", "arrays", "api"]


def includes(folder):
    for path in sorted(folder.rglob("*")):
        if path.suffix in {".hpp", ".cpp", ".h"}:
            for target in INCLUDE.findall(path.read_text()):
                yield path, target


@pytest.mark.parametrize("tree, order", [("src", MODULE_ORDER), ("core/src", CORE_ORDER)])
def test_folders_include_downwards(tree, order):
    upward = []
    for folder in order:
        for path, target in includes(ROOT / tree / folder):
            top = target.split("/")[0]
            if (ROOT / "include" / top).is_dir() or "/" not in target and (path.parent / target).exists():
                continue
            if top not in order:
                upward.append(f"{path.relative_to(ROOT)}: {target} (outside the folder order)")
            elif order.index(top) > order.index(folder):
                upward.append(f"{path.relative_to(ROOT)}: {target}")
    assert upward == []


def test_the_two_libraries_and_the_stand_in_meet_only_in_include():
    crossing = []
    for tree, foreign in [("src", ("common/", "algebra/", "model/", "search/", "api/")),
                          ("core/src", ("core_access/", "expr/", "solve/", "module/", "builds/", "grb/")),
                          ("gurobi_standin", ("zolvo/", "core_access/", "solve/", "module/"))]:
        for path, target in includes(ROOT / tree):
            if target.startswith(foreign):
                crossing.append(f"{path.relative_to(ROOT)}: {target}")
    assert crossing == []
